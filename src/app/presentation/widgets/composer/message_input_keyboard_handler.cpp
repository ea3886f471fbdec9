/*
 * Maps key presses in the composer to its actions, working only from the event and the inputs
 * passed with it. A press goes to the mention handler, then the slash handler, and only then to
 * the composer's own rules for Escape, Up, V and Enter. The result tells the caller whether the
 * key is used up or still belongs to the text field. Formatting shortcuts take a separate path:
 * they are recognised from exact modifiers and bound to the field as a set of commands.
 */
#include "presentation/widgets/composer/message_input_keyboard_handler.h"

#include "presentation/providers/chat_settings_provider.h"
#include "presentation/widgets/composer/composer_text_field.h"
#include "presentation/widgets/composer/rich_text_editing_controller.h"

#include <QKeyEvent>

namespace {

// The modifiers a shortcut or a key rule looks at; the keypad flag is not one.
constexpr Qt::KeyboardModifiers kKeyboardHandlerTestedModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A missing callback is skipped, yet the key rules still report the key as handled.
void keyboardHandlerCall(const std::function<void()> &action)
{
    if (action)
        action();
}

// No controller counts as an empty text, so Up can still edit the last message.
bool keyboardHandlerTextIsEmpty(const RichTextEditingController *controller)
{
    return controller == nullptr || controller->text().isEmpty();
}

bool keyboardHandlerIsComposing(const RichTextEditingController *controller)
{
    return controller != nullptr && controller->value().isComposing();
}

} // namespace

// The reference points into this struct and is valid only as long as it is.
const std::function<void()> &FormattingShortcutCommands::commandFor(FormattingShortcut shortcut) const
{
    switch (shortcut) {
    case FormattingShortcut::bold:
        return bold;
    case FormattingShortcut::italic:
        return italic;
    case FormattingShortcut::inlineCode:
        return inlineCode;
    case FormattingShortcut::strikethrough:
        return strikethrough;
    case FormattingShortcut::codeBlock:
        return codeBlock;
    case FormattingShortcut::quote:
        // Quote leaves the switch so that the function returns a command on every path.
        break;
    }
    return quote;
}

KeyEventResult MessageInputKeyboardHandler::handleKeyEvent(const QKeyEvent &event, const MessageInputKeyInputs &inputs)
{
    // Repeats of a held key stay with the field (a held Enter never sends twice).
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return KeyEventResult::ignored;
    // These handlers come first so that an Enter or Escape they use doesn't also send the message
    // or cancel an edit.
    if (inputs.mentionKeyHandler && inputs.mentionKeyHandler(event) == KeyEventResult::handled)
        return KeyEventResult::handled;
    if (inputs.slashKeyHandler && inputs.slashKeyHandler(event) == KeyEventResult::handled)
        return KeyEventResult::handled;

    const Qt::KeyboardModifiers modifiers = event.modifiers() & kKeyboardHandlerTestedModifiers;
    switch (event.key()) {
    case Qt::Key_Escape:
        // One press undoes one thing: with the panel open during an edit, the first Escape closes
        // the panel and the second cancels the edit.
        if (inputs.mediaPanelOpen) {
            keyboardHandlerCall(inputs.closeMediaPanel);
            return KeyEventResult::handled;
        }
        if (inputs.isEditing) {
            keyboardHandlerCall(inputs.onCancelEdit);
            return KeyEventResult::handled;
        }
        if (inputs.hasReplyTarget) {
            keyboardHandlerCall(inputs.onCancelReply);
            return KeyEventResult::handled;
        }
        return KeyEventResult::ignored;
    case Qt::Key_Up:
        // Up edits the last message only from an idle composer; with text present it stays a
        // cursor key.
        if (keyboardHandlerTextIsEmpty(inputs.controller) && !inputs.hasAttachments && !inputs.isEditing
            && !inputs.hasReplyTarget) {
            keyboardHandlerCall(inputs.onEditLastMessage);
            return KeyEventResult::handled;
        }
        return KeyEventResult::ignored;
    case Qt::Key_V:
        // The field still pastes the clipboard's text after the image paste starts.
        if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::ShiftModifier))
            keyboardHandlerCall(inputs.pasteImage);
        return KeyEventResult::ignored;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (modifiers.testFlag(Qt::ShiftModifier))
            return KeyEventResult::ignored;
        // Tested before the setting, so Ctrl+Enter sends whatever Enter alone is set to do.
        if (modifiers.testFlag(Qt::ControlModifier)) {
            keyboardHandlerCall(inputs.send);
            return KeyEventResult::handled;
        }
        const EnterKeyBehavior behavior
            = inputs.chatSettings ? inputs.chatSettings->enterKeyBehavior() : EnterKeyBehavior::send;
        // While an input method is composing, Enter is left to the field, or a half-entered word
        // would be sent.
        if (behavior != EnterKeyBehavior::send || keyboardHandlerIsComposing(inputs.controller))
            return KeyEventResult::ignored;
        keyboardHandlerCall(inputs.send);
        return KeyEventResult::handled;
    }
    default:
        return KeyEventResult::ignored;
    }
}

std::optional<FormattingShortcut> MessageInputKeyboardHandler::formattingShortcutFor(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & kKeyboardHandlerTestedModifiers;
    // Equality rather than a flag test: Ctrl+Shift+B matches neither bold nor any other shortcut,
    // and Ctrl+C stays free for copying.
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    switch (event.key()) {
    case Qt::Key_B:
        return ctrl ? std::optional(FormattingShortcut::bold) : std::nullopt;
    case Qt::Key_I:
        return ctrl ? std::optional(FormattingShortcut::italic) : std::nullopt;
    case Qt::Key_E:
        return ctrl ? std::optional(FormattingShortcut::inlineCode) : std::nullopt;
    case Qt::Key_X:
        return ctrlShift ? std::optional(FormattingShortcut::strikethrough) : std::nullopt;
    case Qt::Key_C:
        return ctrlShift ? std::optional(FormattingShortcut::codeBlock) : std::nullopt;
    case Qt::Key_9:
    case Qt::Key_ParenLeft:
        // With Shift held, layouts report the 9 key as "(".
        return ctrlShift ? std::optional(FormattingShortcut::quote) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void MessageInputKeyboardHandler::wrapWithFormattingShortcuts(
    ComposerTextField &field, FormattingShortcutCommands commands)
{
    field.setFormattingShortcuts(std::move(commands));
}
