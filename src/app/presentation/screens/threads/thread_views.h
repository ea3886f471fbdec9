#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/message.h"
#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/messages/list/bot_view_services.h"
#include "presentation/widgets/messages/pane_attachment_services.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppDialog;
class AuthProvider;
class ConversationsProvider;
class DraftService;
class EventBus;
class MessagesPanel;
class QWidget;
class AppearanceProvider;
class HoveredMessageProvider;
class NetworkImageCache;
class NotificationProvider;
class QToolButton;
class CallOverview;
class SpaceTagsProvider;
class ThreadProvider;

// What the thread panel and the thread page are built from.
struct ThreadViewDependencies
{
    ThreadProvider &threads;
    ConversationsProvider &conversations;
    SpaceTagsProvider &tags;
    AuthProvider &auth;
    // The user's call in brief, for the pane's call banner and call button.
    CallOverview &calls;
    EventBus &bus;
    // The pane header's bell.
    NotificationProvider &notifications;
    // What the message pane is given as it is.
    QPointer<NetworkImageCache> images {};
    QPointer<HoveredMessageProvider> hovered {};
    QPointer<AppearanceProvider> appearance {};
    // Keeps the side panel's reply target; the panel needs it, a page does not.
    std::shared_ptr<DraftService> drafts {};
    // The composer under a pane's list, made per conversation.
    PaneComposerFactory composer {};
    PaneAttachmentServices attachmentServices {};
    std::optional<AttachmentViewServices> attachmentViews {};
    std::optional<BotViewServices> botViews {};
    // The pane's call banner, a call view; a pane without it shows none.
    CallBannerFactory callBanner {};
};

namespace thread_views {
inline constexpr int kMaxPinnedThreads = 3;
inline constexpr qint64 kPinNoticeMs = 4000;

// The first pinned entry's title, else the root's summary title, else "Тред".
QString resolveThreadTitle(
    const QString &threadId, const ConversationsProvider &conversations, const std::optional<Message> &rootMessage);
// The record the pane shows for a thread. It carries the root message's space
// (else `fallbackSpaceId`), so the header's space-bound controls act there.
Conversation threadRecord(const QString &threadId, const QString &title, const QString &parentId,
    const std::optional<Message> &rootMessage, const QString &fallbackSpaceId = {});
// "в #канал", "в чате с Имя" or none.
std::optional<QString> threadSubtitle(const ConversationsProvider &conversations, const QString &parentId);
// The root row's avatar: the user's own for their message, a direct chat's
// companion's, else none (the author's own then).
std::optional<QString> rootAvatarUrl(const ConversationsProvider &conversations, const AuthProvider &auth,
    const QString &parentId, const Message &rootMessage);
// A refused pin: the limit text only when the conversation already holds the
// most pinned threads; otherwise the store's reason.
QString pinRefusalText(const ConversationsProvider &conversations, const QString &parentId, const QString &limitText);
bool canPinThread(const SpaceTagsProvider &tags);

// "Переименовать тред": saves a changed, non-blank title without waiting.
AppDialog *showThreadRenameDialog(
    QWidget *anchor, ConversationsProvider &conversations, const QString &threadId, const QString &currentTitle);
} // namespace thread_views

// The pin toggle and the rename button of a thread's header.
class ThreadHeaderActions : public QWidget
{
    Q_OBJECT
public:
    struct Texts
    {
        QString pin;
        QString unpin;
        QString rename;
        QString limit;
    };

    ThreadHeaderActions(ConversationsProvider &conversations, QString threadId, QString title, Texts texts,
        bool pinInFlight, QWidget *parent = nullptr);

    QToolButton *pinButton() const { return _pin; }
    QToolButton *renameButton() const { return _rename; }

signals:
    // The host keeps the flag, so it survives rebuilds.
    void pinToggleRequested();

private:
    ConversationsProvider &_conversations;
    QString _threadId;
    QString _title;
    QToolButton *_pin = nullptr;
    QToolButton *_rename = nullptr;
};

// The root message above the replies: a read-only row, marked by an accent
// bar; with the label "ОТВЕТЫ" under it in the panel.
class ThreadRootPreview : public QWidget
{
    Q_OBJECT
public:
    ThreadRootPreview(const Message &rootMessage, const ThreadViewDependencies &deps, const QString &parentId,
        bool repliesLabel, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _tinted = false;
};
