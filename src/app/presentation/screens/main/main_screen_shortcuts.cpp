/*
 * Maps a key press to a main screen intent through one fixed table. The event is first reduced to
 * a Latin letter or digit, also from a Russian layout, and then compared with each binding's key
 * and exact modifiers. Anything else yields no intent.
 */
#include "presentation/screens/main/main_screen_shortcuts.h"

#include <QKeyEvent>
#include <QString>

#include <array>

namespace {
using Kind = MainScreenIntent::Kind;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Space indexes start at zero: Ctrl+1 selects 0 and Ctrl+9 selects 8. The array size must be kept
// in step with the entries.
const std::array<MainScreenShortcut, 14> kShortcutTable { {
    { 'K', kCtrl, { Kind::openGlobalSearch } },
    { 'F', kCtrl, { Kind::toggleInChatSearch } },
    { '1', kCtrl, { Kind::selectSpace, 0 } },
    { '2', kCtrl, { Kind::selectSpace, 1 } },
    { '3', kCtrl, { Kind::selectSpace, 2 } },
    { '4', kCtrl, { Kind::selectSpace, 3 } },
    { '5', kCtrl, { Kind::selectSpace, 4 } },
    { '6', kCtrl, { Kind::selectSpace, 5 } },
    { '7', kCtrl, { Kind::selectSpace, 6 } },
    { '8', kCtrl, { Kind::selectSpace, 7 } },
    { '9', kCtrl, { Kind::selectSpace, 8 } },
    { 'R', kCtrl, { Kind::replyToHoveredMessage } },
    { 'T', kCtrlShift, { Kind::startThreadOnHoveredMessage } },
    { 'E', kCtrl, { Kind::editHoveredMessage } },
} };

// The Latin letter on the same key of a standard Russian layout.
char shortcutLatinForCyrillic(char16_t upper)
{
    // The two strings run in parallel and must keep the same order and length: К is at index 3 and
    // gives R. Letters missing here, such as Ж, give 0.
    static const QString cyrillic = QStringLiteral("ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ");
    static const char latin[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const qsizetype at = cyrillic.indexOf(QChar(upper));
    return at < 0 ? 0 : latin[at];
}

char shortcutKeyOf(const QKeyEvent &event)
{
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<char>(key);
    // Layouts whose letters are not Latin report the letter itself.
    if (key >= 0x0400 && key <= 0x04FF)
        return shortcutLatinForCyrillic(QChar(key).toUpper().unicode());
    // The typed text is the last resort, when the key code itself lies in neither range.
    const QString text = event.text();
    if (text.size() == 1 && text.at(0).unicode() >= 0x0400 && text.at(0).unicode() <= 0x04FF)
        return shortcutLatinForCyrillic(text.at(0).toUpper().unicode());
    return 0;
}
} // namespace

std::span<const MainScreenShortcut> mainScreenShortcuts()
{
    return kShortcutTable;
}

std::optional<MainScreenIntent> mainScreenIntentFor(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    const Qt::KeyboardModifiers held = event.modifiers();
    const char key = shortcutKeyOf(event);
    if (!key)
        return std::nullopt;
    const bool digit = key >= '0' && key <= '9';
    // Numpad digits never switch spaces.
    if (digit && held.testFlag(Qt::KeypadModifier))
        return std::nullopt;
    // Modifiers must then match exactly, so Ctrl+Shift+K does not trigger the Ctrl+K binding.
    const Qt::KeyboardModifiers mods = held & ~Qt::KeypadModifier;
    for (const MainScreenShortcut &binding : kShortcutTable) {
        if (binding.key == key && binding.modifiers == mods)
            return binding.intent;
    }
    return std::nullopt;
}
