#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/message.h"
#include "domain/repositories/message_repository.h"
#include "presentation/providers/meme_provider.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AttachmentPickerPlatform;
class AttachmentProvider;
class ChatSettingsProvider;
class ComposerTextField;
class ConversationsProvider;
class DraftService;
class EmojiInputPanelBody;
class InputBottomBar;
class InputContextBar;
class IntegrationBotsProvider;
class MediaNavigator;
class MediaPickerPanel;
class MentionPickerOverlay;
class MessageInputAttachmentMixin;
class MessageInputFormattingActions;
class MessageInputMentionsMixin;
class MessageInputSlashController;
class MessagesProvider;
class NetworkImageCache;
class QKeyEvent;
class RichTextEditingController;
class SlashCommandPicker;
class SpacesProvider;
class SlashCommand;
class VideoInputAvailability;
struct SlashCommandFormResult;

// What an edit hands to the pane.
struct MessageInputEdit
{
    QString text;
    QList<MentionDetail> mentionDetails;
    std::optional<AttachmentEntries> attachments;
    std::optional<QList<FileAttachment>> fileAttachments;
    std::optional<QList<MemeAttachment>> memeAttachments;
    bool attachmentsChanged = false;
};

// The composer at the bottom of a conversation pane: writes new messages,
// saves edits of the user's own, shows what is answered or edited, and hosts
// mentions, "/" commands, the emoji panel, the formatting toolbar and the
// counter. It never talks to the server: the pane's callbacks do, and report
// failures by throwing MessageInputError.
class QVBoxLayout;
class AttachmentMenuButton;
class AttachmentPreviewStrip;
class EditAttachmentPreviewStrip;

class MessageInput : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCounterThreshold = 3800;
    static constexpr qint64 kTextReservationWaitMs = 500;
    static constexpr qint64 kAloneReservationWaitMs = 2000;

    struct Inputs
    {
        QString conversationId;
        std::function<QCoro::Task<>(
            QString text, QList<MentionDetail> mentionDetails, std::optional<AttachmentEntries> attachments)>
            onSend;
        std::function<QCoro::Task<>(MessageInputEdit edit)> onEdit;
        std::function<void()> onCancelEdit;
        std::function<void()> onCancelReply;
        std::function<void()> onEditLastMessage;
        std::optional<Message> editingMessage;
        std::optional<Message> replyToMessage;
        bool enabled = true;
        // The pane holds a thread: the hint is the thread's and the keyboard hint is left out.
        bool isThread = false;
        // The record the pane shows in place of the selected conversation (the
        // voice channel beside a call): the hint names it.
        std::optional<Conversation> conversation;
    };

    struct Dependencies
    {
        ConversationsProvider &conversations;
        MessagesProvider &messages;
        ChatSettingsProvider &chatSettings;
        IntegrationBotsProvider &bots;
        NetworkImageCache &images;
        // The attach actions read the current space's limits here.
        SpacesProvider &spaces;
        DraftService *drafts = nullptr;
        // The GIF and sticker catalogue; unwired, the media panel offers emoji only.
        MemeCatalogue memes {};
        // Dialogs, camera and clipboard; the desktop's own when none.
        std::shared_ptr<AttachmentPickerPlatform> attachmentPlatform {};
        // Whether the attach menu offers the camera; the desktop's own when none.
        std::shared_ptr<const VideoInputAvailability> cameras {};
        // The image editor of pending images; unwired, no edit control shows.
        std::shared_ptr<MediaNavigator> media {};
        int maxMessageLength = 4000;
    };

    // `tray` holds the files of the next message; it outlives the composer.
    MessageInput(Dependencies dependencies, AttachmentProvider &tray, Inputs inputs, QWidget *parent = nullptr);
    ~MessageInput() override;

    // New inputs from the pane (the same conversation).
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return _inputs; }
    AttachmentProvider &tray() const { return _tray; }

    // Sends the text, or saves the edit; what the send button and Enter do.
    QCoro::Task<> send();

    RichTextEditingController *controller() const { return _controller; }
    ComposerTextField *textField() const { return _field; }
    InputContextBar *contextBar() const { return _contextBar; }
    InputBottomBar *bottomBar() const { return _bottomBar; }
    QWidget *frame() const { return _frame; }
    MessageInputMentionsMixin *mentions() const { return _mentions; }
    MentionPickerOverlay *mentionOverlay() const { return _mentionOverlay; }
    SlashCommandPicker *slashPicker() const { return _slashPicker; }
    const MessageInputSlashController &slash() const { return *_slash; }
    // The media panel while it is open, and its emoji tab.
    AttachmentPreviewStrip *pendingStrip() const { return _pendingStrip; }
    EditAttachmentPreviewStrip *memeStrip() const { return _memeStrip; }
    EditAttachmentPreviewStrip *keptStrip() const { return _keptStrip; }
    AttachmentMenuButton *attachButton() const { return _attachButton; }
    MediaPickerPanel *mediaPanel() const;
    EmojiInputPanelBody *emojiPanel() const;
    const QList<MemeAttachment> &pendingMemes() const { return _pendingMemes; }
    bool isSending() const { return _isSending; }
    bool showsFormatting() const { return _showFormatting; }
    bool isMediaPanelOpen() const { return _mediaPanelOpen; }
    QString hintText() const;
    // Trimmed markdown length; what the counter and the limit read.
    int messageLength() const;
    bool hasContent() const;

    void toggleEmojiPanel();
    void toggleFormatting();
    void openSlashCommands();
    void insertEmoji(const QString &emoji);
    void selectMeme(const MemeAttachment &meme);
    // A GIF or sticker picked in the media panel: its use is reported (not
    // awaited) and it joins the message.
    void handleMemeSelection(const ContentItem &item);

    // The attach actions ("Файл", "Галерея", "Камера") and the strip's retry
    // and edit controls.
    QCoro::Task<> pickFiles();
    QCoro::Task<> pickPhotos();
    QCoro::Task<> takePhoto();
    QCoro::Task<> retryAttachment(QString localId);
    QCoro::Task<> editImageAttachment(QString localId);
    MessageInputAttachmentMixin *attachmentActions() const { return _attachmentActions; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildViews();
    void buildStrips(QVBoxLayout *column);
    void buildAttachButton();
    void loadEditingMessage();
    void restoreDraft();
    void saveDraft(const QString &conversationId);
    void refresh();
    void syncStrips();
    void onUserTextChanged();
    void closeMediaPanel();
    void syncMediaPanel();
    void showNotice(const QString &text, bool error);

    // "/" commands.
    void prefetchSlashCommands(bool force);
    int handleSlashKeyEvent(const QKeyEvent &event);
    void selectSlashCommand(const SlashCommand &command);
    QCoro::Task<> openBuiltInCommandForm(SlashCommand command);
    QCoro::Task<> sendGeneratedCommand(SlashCommandFormResult result, bool clearAfter);
    void syncSlashOverlay();
    QList<SlashCommand> filteredSlashCommands() const;

    Dependencies _deps;
    AttachmentProvider &_tray;
    Inputs _inputs;
    RichTextEditingController *_controller = nullptr;
    MessageInputMentionsMixin *_mentions = nullptr;
    MessageInputAttachmentMixin *_attachmentActions = nullptr;
    std::unique_ptr<MessageInputSlashController> _slash;
    std::unique_ptr<MessageInputFormattingActions> _formatting;
    QWidget *_frame = nullptr;
    InputContextBar *_contextBar = nullptr;
    ComposerTextField *_field = nullptr;
    InputBottomBar *_bottomBar = nullptr;
    QPointer<MediaPickerPanel> _mediaPanel;
    AttachmentPreviewStrip *_pendingStrip = nullptr;
    EditAttachmentPreviewStrip *_memeStrip = nullptr;
    EditAttachmentPreviewStrip *_keptStrip = nullptr;
    AttachmentMenuButton *_attachButton = nullptr;
    MentionPickerOverlay *_mentionOverlay = nullptr;
    SlashCommandPicker *_slashPicker = nullptr;
    QMetaObject::Connection _trayConnection;

    bool _isSending = false;
    bool _showFormatting = false;
    bool _mediaPanelOpen = false;
    bool _frameFocused = false;
    QList<MemeAttachment> _pendingMemes;
    QList<FileAttachment> _editFileAttachments;
    QList<MemeAttachment> _editMemeAttachments;
    bool _attachmentsChanged = false;
};
