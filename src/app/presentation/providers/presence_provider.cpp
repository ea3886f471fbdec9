/*
 * Caches presences by user id, filled by batch fetches that callers ask for and by presence frames
 * the server pushes. Connection events drive the rest: a connect starts the heartbeat, repeats the
 * focus and may refetch the tracked ids, while a disconnect stops the heartbeat. Focus reports and
 * last-seen updates each go out one at a time behind an in-flight flag. The coroutines check a
 * QPointer after each await, since the holder can be destroyed in between.
 */
#include "presentation/providers/presence_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/notification_server_events.h"
#include "domain/events/presence_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "domain/use_cases/presence/set_focus_state_use_case.h"
#include "domain/use_cases/presence/update_last_seen_use_case.h"

#include <QPointer>

PresenceProvider::PresenceProvider(Clock &clock, EventBus &bus,
    std::shared_ptr<GetMultiplePresencesUseCase> getMultiplePresences,
    std::shared_ptr<SetFocusStateUseCase> setFocusState, Links links, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _getMultiplePresences(std::move(getMultiplePresences))
    , _setFocusState(std::move(setFocusState))
    , _updateLastSeen(std::move(links.updateLastSeen))
    , _changes(this, [this] { emit changed(); })
    , _clock(clock)
{
    _heartbeat.setInterval(kHeartbeatIntervalMs);
    connect(&_heartbeat, &Timer::timeout, this, [this] { sendLastSeen(); });
    _waitingTimer.setSingleShot(true);
    connect(&_waitingTimer, &Timer::timeout, this, [this] { fetchWaitingIds(); });
    _subscriptions.push_back(_bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) { onConnected(event.isReconnected); }, this));
    _subscriptions.push_back(
        _bus.on<WebSocketDisconnectedEvent>([this](const WebSocketDisconnectedEvent &) { stopHeartbeat(); }, this));
    if (links.server) {
        _subscriptions.push_back(links.server->on<server::UserPresenceChanged>(
            [this](const server::UserPresenceChanged &event) {
                // A pushed presence replaces the stored one, or adds it for an id nobody asked
                // for. Such an id does not enter _trackedIds, so a reconnect clears it without
                // fetching it again.
                _presences.insert(event.presence.userId(), event.presence);
                _bus.publish<UserPresenceChangedEvent>(event.presence);
                _changes.mark();
            },
            this));
    }
    _focusTimer.setSingleShot(true);
    _focusTimer.setInterval(kFocusReportDelayMs);
    connect(&_focusTimer, &Timer::timeout, this, [this] { sendFocusState(true); });
}

PresenceProvider::~PresenceProvider() = default;

std::optional<UserPresence> PresenceProvider::getPresence(const QString &userId) const
{
    const auto it = _presences.constFind(userId);
    if (it == _presences.constEnd())
        return std::nullopt;
    return *it;
}

bool PresenceProvider::isOnline(const QString &userId) const
{
    const auto it = _presences.constFind(userId);
    return it != _presences.constEnd() && it->online();
}

void PresenceProvider::setFocused(bool focused)
{
    // A repeated value must stop here, or it would restart the delay of a gain already being
    // timed.
    if (focused == _focused)
        return;
    _focused = focused;
    // Focus gained at 0 s and lost at 2 s leaves the timer unfired, so this method sends just the
    // false below.
    _focusTimer.stop();
    if (focused)
        _focusTimer.start();
    else
        sendFocusState(false);
    _bus.publish<AppFocusChangedEvent>(focused);
}

void PresenceProvider::sendFocusState(bool focused)
{
    if (!_setFocusState)
        return;
    // The queue is one slot deep and the newest wish overwrites it. The running loop picks it up
    // after its reply.
    if (_focusReportInFlight) {
        _queuedFocus = focused;
        return;
    }
    launchTask(this, runFocusReports(focused), "report focus");
}

QCoro::Task<> PresenceProvider::runFocusReports(bool focused)
{
    QPointer<PresenceProvider> self(this);
    auto useCase = _setFocusState;
    // QCoro tasks run at once up to their first suspension, so the flag is up before
    // sendFocusState can be entered again.
    _focusReportInFlight = true;
    std::optional<bool> next = focused;
    while (next) {
        const bool sending = *next;
        QCoro::Task<VoidResult> request = useCase->execute(sending);
        const VoidResult result = co_await std::move(request);
        Q_UNUSED(result) // the repository has logged a failure
        if (!self)
            co_return;
        next = _queuedFocus;
        _queuedFocus.reset();
        // A queued value equal to the one just sent needs no request. If true is being sent and
        // then false and true are asked for, the slot holds true and the loop ends.
        if (next && *next == sending)
            next.reset();
    }
    _focusReportInFlight = false;
}

QCoro::Task<> PresenceProvider::fetchPresences(QStringList userIds)
{
    if (userIds.isEmpty())
        co_return;
    // Sets, not list lookups: a reconnect asks again for thousands of ids at once.
    QStringList missing;
    QSet<QString> listed;
    // Ids with a stored presence are tracked too, so that a reconnect asks for them again. For A,
    // B, A with B stored, both become tracked and `missing` is just A.
    for (const QString &id : std::as_const(userIds)) {
        _trackedIds.insert(id);
        if (!_presences.contains(id) && !listed.contains(id)) {
            listed.insert(id);
            missing.append(id);
        }
    }
    if (missing.isEmpty())
        co_return;

    const qint64 now = _clock.elapsedMs();
    // The window opens with the first fetch after the old one ran out, not on a fixed grid. A gap
    // of exactly 60000 ms still belongs to the old window.
    if (!_batchWindowStartMs || now - *_batchWindowStartMs > kBatchWindowMs) {
        _batchWindowStartMs = now;
        _batchCount = 0;
    }
    // The eleventh fetch of a window lands here. Its ids join the waiting list without duplicates
    // and keep their order.
    if (_batchCount >= kBatchFetchesPerWindow) {
        consolePrint(lcPresentation(), QStringLiteral("PresenceProvider: rate limit reached, skipping batch fetch"));
        QSet<QString> waiting(_waitingIds.cbegin(), _waitingIds.cend());
        for (const QString &id : std::as_const(missing)) {
            if (!waiting.contains(id)) {
                waiting.insert(id);
                _waitingIds.append(id);
            }
        }
        // The extra millisecond gets past the strict comparison above. With a window opened at
        // 1000 and now at 21000 the wait is 40001 ms, so the timer is due at 61001, a gap of
        // 60001. A timer already running serves later ids as well.
        if (!_waitingTimer.isActive())
            _waitingTimer.start(*_batchWindowStartMs + kBatchWindowMs + 1 - now);
        co_return;
    }
    ++_batchCount;

    QPointer<PresenceProvider> self(this);
    const quint64 epoch = _epoch;
    auto useCase = _getMultiplePresences;
    QCoro::Task<Result<QList<UserPresence>>> request = useCase->execute(missing);
    const Result<QList<UserPresence>> result = co_await std::move(request);
    // `self` is tested first because reading the epoch needs a live holder. After a failure the
    // ids stay tracked but unstored, so the next request for them tries again.
    if (!self || self->_epoch != epoch || result.isFailure())
        co_return;
    const QList<UserPresence> &loaded = *result.data();
    for (const UserPresence &presence : loaded)
        _presences.insert(presence.userId(), presence);
    _bus.publish<PresencesBatchLoadedEvent>(loaded);
    _changes.mark();
}

void PresenceProvider::fetchWaitingIds()
{
    // The list is emptied before the fetch, because fetchPresences may put the same ids back if
    // the new window is already used up.
    const QStringList ids = std::exchange(_waitingIds, {});
    launchTask(this, fetchPresences(ids), "fetch waiting presences");
}

void PresenceProvider::onConnected(bool isReconnected)
{
    startHeartbeat();
    if (_focused)
        sendFocusState(true);
    if (isReconnected && !_trackedIds.isEmpty()) {
        // Whatever changed while the link was down is unknown: ask again for everyone shown.
        _presences.clear();
        // With the cache empty every tracked id counts as missing. values() makes a separate list,
        // which matters because fetchPresences inserts into _trackedIds while walking it.
        launchTask(this, fetchPresences(_trackedIds.values()), "refetch tracked presences");
    }
}

void PresenceProvider::startHeartbeat()
{
    _heartbeat.start();
    sendLastSeen();
}

void PresenceProvider::sendLastSeen()
{
    if (!_updateLastSeen || _lastSeenInFlight)
        return;
    const qint64 now = _clock.elapsedMs();
    // With the last reply at 100 s, a reconnect at 120 s sends nothing, while a beat at 130 s
    // does, since a gap of exactly 30 s is enough.
    if (_lastSeenSentMs && now - *_lastSeenSentMs < kLastSeenMinGapMs)
        return;
    launchTask(this, runLastSeen(), "update last seen");
}

QCoro::Task<> PresenceProvider::runLastSeen()
{
    QPointer<PresenceProvider> self(this);
    auto useCase = _updateLastSeen;
    _lastSeenInFlight = true;
    QCoro::Task<VoidResult> request = useCase->execute();
    const VoidResult result = co_await std::move(request);
    Q_UNUSED(result) // the repository has logged a failure
    if (!self)
        co_return;
    _lastSeenInFlight = false;
    // The gap counts from the reply, not from the send, and a failed update counts as well.
    _lastSeenSentMs = _clock.elapsedMs();
    if (_focused)
        sendFocusState(true);
}

void PresenceProvider::stopHeartbeat()
{
    _heartbeat.stop();
}

void PresenceProvider::clearCache()
{
    ++_epoch;
    _heartbeat.stop();
    _focusTimer.stop();
    // This has to come before _focused is cleared, as the old value decides whether there is a
    // focus to take back.
    if (_focused)
        sendFocusState(false);
    _focused = false;
    _presences.clear();
    _trackedIds.clear();
    // Without a start time the next fetch opens a fresh window. The in-flight flags are left
    // alone, as they belong to coroutines that may still be waiting for a reply.
    _batchWindowStartMs.reset();
    _batchCount = 0;
    _waitingIds.clear();
    _waitingTimer.stop();
    _lastSeenSentMs.reset();
    _changes.mark();
}

#include "moc_presence_provider.cpp"
