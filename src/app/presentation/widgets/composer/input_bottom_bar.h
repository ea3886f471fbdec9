#pragma once

#include "presentation/providers/enter_key_behavior.h"

#include <QWidget>

#include <functional>
#include <optional>

class ComposerSendButton;
class ComposerSymbolButton;
class FormattingToolbar;
class MessageInputCharacterCounter;
class QLabel;
class RichTextEditingController;

// The row under the composer's text field: attach menu, emoji, commands and
// formatting toggles, the formatting toolbar or the keyboard hint, the
// character counter and the send button. It holds no state: the composer
// gives it everything on every rebuild and performs the toggles itself.
class InputBottomBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    static constexpr int kToggleSymbolSize = 20;
    static constexpr int kToggleHitSize = 32;

    struct CounterInputs
    {
        int length = 0;
        int maxLength = 0;
    };

    struct Inputs
    {
        bool isEditing = false;
        bool isSending = false;
        bool hasContent = false;
        bool enabled = true;
        bool showFormatting = false;
        bool emojiPanelOpen = false;
        bool commandsOpen = false;
        bool overLimit = false;
        bool hideKeyboardHint = false;
        EnterKeyBehavior enterKeyBehavior = EnterKeyBehavior::send;
        RichTextEditingController *controller = nullptr;
        // The counter shows only when given (the composer decides when).
        std::optional<CounterInputs> counter;
        std::function<void()> onToggleFormatting;
        std::function<void()> onToggleEmoji;
        std::function<void()> onSend;
        std::function<void()> onOpenCommands;
        std::function<void()> onTakePhoto;
        std::function<void()> onPickPhotos;
        std::function<void()> onPickFiles;
        std::function<void(const QString &prefix, const QString &suffix)> onApplyFormat;
        std::function<void(const QString &prefix)> onApplyLinePrefix;
        std::function<void()> onInsertCodeBlock;
        std::function<void()> onInsertLink;
    };

    explicit InputBottomBar(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return _inputs; }

    // Where the attach menu goes; empty until one is put in. Hidden while
    // editing.
    QWidget *attachSlot() const { return _attachSlot; }
    ComposerSymbolButton *emojiButton() const { return _emojiButton; }
    ComposerSymbolButton *commandsButton() const { return _commandsButton; }
    ComposerSymbolButton *formattingButton() const { return _formattingButton; }
    FormattingToolbar *formattingToolbar() const { return _toolbar; }
    QWidget *flexibleSpace() const { return _flexibleSpace; }
    QLabel *keyboardHint() const { return _hint; }
    MessageInputCharacterCounter *characterCounter() const { return _counter; }
    ComposerSendButton *sendButton() const { return _sendButton; }

    // What the keyboard hint and the send button say for a preference.
    static QString keyboardHintText(EnterKeyBehavior behavior, bool editing);
    static QString keyboardHintTooltip(EnterKeyBehavior behavior, bool editing);
    static QString sendTooltip(EnterKeyBehavior behavior, bool editing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Inputs _inputs;
    QWidget *_attachSlot = nullptr;
    ComposerSymbolButton *_emojiButton = nullptr;
    ComposerSymbolButton *_commandsButton = nullptr;
    ComposerSymbolButton *_formattingButton = nullptr;
    FormattingToolbar *_toolbar = nullptr;
    QWidget *_flexibleSpace = nullptr;
    QLabel *_hint = nullptr;
    QWidget *_counterGap = nullptr;
    MessageInputCharacterCounter *_counter = nullptr;
    ComposerSendButton *_sendButton = nullptr;
};
