#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/message.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class AttentionScrollButton;
class ConversationsProvider;
class AppearanceProvider;
class HoveredMessageProvider;
class NetworkImageCache;
class ScrollToBottomButton;
class ElidedLabel;
class MessagesList;
class MessagesProvider;
struct MessageRowMenuRequest;
class QLabel;
class QStackedLayout;
class QToolButton;

// The conversation pane: a header over the message list (the composer and
// the floating scroll buttons come later). It shows the selected
// conversation unless the host gives a record and a message store of its own,
// as the thread views do.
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
        std::optional<QString> ownAvatarUrl;
        QPointer<HoveredMessageProvider> hovered;
        QPointer<AppearanceProvider> appearance;
    };

    // The floating buttons stand this far from the list's right and bottom
    // edges; the attention button rises above a shown scroll-to-bottom button.
    static constexpr int kFloatingMargin = 16;
    static constexpr int kFloatingRaised = 60;

    static constexpr int kHeaderHeight = 56;

    MessagesPanel(ConversationsProvider *conversations, Inputs inputs, QWidget *parent = nullptr);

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
    void setTargets(MessageTarget editTarget, MessageTarget replyTarget)
    {
        _inputs.editTarget = std::move(editTarget);
        _inputs.replyTarget = std::move(replyTarget);
    }

    // What the list's reaction and menu requests open.
    void showQuickReactions(const Message &message, QPoint globalPosition);
    void showReactionDetails(const Message &message);
    void showMessageMenu(const MessageRowMenuRequest &request);

signals:
    void searchRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void refreshIcons();
    void refreshFloatingButtons();
    void placeFloatingButtons();
    QToolButton *headerButton(const QString &toolTip);

    QPointer<ConversationsProvider> _conversations;
    Inputs _inputs;
    QStackedLayout *_stack = nullptr;
    QWidget *_emptyPage = nullptr;
    QWidget *_conversationPage = nullptr;
    QWidget *_header = nullptr;
    QToolButton *_menuButton = nullptr;
    ElidedLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QToolButton *_searchButton = nullptr;
    QToolButton *_closeButton = nullptr;
    QLabel *_emptyLabel = nullptr;
    AppButton *_emptyOpen = nullptr;
    MessagesList *_list = nullptr;
    ScrollToBottomButton *_scrollToBottom = nullptr;
    AttentionScrollButton *_attention = nullptr;
};
