#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

class LoadSpacesUseCase;
class LoadConversationsUseCase;
class LoadDirectChatsUseCase;
class SyncConversationsUseCase;
class GetPinnedThreadsUseCase;
class SyncStateManager;
class SeqGapDetectedEvent;
class WebSocketConnectedEvent;

// Whole numbers from 0 to bound - 1, from a generator seeded by the system's entropy.
std::function<qint64(qint64 bound)> seededRandomSource();

struct SyncCatchUpSettings
{
    qint64 minimumBreakMs = 3000;
    qint64 maxDelayMs = 5000; // the random delay is below this
    int maxPagesPerSpace = 5;
    qint64 firstRateLimitWaitMs = 12000; // doubles with every wait
    int maxRateLimitWaits = 3;
};

// Catch-up after connecting. The first connection after start or sign-in only
// loads the spaces (a failure is announced with SpacesLoadFailedEvent so that
// the spaces store never stays in its loading state). A reconnect after a
// real break and a gap in the event sequence start a catch-up run: spaces,
// a random delay (not after a gap), each space's changed conversations or
// its full lists, direct chats, pinned and unread threads, and last
// SyncMessagesEvent for the message stores. Runs never overlap; requests
// during a run queue at most one follow-up.
class SyncAppStateUseCase : public QObject
{
    Q_OBJECT
public:
    using Settings = SyncCatchUpSettings;
    struct Services
    {
        std::shared_ptr<LoadSpacesUseCase> loadSpaces;
        std::shared_ptr<LoadConversationsUseCase> loadConversations;
        std::shared_ptr<LoadDirectChatsUseCase> loadDirectChats;
        std::shared_ptr<SyncConversationsUseCase> syncConversations;
        std::shared_ptr<GetPinnedThreadsUseCase> getPinnedThreads;
        std::shared_ptr<SyncStateManager> syncState;
    };
    // Returns a whole number from 0 to bound - 1.
    using RandomSource = std::function<qint64(qint64 bound)>;

    // Only the spaces-only load of a first connection.
    SyncAppStateUseCase(EventBus &bus, std::shared_ptr<LoadSpacesUseCase> loadSpaces, QObject *parent = nullptr);
    // `random` none: a generator seeded from the system's entropy.
    SyncAppStateUseCase(
        EventBus &bus, Services services, Settings settings = {}, RandomSource random = {}, QObject *parent = nullptr);
    ~SyncAppStateUseCase() override;

    // The spaces-only load of a first connection. A load that a newer one or
    // a sign-out overtook announces nothing.
    [[nodiscard]] QCoro::Task<VoidResult> execute();

    bool isRunning() const { return _running; }
    quint64 generation() const { return _generation; }

private:
    void subscribe();
    void handleConnection(const WebSocketConnectedEvent &event);
    void handleSeqGap();
    void handleSyncNotNeeded();
    void handleConversationsLoaded(const QString &spaceId);
    bool canCatchUp() const;
    void requestIncrementalSync(bool skipJitter);
    QCoro::Task<> executeIncrementalSync(bool skipJitter);
    QCoro::Task<> runIncrementalSyncBody(quint64 generation, bool skipJitter);
    // Returns whether the space was fully resynced or left by the guard.
    QCoro::Task<bool> syncConversationsForSpace(QString spaceId, quint64 generation);
    QCoro::Task<bool> fullResyncForSpace(QString spaceId, quint64 generation);
    QCoro::Task<> loadDirectChatsForSpace(QString spaceId, quint64 generation);
    QCoro::Task<> syncPinnedThreadsForSpace(QString spaceId, quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == _generation; }

    EventBus &_bus;
    Services _services;
    Settings _settings;
    RandomSource _random;
    EventSubscription _connectedSubscription;
    EventSubscription _seqGapSubscription;
    EventSubscription _syncNotNeededSubscription;
    EventSubscription _conversationsLoadedSubscription;
    EventSubscription _sessionClearedSubscription;
    quint64 _spacesLoad = 0; // newest spaces-only load; sign-out raises it too
    quint64 _generation = 0;
    bool _running = false;
    bool _followUpQueued = false;
    bool _followUpSkipJitter = false;
};
