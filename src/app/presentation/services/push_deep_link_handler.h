#pragma once

#include "core/events/event_bus.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

class ConversationsProvider;
class PushNotificationTappedEvent;
class SpacesProvider;
class ThreadProvider;

// A conversation to open from a push: its space, and for a thread's message
// the thread's parent conversation.
struct PushDeepLink
{
    QString conversationId;
    std::optional<QString> parentConversationId;
    QString spaceId;

    bool operator==(const PushDeepLink &) const = default;
};

// Follows taps on pushes and the push that launched the application. A link
// that arrives before the user's spaces are known waits for them. Following a
// link selects its conversation (a thread's parent) in its space, switching
// space first when needed, and then opens the thread.
class PushDeepLinkHandler : public QObject
{
    Q_OBJECT
public:
    PushDeepLinkHandler(EventBus &bus, SpacesProvider &spaces, ConversationsProvider &conversations,
        ThreadProvider &threads, QObject *parent = nullptr);
    ~PushDeepLinkHandler() override;

    // Starts following taps and space lists; once per process.
    void initialize();
    // Keeps one link until the spaces are loaded; a newer one replaces it.
    void setPendingDeepLink(QString conversationId, std::optional<QString> parentConversationId, QString spaceId);

    const std::optional<PushDeepLink> &pendingDeepLink() const { return _pending; }
    // The last link followed, for the conversation to be selected in its space.
    const std::optional<PushDeepLink> &conversationToOpen() const { return _conversationToOpen; }

private:
    void onTapped(const PushNotificationTappedEvent &event);
    void onSpacesLoaded();
    void navigate(const PushDeepLink &link);
    void stopWaitingForSpaces();
    QCoro::Task<> openThread(QString threadId, QString parentId);

    EventBus &_bus;
    SpacesProvider &_spaces;
    ConversationsProvider &_conversations;
    ThreadProvider &_threads;
    // Waits for the conversation store to hold the target space, then opens the thread.
    QMetaObject::Connection _threadAfterSwitch;
    std::optional<PushDeepLink> _pending;
    std::optional<PushDeepLink> _conversationToOpen;
    bool _initialized = false;

    EventSubscription _tappedSubscription;
    EventSubscription _spacesLoadedSubscription;
    QMetaObject::Connection _spacesSettledConnection;
};
