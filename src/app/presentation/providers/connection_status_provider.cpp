/*
 * Turns the WebSocket events on the bus into a connection state plus two display flags, and emits
 * changed() when listeners should read them again. Reconnecting is silent at first:
 * _visibilityTimer has to run out before it is shown, and a reconnect that was shown sets
 * _justReconnected, which _justReconnectedTimer clears later. When the attempts are exhausted the
 * state becomes error, and retry() acts from that state only.
 */
#include "presentation/providers/connection_status_provider.h"

#include "core/events/connection_events.h"
#include "core/time/clock.h"

QString toString(ConnectionState state)
{
    switch (state) {
    case ConnectionState::disconnected: return QStringLiteral("disconnected");
    case ConnectionState::connecting: return QStringLiteral("connecting");
    case ConnectionState::connected: return QStringLiteral("connected");
    case ConnectionState::reconnecting: return QStringLiteral("reconnecting");
    case ConnectionState::error: return QStringLiteral("error");
    }
    // Catches values not listed above. Without a default label, compilers can warn when a new
    // state has no name here.
    return QStringLiteral("unknown");
}

ConnectionInfo::ConnectionInfo(ConnectionState state, std::optional<QDateTime> lastConnectedAt,
                               std::optional<QDateTime> lastDisconnectedAt, int reconnectAttempts)
    : _state(state)
    , _lastConnectedAt(std::move(lastConnectedAt))
    , _lastDisconnectedAt(std::move(lastDisconnectedAt))
    , _reconnectAttempts(reconnectAttempts)
{
}

// An empty optional keeps the old value, so a timestamp can be replaced here but not cleared. With
// 3 attempts stored, nullopt leaves 3, while 0 is a present value and resets the count.
ConnectionInfo ConnectionInfo::copyWith(ConnectionState state, std::optional<QDateTime> lastConnectedAt,
                                        std::optional<QDateTime> lastDisconnectedAt,
                                        std::optional<int> reconnectAttempts) const
{
    return ConnectionInfo(state, lastConnectedAt ? lastConnectedAt : _lastConnectedAt,
                          lastDisconnectedAt ? lastDisconnectedAt : _lastDisconnectedAt,
                          reconnectAttempts.value_or(_reconnectAttempts));
}

QString ConnectionInfo::toString() const
{
    return QStringLiteral("ConnectionInfo(state: %1, reconnectAttempts: %2, hasError: false)")
        .arg(::toString(_state))
        .arg(_reconnectAttempts);
}

ConnectionStatusProvider::ConnectionStatusProvider(
    Clock &clock, EventBus &bus, std::function<void()> retryAction, QObject *parent)
    : QObject(parent)
    , _retryAction(std::move(retryAction))
    , _justReconnectedTimer(new Timer(clock, this))
    , _visibilityTimer(new Timer(clock, this))
    , _clock(clock)
{
    _justReconnectedTimer->setSingleShot(true);
    _justReconnectedTimer->setInterval(justReconnectedMs);
    _visibilityTimer->setSingleShot(true);
    _visibilityTimer->setInterval(reconnectingVisibleDelayMs);

    QObject::connect(_justReconnectedTimer, &Timer::timeout, this, [this] {
        _justReconnected = false;
        emit changed();
    });
    QObject::connect(_visibilityTimer, &Timer::timeout, this, [this] {
        // The handlers for the other states stop this timer, so the check matters only if a
        // timeout still arrives after the state has moved on.
        if (_info.state() != ConnectionState::reconnecting)
            return;
        _reconnectingVisible = true;
        emit changed();
    });

    _connectedSubscription = bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) { onConnected(event.isReconnected); }, this);
    _disconnectedSubscription =
        bus.on<WebSocketDisconnectedEvent>([this](const WebSocketDisconnectedEvent &) { onDisconnected(); }, this);
    _reconnectingSubscription = bus.on<WebSocketReconnectingEvent>(
        [this](const WebSocketReconnectingEvent &event) { onReconnecting(event.attempt); }, this);
    _exhaustedSubscription = bus.on<WebSocketReconnectExhaustedEvent>(
        [this](const WebSocketReconnectExhaustedEvent &) { onExhausted(); }, this);
}

ConnectionStatusProvider::~ConnectionStatusProvider()
{
    dispose();
}

// Ends everything that calls back through the captured this. The destructor runs it too, so after
// an explicit call the body runs twice and must tolerate that.
void ConnectionStatusProvider::dispose()
{
    _justReconnectedTimer->stop();
    _visibilityTimer->stop();
    _connectedSubscription.cancel();
    _disconnectedSubscription.cancel();
    _reconnectingSubscription.cancel();
    _exhaustedSubscription.cancel();
}

void ConnectionStatusProvider::retry()
{
    if (_info.state() != ConnectionState::error)
        return;
    // Set before the action runs, so a nested retry() returns at the check above and an event
    // raised inside the action is not overwritten. The visibility delay starts with the next
    // reconnecting event, not here.
    _info = _info.copyWith(ConnectionState::reconnecting, std::nullopt, std::nullopt, 0);
    _reconnectingVisible = false;
    emit changed();
    if (_retryAction)
        _retryAction();
}

void ConnectionStatusProvider::onConnected(bool isReconnected)
{
    _info = _info.copyWith(ConnectionState::connected, _clock.now(), std::nullopt, 0);
    _visibilityTimer->stop();
    // If the link returns before the delay has run out, _reconnectingVisible is still false and
    // the else branch skips the flash.
    if (isReconnected && _reconnectingVisible) {
        // Only a reconnect the user had been shown earns the "connected" flash.
        _justReconnected = true;
        _justReconnectedTimer->start();
        _reconnectingVisible = false;
    } else {
        _justReconnected = false;
        _reconnectingVisible = false;
    }
    emit changed();
}

void ConnectionStatusProvider::onDisconnected()
{
    _justReconnected = false;
    _reconnectingVisible = false;
    _justReconnectedTimer->stop();
    _visibilityTimer->stop();
    // The attempt count is not passed and carries over until a connect, retry() or the next
    // reconnecting event sets it.
    _info = _info.copyWith(ConnectionState::disconnected, std::nullopt, _clock.now());
    emit changed();
}

void ConnectionStatusProvider::onReconnecting(int attempt)
{
    _justReconnected = false;
    _justReconnectedTimer->stop();
    // The new state and count can be read at once, before any signal goes out.
    _info = _info.copyWith(ConnectionState::reconnecting, std::nullopt, std::nullopt, attempt);
    // Silent on purpose: a blip shorter than the delay never shows.
    if (_reconnectingVisible)
        return;
    _visibilityTimer->start();
}

void ConnectionStatusProvider::onExhausted()
{
    _justReconnected = false;
    _reconnectingVisible = false;
    _justReconnectedTimer->stop();
    _visibilityTimer->stop();
    // Error is shown without a delay. Both timestamps and the last attempt count are kept.
    _info = _info.copyWith(ConnectionState::error);
    emit changed();
}

#include "moc_connection_status_provider.cpp"
