#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

class ChatSettingsProvider;
class ComposerTextField;
class QKeyEvent;
class RichTextEditingController;

// What a key handler did with a key: consumed it, or left it to the enclosing
// bindings and the text field.
enum class KeyEventResult { handled, ignored };

// The six formatting commands bound around the composer's text field.
enum class FormattingShortcut { bold, italic, inlineCode, strikethrough, codeBlock, quote };

struct FormattingShortcutCommands
{
    std::function<void()> bold;
    std::function<void()> italic;
    std::function<void()> inlineCode;
    std::function<void()> strikethrough;
    std::function<void()> codeBlock;
    std::function<void()> quote;

    const std::function<void()> &commandFor(FormattingShortcut shortcut) const;
};

// Everything the composer gives the handler for one key event.
struct MessageInputKeyInputs
{
    const RichTextEditingController *controller = nullptr;
    // Read at every Enter press; without it Enter sends.
    const ChatSettingsProvider *chatSettings = nullptr;
    bool hasAttachments = false;
    bool isEditing = false;
    bool hasReplyTarget = false;
    // The emoji and GIF panel under the composer is open; Escape closes it
    // before it cancels an edit or a reply.
    bool mediaPanelOpen = false;
    std::function<void()> closeMediaPanel;
    std::function<void()> onCancelEdit;
    std::function<void()> onCancelReply;
    std::function<void()> onEditLastMessage;
    std::function<void()> send;
    std::function<void()> pasteImage;
    std::function<KeyEventResult(const QKeyEvent &)> mentionKeyHandler;
    std::function<KeyEventResult(const QKeyEvent &)> slashKeyHandler;
};

// Decides what a key press in the composer's text field does: send, close the
// media panel, cancel an edit or a reply, edit the last message, start an
// image paste, or leave the key to the field. Stateless.
class MessageInputKeyboardHandler
{
public:
    static KeyEventResult handleKeyEvent(const QKeyEvent &event, const MessageInputKeyInputs &inputs);

    // The formatting shortcut a key press means: Ctrl with Shift only where the
    // binding has it; Alt and Meta must not be held.
    static std::optional<FormattingShortcut> formattingShortcutFor(const QKeyEvent &event);

    // Binds the formatting shortcuts to the field; they act while it has the
    // focus, before any shortcut of the enclosing screens.
    static void wrapWithFormattingShortcuts(ComposerTextField &field, FormattingShortcutCommands commands);
};
