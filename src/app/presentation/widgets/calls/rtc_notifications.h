#pragma once

#include "core/events/event_bus.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class ConversationsProvider;
class RtcProvider;
class ServerEventStream;
struct ModerationAppliedEvent;
struct ParticipantKickedEvent;
namespace server {
struct MessageNew;
struct MessageUpdate;
} // namespace server

// The in-call notices of a screen that shows a room: moderation notices, the
// removal dialog, the call chat's unread badge, and telling the conversation
// store which conversation is the call chat.
class RtcNotificationsMixin : public QObject
{
    Q_OBJECT
public:
    struct Host
    {
        QWidget *screen = nullptr;
        EventBus &bus;
        ServerEventStream &serverEvents;
        ConversationsProvider &conversations;
        RtcProvider &rtc;
        // The conversation the room belongs to; empty when unknown.
        std::function<std::optional<QString>()> parentConversationId;
        // Whether the badge is frozen (the voice channel's open chat panel).
        std::function<bool()> chatPanelOpen;
        // Notices on the call screen sit on translucent white.
        bool translucentNotices = false;
        // Removes the host screen (after "Понятно").
        std::function<void()> closeScreen;
    };

    explicit RtcNotificationsMixin(Host host, QObject *parent = nullptr);
    ~RtcNotificationsMixin() override;

    void initRtcNotifications();
    // Starts following the call holder's changes once the host is built.
    void attachHub();
    void disposeRtcNotifications();
    void clearCallChatBadge();

    int callChatBadgeCount() const { return _badge; }
    const QString &callThreadId() const { return _threadId; }

    // The notice for a moderation action, none when nothing is shown. The
    // moderator is named by `moderatorName`, the target by `participantName`.
    static std::optional<QString> moderationNotice(const ModerationAppliedEvent &event, const QString &myUserId,
        const QString &moderatorName, const std::function<std::optional<QString>(const QString &)> &participantName);
    // The removal dialog's body; `displayNameOf` names the moderator by username.
    static QString removalBody(
        const ParticipantKickedEvent &event, const std::function<QString(const QString &)> &displayNameOf = {});

signals:
    void badgeChanged(int count);

private:
    bool hostShown() const;
    void handleModerationApplied(const ModerationAppliedEvent &event);
    void handleParticipantKicked(const ParticipantKickedEvent &event);
    void handleMessageUpdate(const server::MessageUpdate &event);
    void handleMessageNew(const server::MessageNew &event);
    void adoptRoomThread();
    void onRtcProviderChanged();
    void setBadge(int count);

    Host _host;
    std::vector<EventSubscription> _subscriptions;
    QMetaObject::Connection _hubConnection;
    int _badge = 0;
    // The last room that joined without a microphone, and what its notice said.
    std::pair<QString, QString> _micNotice;
    QString _threadId;
    bool _disposed = false;
};
