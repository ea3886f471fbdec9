#pragma once

#include <Qt>

#include <optional>
#include <span>

class QKeyEvent;

// What a key combination of the main screen asks for.
struct MainScreenIntent
{
    enum class Kind {
        openGlobalSearch,
        toggleInChatSearch,
        selectSpace,
        replyToHoveredMessage,
        startThreadOnHoveredMessage,
        editHoveredMessage,
    };
    Kind kind;
    int spacePosition = 0; // selectSpace only: zero-based

    bool operator==(const MainScreenIntent &) const = default;
};

struct MainScreenShortcut
{
    char key; // 'K', '1' ...
    Qt::KeyboardModifiers modifiers;
    MainScreenIntent intent;
};

// The screen's key table. Ctrl only: Meta belongs to the desktop.
std::span<const MainScreenShortcut> mainScreenShortcuts();

// The intent of a key press, if any. The held modifiers must be exactly the
// binding's (Alt never matches); keys count by the Latin letter of their
// position, so a Cyrillic layout still reaches Ctrl+K; digits come only from
// the main row, never the keypad.
std::optional<MainScreenIntent> mainScreenIntentFor(const QKeyEvent &event);
