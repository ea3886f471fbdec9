/*
 * Broadcasts events to listeners through the Qt event loop. emitEvent() notes the ids of the
 * current listeners and queues one call, which runs deliver() for each id; the id is looked up
 * again there, so a listener cancelled in between is not called. Subscriptions hold the shared
 * State only weakly, so they may outlive the bus.
 */
#include "core/events/event_bus.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QMetaObject>

#include <exception>
#include <vector>

EventSubscription::EventSubscription(std::weak_ptr<void> state, quint64 id, Erase erase, Contains contains)
    : _state(std::move(state))
    , _id(id)
    , _erase(erase)
    , _contains(contains)
{
}

// Zeroing the source's id makes it inert; otherwise its destructor would erase the listener this
// object now owns.
EventSubscription::EventSubscription(EventSubscription &&other) noexcept
    : _state(std::move(other._state))
    , _id(std::exchange(other._id, 0))
    , _erase(other._erase)
    , _contains(other._contains)
{
}

EventSubscription &EventSubscription::operator=(EventSubscription &&other) noexcept
{
    if (this != &other) {
        // Drops the listener held so far, which would otherwise stay registered with no handle to
        // cancel it.
        cancel();
        _state = std::move(other._state);
        _id = std::exchange(other._id, 0);
        _erase = other._erase;
        _contains = other._contains;
    }
    return *this;
}

EventSubscription::~EventSubscription()
{
    cancel();
}

void EventSubscription::cancel()
{
    if (_id == 0)
        return;
    // The lock fails once the bus is gone, and its listeners with it, so nothing is left to erase.
    if (auto state = _state.lock(); state && _erase)
        _erase(state.get(), _id);
    _id = 0;
    _state.reset();
}

bool EventSubscription::isActive() const
{
    if (_id == 0)
        return false;
    auto state = _state.lock();
    return state && _contains && _contains(state.get(), _id);
}

EventBus::EventBus()
    : _state(std::make_shared<State>())
{
}

EventBus::~EventBus() = default;

EventBus &EventBus::instance()
{
    // Created on first use and never deleted, so it stays usable during static destruction.
    static EventBus *bus = new EventBus();
    return *bus;
}

void EventBus::emitEvent(AppEventPtr event)
{
    if (!event)
        return;
    if (_state->listeners.empty())
        return;
    // Snapshot the listeners present now; later subscribers never see this
    // event. One queued call per event, not per listener: a burst of server
    // events must not flood the event queue with a call for every holder.
    std::vector<quint64> ids;
    ids.reserve(_state->listeners.size());
    for (const auto &[id, entry] : _state->listeners)
        ids.push_back(id);
    // With the bus as the receiver, Qt discards the queued call if the bus is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, ids = std::move(ids), event] {
            for (const quint64 id : ids)
                deliver(id, event);
        },
        Qt::QueuedConnection);
}

EventSubscription EventBus::events(Listener listener, QObject *context)
{
    // Ids start at 1, leaving 0 to mean no subscription. They only grow and the map is ordered by
    // them, so listeners run in the order they subscribed.
    const quint64 id = _state->nextId++;
    _state->listeners[id] = Entry { std::move(listener), QPointer<QObject>(context), context != nullptr };
    return EventSubscription(
        std::static_pointer_cast<void>(_state), id,
        [](void *state, quint64 listenerId) { static_cast<State *>(state)->listeners.erase(listenerId); },
        [](void *state, quint64 listenerId) { return static_cast<State *>(state)->listeners.count(listenerId) > 0; });
}

int EventBus::listenerCount() const
{
    return static_cast<int>(_state->listeners.size());
}

void EventBus::deliver(quint64 id, const AppEventPtr &event)
{
    auto it = _state->listeners.find(id);
    if (it == _state->listeners.end())
        return;
    // A destroyed context and one never given both read as null; hasContext tells them apart, and
    // only the first removes the listener.
    if (it->second.hasContext && !it->second.context) {
        _state->listeners.erase(it);
        return;
    }
    // Copy: the listener may cancel itself while running.
    auto listener = it->second.listener;
    // An exception caught here costs one listener its event; if it escaped, the remaining ids in
    // the queued loop would be skipped.
    try {
        listener(event);
    } catch (const std::exception &e) {
        consolePrint(lcCore(),
            QStringLiteral("EventBus: listener failed on %1: %2").arg(event->toString(), QString::fromUtf8(e.what())));
    } catch (...) {
        consolePrint(lcCore(), QStringLiteral("EventBus: listener failed on %1").arg(event->toString()));
    }
}

#include "moc_event_bus.cpp"
