// The main screen's key table: exact modifiers, Latin positions under a
// Cyrillic layout, and main-row digits only.
#include "presentation/screens/main/main_screen_shortcuts.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {
using Kind = MainScreenIntent::Kind;

// Builds key presses and compares the MainScreenIntent that mainScreenIntentFor gives for them,
// where nullopt means the key is left alone. The bindings are checked from one table that sets
// near misses beside the real ones, and auto-repeat is checked apart because this helper makes
// first presses only.
std::optional<MainScreenIntent> intentOf(int key, Qt::KeyboardModifiers modifiers, const QString &text = {})
{
    const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    return mainScreenIntentFor(event);
}

TEST(MainScreenShortcutsTest, MatchesExactlyTheBindings)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // selectSpace carries a zero-based index: Ctrl+1 gives 0 and Ctrl+9 gives 8.
    const struct
    {
        const char *name;
        // Either a Qt::Key value or, for the Cyrillic rows, the code point of the capital letter.
        int key;
        Qt::KeyboardModifiers modifiers;
        // Empty even in the Cyrillic А row, so the key code alone must be enough to find the Latin
        // position.
        QString text;
        std::optional<MainScreenIntent> expected;
    } cases[] = {
        { "Ctrl+K", Qt::Key_K, ctrl, {}, MainScreenIntent { Kind::openGlobalSearch } },
        { "Ctrl+Л under a Russian layout", QChar(u'Л').unicode(), ctrl, QStringLiteral("л"),
            MainScreenIntent { Kind::openGlobalSearch } },
        { "Ctrl+А is F's key", QChar(u'А').unicode(), ctrl, {}, MainScreenIntent { Kind::toggleInChatSearch } },
        { "Ctrl+F", Qt::Key_F, ctrl, {}, MainScreenIntent { Kind::toggleInChatSearch } },
        { "Ctrl+1", Qt::Key_1, ctrl, {}, MainScreenIntent { Kind::selectSpace, 0 } },
        { "Ctrl+9", Qt::Key_9, ctrl, {}, MainScreenIntent { Kind::selectSpace, 8 } },
        { "Ctrl+0 is not bound", Qt::Key_0, ctrl, {}, std::nullopt },
        { "keypad Ctrl+1", Qt::Key_1, ctrl | Qt::KeypadModifier, {}, std::nullopt },
        { "Ctrl+R", Qt::Key_R, ctrl, {}, MainScreenIntent { Kind::replyToHoveredMessage } },
        { "Ctrl+Shift+T", Qt::Key_T, ctrl | Qt::ShiftModifier, {},
            MainScreenIntent { Kind::startThreadOnHoveredMessage } },
        { "Ctrl+T", Qt::Key_T, ctrl, {}, std::nullopt },
        { "Ctrl+E", Qt::Key_E, ctrl, {}, MainScreenIntent { Kind::editHoveredMessage } },
        { "Ctrl+Shift+K", Qt::Key_K, ctrl | Qt::ShiftModifier, {}, std::nullopt },
        { "Alt+Ctrl+K", Qt::Key_K, ctrl | Qt::AltModifier, {}, std::nullopt },
        { "Meta+K", Qt::Key_K, Qt::MetaModifier, {}, std::nullopt },
        { "Ctrl+Meta+K", Qt::Key_K, ctrl | Qt::MetaModifier, {}, std::nullopt },
        { "K alone", Qt::Key_K, Qt::NoModifier, QStringLiteral("k"), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intentOf(c.key, c.modifiers, c.text), c.expected);
    }
}

TEST(MainScreenShortcutsTest, AHeldKeyRepeats)
{
    // The last argument marks the event as auto-repeat. A repeat gives the same intent as the
    // first press, so the action may run again while the keys are held.
    const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QString(), true);
    EXPECT_EQ(mainScreenIntentFor(repeat), MainScreenIntent { Kind::openGlobalSearch });
}
} // namespace
