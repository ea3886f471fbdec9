#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "core/time/clock.h"
#include "domain/entities/user_presence.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class Clock;
class GetMultiplePresencesUseCase;
class ServerEventStream;
class SetFocusStateUseCase;
class UpdateLastSeenUseCase;

// The last-seen request and the presence frames; without them the holder
// only fetches and reports focus.
struct PresenceProviderLinks
{
    std::shared_ptr<UpdateLastSeenUseCase> updateLastSeen {};
    ServerEventStream *server = nullptr;
};

// The presence cache: the views ask it for the presences of the people they
// show. Batch fetches are limited to 10 in each 60-second window; the ids of
// one over the limit wait and are fetched together when the next window
// opens, so a view that asks once still gets its dots. While connected it
// sends the user's last seen (every 60 s, at most every 30 s) and tells the
// server whether the window has the focus.
class PresenceProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBatchFetchesPerWindow = 10;
    static constexpr qint64 kBatchWindowMs = 60 * 1000;
    static constexpr qint64 kHeartbeatIntervalMs = 60 * 1000;
    static constexpr qint64 kFocusReportDelayMs = 3000;
    static constexpr qint64 kLastSeenMinGapMs = 30 * 1000;

    using Links = PresenceProviderLinks;

    PresenceProvider(Clock &clock, EventBus &bus, std::shared_ptr<GetMultiplePresencesUseCase> getMultiplePresences,
        std::shared_ptr<SetFocusStateUseCase> setFocusState = {}, Links links = {}, QObject *parent = nullptr);
    ~PresenceProvider() override;

    std::optional<UserPresence> getPresence(const QString &userId) const;
    // False when nothing is stored for the id.
    bool isOnline(const QString &userId) const;

    // Watches the ids and fetches those without a stored presence in one
    // batch. A failed fetch changes nothing.
    [[nodiscard]] QCoro::Task<> fetchPresences(QStringList userIds);

    // The window gained or lost the focus. A loss is reported at once; a gain
    // only once it has lasted 3 s, so a quick switch away and back sends
    // nothing. Announced on the bus either way; listeners are not notified.
    void setFocused(bool focused);
    bool isFocused() const { return _focused; }

    // Restarts the 60 s beat and sends a last-seen update now (subject to the 30 s gap).
    void startHeartbeat();
    void stopHeartbeat();
    bool isHeartbeatActive() const { return _heartbeat.isActive(); }

    // Sign-out: forgets every presence, the watched ids and the fetch limit;
    // a focused window is reported as unfocused.
    void clearCache();

signals:
    void changed();

private:
    void onConnected(bool isReconnected);
    void sendLastSeen();
    QCoro::Task<> runLastSeen();
    void fetchWaitingIds();
    // One report in flight at a time; a newer wish waits as the queued value.
    void sendFocusState(bool focused);
    QCoro::Task<> runFocusReports(bool focused);

    EventBus &_bus;
    std::shared_ptr<GetMultiplePresencesUseCase> _getMultiplePresences;
    std::shared_ptr<SetFocusStateUseCase> _setFocusState;
    std::shared_ptr<UpdateLastSeenUseCase> _updateLastSeen;
    std::vector<EventSubscription> _subscriptions;
    bool _lastSeenInFlight = false;
    std::optional<qint64> _lastSeenSentMs; // process-clock milliseconds
    // Ids of fetches over the limit, fetched when the next window opens.
    QStringList _waitingIds;
    Timer _waitingTimer;
    QHash<QString, UserPresence> _presences;
    QSet<QString> _trackedIds;
    std::optional<qint64> _batchWindowStartMs; // process-clock milliseconds
    int _batchCount = 0;
    Timer _heartbeat;
    bool _focused = false;
    Timer _focusTimer;
    bool _focusReportInFlight = false;
    std::optional<bool> _queuedFocus;
    // Bumped by clearCache: replies to fetches sent before it are dropped.
    quint64 _epoch = 0;
    ChangeBatcher _changes;
    Clock &_clock;
};
