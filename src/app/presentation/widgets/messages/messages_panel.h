#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/message.h"
#include "domain/repositories/message_repository.h"
#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/composer/message_input.h"
#include "presentation/widgets/composer/message_input_error.h"
#include "presentation/widgets/messages/list/bot_view_services.h"
#include "presentation/widgets/messages/pane_attachment_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class AppButton;
class AttachmentProvider;
class AttentionScrollButton;
class ChatDropZone;
class AuthProvider;
class EventBus;
class ConversationsProvider;
class AppearanceProvider;
class DeletedCompanionBanner;
class MessageSearchProvider;
class NotificationBellButton;
class NotificationProvider;
class PresenceProvider;
class CallOverview;
class SearchUiProvider;
class UserAvatarWithStatus;
class VerificationBanner;
class HoveredMessageProvider;
class NetworkImageCache;
class ScrollToBottomButton;
class ElidedLabel;
class MessagesList;
class MessagesProvider;
struct MessageRowMenuRequest;
class QHBoxLayout;
class QGraphicsOpacityEffect;
class QLabel;
class Timer;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// A send or an edit the store refused; `text()` is what the user is told.
// `keptForRetry()`: a failed send left a failed row in the list that the user
// can retry, so the composer need not keep the text itself.
class MessageActionError : public MessageInputError
{
public:
    explicit MessageActionError(QString text, bool keptForRetry = false)
        : MessageInputError(std::move(text), keptForRetry)
    {
    }
    const QString &text() const { return message(); }
};

// The conversation pane: the e-mail verification and call banners, a header,
// the message list with its floating buttons, the deleted-companion notice and
// the composer's slot. It shows the selected conversation unless the host
// gives a record and a message store of its own, as the thread views do. Per
// conversation it owns an attachment tray and an in-chat search state, made
// afresh whenever the conversation changes.
class MessagesPanel : public QWidget
{
    Q_OBJECT
public:
    using MessageTarget = std::optional<Message>;

    struct Inputs
    {
        bool narrow = false;
        std::function<void()> onOpenConversations;
        MessageTarget editTarget;
        MessageTarget replyTarget;
        std::function<void(const MessageTarget &)> setEditTarget;
        std::function<void(const MessageTarget &)> setReplyTarget;
        bool scrolledAway = false;
        std::optional<QString> highlightedMessageId;
        std::function<void(bool animate)> scrollToBottom;
        std::function<void(const QString &messageId)> scrollToMessage;
        std::function<void()> scrollToAttention;
        std::function<void(const Message &)> onThreadAction;
        std::function<void()> onHeaderTitle;
        bool showSearchButton = false;
        // Hosts beside a call turn these off: no "Открыть беседы" (header or
        // empty state) and no floating button back to the newest message.
        bool showOpenConversationsButton = true;
        bool showScrollToBottomButton = true;
        // For the thread views: what replaces the selected conversation.
        QPointer<MessagesProvider> messages;
        std::optional<Conversation> conversation;
        // A header button "Закрыть" when given.
        std::function<void()> onClose;
        // Owned by the panel from here on.
        QWidget *leading = nullptr;
        QWidget *aboveMessages = nullptr;
        QList<QWidget *> headerActions;
        std::optional<QString> subtitle;
        // The message list: its menu requests, and who drives its scrolling.
        // Replaces the message menu the pane shows itself.
        // Replaces the pane's own menu; it must call the request's onClosed.
        std::function<void(const MessageRowMenuRequest &)> onMessageMenu;
        // People tapped in the list: an author, a mention, someone who reacted.
        std::function<void(const Message &)> onAuthorTap;
        std::function<void(const MentionDetail &)> onMentionTap;
        std::function<void(QString userId, QString userName, QString displayName, QString avatarUrl)> onUserTap;
        std::function<void(MessagesList *)> attachList;
        bool canStartThread = true;
        // The list's author avatars and the signed-in user's avatar address.
        QPointer<NetworkImageCache> images;
        std::function<std::optional<QString>()> ownAvatarUrl;
        QPointer<HoveredMessageProvider> hovered;
        QPointer<AppearanceProvider> appearance;
        // A direct chat's presence line and online dot.
        QPointer<PresenceProvider> presence;
        // The banner of the shown conversation's call, a call view; a pane
        // without it shows no call banner.
        CallBannerFactory callBanner;
        // The search button opens the global search; no button without it.
        QPointer<SearchUiProvider> searchUi;
        std::function<std::unique_ptr<MessageSearchProvider>()> makeMessageSearch;
        // The composer of a conversation, made again when the conversation changes.
        PaneComposerFactory composer;
        PaneAttachmentServices attachmentServices;
        // What the messages' attachment views use; without it the list only
        // reserves their space.
        std::optional<AttachmentViewServices> attachmentViews;
        // What the bot messages' painted views read and act on.
        std::optional<BotViewServices> botViews;
    };

    static constexpr int kAvatarSize = 24;
    static constexpr int kKindIconSize = 20;
    static constexpr int kChevronSize = 16;
    // Narrower windows show no call banner.
    static constexpr int kCallBannerMinWindowWidth = 600;
    static constexpr qint64 kScrollAfterSendMs = 100;
    static constexpr QRgb kOnlineColor = 0xFF43B581;
    static inline const QString kSendFailedText = QStringLiteral("Не удалось отправить сообщение");
    static inline const QString kEditFailedText = QStringLiteral("Не удалось отредактировать сообщение");
    static inline const QString kDeletedCompanionName = QStringLiteral("Удалённый аккаунт");

    // The floating buttons stand this far from the list's right and bottom
    // edges; the attention button rises above a shown scroll-to-bottom button.
    static constexpr int kFloatingMargin = 16;
    static constexpr int kFloatingRaised = 60;

    static constexpr int kHeaderHeight = 56;

    // `calls` says when the call banner shows and drives a direct chat's call
    // button; `bus` carries the trays' upload confirmations. `notifications`
    // backs the header bell; the verification banner follows the user signed
    // in on `auth`.
    MessagesPanel(ConversationsProvider &conversations, CallOverview &calls, EventBus &bus,
        NotificationProvider &notifications, AuthProvider &auth, Inputs inputs, QWidget *parent = nullptr);
    ~MessagesPanel() override;

    // The record shown: the host's, else the selected conversation.
    std::optional<Conversation> shownConversation() const;
    const Inputs &inputs() const { return _inputs; }

    QWidget *header() const { return _header; }
    ElidedLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QToolButton *menuButton() const { return _menuButton; }
    QToolButton *closeButton() const { return _closeButton; }
    QToolButton *searchButton() const { return _searchButton; }
    QLabel *emptyLabel() const { return _emptyLabel; }
    AppButton *emptyOpenButton() const { return _emptyOpen; }
    MessagesList *messagesList() const { return _list; }
    ScrollToBottomButton *scrollToBottomButton() const { return _scrollToBottom; }
    AttentionScrollButton *attentionButton() const { return _attention; }
    // The host's scroll state changed: the newest message is out of view.
    void setShowScrollToBottom(bool show);
    bool isShowingEmptyState() const;
    // The host's editing and reply targets changed; the list stays as it is.
    void setTargets(MessageTarget editTarget, MessageTarget replyTarget);
    // What the composer of the shown conversation gets from the pane.
    MessageInput::Inputs composerInputs();

    // The composer's handlers. Send and edit throw MessageActionError with the
    // store's error text, or a fallback, when the store refuses.
    [[nodiscard]] QCoro::Task<> sendMessage(QString text, std::optional<AttachmentEntries> attachments = std::nullopt,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt);
    [[nodiscard]] QCoro::Task<> saveEdit(QString text, bool attachmentsChanged = false,
        std::optional<AttachmentEntries> attachments = std::nullopt,
        std::optional<QList<FileAttachment>> fileAttachments = std::nullopt,
        std::optional<QList<MemeAttachment>> memeAttachments = std::nullopt,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt);
    void cancelEdit();
    void cancelReply();
    // Edits the user's newest own text message, if any.
    void editLastMessage();
    // The store has its first page and the chat's companion can still read.
    bool composerEnabled() const;

    // The shown direct chat's companion; none for other conversations.
    std::optional<DirectChatCompanion> companion() const;
    AttachmentProvider *attachmentProvider() const;
    ChatDropZone *dropZone() const { return _dropZone; }
    // Files dropped on the pane go to the tray within the current space's limits.
    void handleDroppedFiles(const QStringList &paths);
    MessageSearchProvider *messageSearch() const { return _search.get(); }
    QWidget *composer() const { return _composer; }

    VerificationBanner *verificationBanner() const { return _verification; }
    CallBanner *callBanner() const { return _callBanner; }
    QWidget *callBannerSlot() const { return _callBannerSlot; }
    // The picture of the previous conversation's list while it fades out.
    QLabel *listFadeCover() const { return _fadeCover; }
    static constexpr qint64 kCallBannerAnimationMs = 320;
    static constexpr qint64 kListCrossFadeMs = 150;
    DeletedCompanionBanner *deletedCompanionBanner() const { return _deletedBanner; }
    UserAvatarWithStatus *companionAvatar() const { return _avatar; }
    UserAvatarWithStatus *deletedAvatar() const { return _deletedAvatar; }
    QLabel *kindIcon() const { return _kindIcon; }
    QLabel *chevron() const { return _chevron; }
    QToolButton *callButton() const { return _callButton; }
    NotificationBellButton *bell() const { return _bell; }

    // What the list's reaction and menu requests open.
    void showQuickReactions(const Message &message, QPoint globalPosition);
    void showReactionDetails(const Message &message);
    void showMessageMenu(const MessageRowMenuRequest &request);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void refreshHeader(const Conversation &conversation);
    void refreshCallBanner(const std::optional<Conversation> &conversation);
    void refreshVerification();
    void refreshComposer();
    void switchConversation(const std::optional<Conversation> &conversation);
    void openSearch();
    QCoro::Task<> startCall();
    void refreshIcons();
    void refreshFloatingButtons();
    void placeFloatingButtons();
    QToolButton *headerButton(const QString &toolTip);

    ConversationsProvider &_conversations;
    CallOverview &_calls;
    EventBus &_bus;
    NotificationProvider &_notifications;
    AuthProvider &_auth;
    Inputs _inputs;
    ChatDropZone *_dropZone = nullptr;
    VerificationBanner *_verification = nullptr;
    QWidget *_callBannerSlot = nullptr;
    // The banner grows and shrinks from its top edge; the list cross-fades
    // when the conversation changes. Both run on the process clock.
    void animateCallBanner(int targetHeight);
    void stepCallBanner();
    void startListCrossFade();
    void stepListCrossFade();
    Timer *_bannerTimer = nullptr;
    qint64 _bannerStartedAt = 0;
    int _bannerFrom = 0;
    int _bannerTo = 0;
    QPointer<CallBanner> _leavingBanner;
    Timer *_fadeTimer = nullptr;
    qint64 _fadeStartedAt = 0;
    QLabel *_fadeCover = nullptr;
    QGraphicsOpacityEffect *_fadeEffect = nullptr;
    CallBanner *_callBanner = nullptr;
    QString _callBannerKey;
    QStackedLayout *_stack = nullptr;
    QWidget *_emptyPage = nullptr;
    QWidget *_conversationPage = nullptr;
    QWidget *_header = nullptr;
    QToolButton *_menuButton = nullptr;
    UserAvatarWithStatus *_avatar = nullptr;
    UserAvatarWithStatus *_deletedAvatar = nullptr;
    QLabel *_kindIcon = nullptr;
    QWidget *_titleArea = nullptr;
    QLabel *_chevron = nullptr;
    NotificationBellButton *_bell = nullptr;
    QToolButton *_callButton = nullptr;
    bool _callStarting = false;
    ElidedLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QToolButton *_searchButton = nullptr;
    QToolButton *_closeButton = nullptr;
    QLabel *_emptyLabel = nullptr;
    QLabel *_emptyIcon = nullptr;
    QHBoxLayout *_bellSlot = nullptr;
    AppButton *_emptyOpen = nullptr;
    MessagesList *_list = nullptr;
    ScrollToBottomButton *_scrollToBottom = nullptr;
    AttentionScrollButton *_attention = nullptr;
    QVBoxLayout *_column = nullptr;
    DeletedCompanionBanner *_deletedBanner = nullptr;
    // Per conversation: keyed by its id.
    QString _shownId;
    QPointer<AttachmentProvider> _attachments;
    std::unique_ptr<MessageSearchProvider> _search;
    QPointer<QWidget> _composer;
};
