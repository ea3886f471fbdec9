#pragma once

#include <QObject>
#include <QPointer>

class MentionSuggestionPicker;
class MessageInputMentionsMixin;
class MessagesProvider;
class NetworkImageCache;
class QWidget;

// Shows the mention picker above the composer frame while a query is open,
// fed from the message store's suggestions and the mixin's highlight. The
// picker lives in the frame's window and never takes the focus: the text
// field keeps it while rows are clicked, and gets it back after a pick.
class MentionPickerOverlay : public QObject
{
    Q_OBJECT
public:
    MentionPickerOverlay(QWidget *frame, QWidget *field, MessageInputMentionsMixin *mentions,
        MessagesProvider *messages, NetworkImageCache *images = nullptr, QObject *parent = nullptr);
    ~MentionPickerOverlay() override;

    MentionSuggestionPicker *picker() const { return _picker; }
    bool isShown() const;
    // A pointer is pressed in the picker: a focus loss now does not close it.
    bool isPointerInPicker() const;
    // Shows, hides, feeds and places the picker.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void onPointerPressedChanged(bool pressed);

    QPointer<QWidget> _frame;
    QPointer<QWidget> _field;
    QPointer<MessageInputMentionsMixin> _mentions;
    QPointer<MessagesProvider> _messages;
    QPointer<MentionSuggestionPicker> _picker;
};
