/*
 * Passes four soundboard events from the server stream on to the event bus unchanged.
 */
#include "data/realtime/soundboard_event_forwarder.h"

#include "domain/events/server_event_stream.h"
#include "domain/events/soundboard_events.h"

#include <QPointer>

namespace {

template <typename E> EventSubscription forward(ServerEventStream &stream, EventBus &bus)
{
    // The guarded pointer turns null when the bus is destroyed, so a late event is ignored instead
    // of reaching a dangling reference.
    QPointer<EventBus> target(&bus);
    return stream.on<E>([target](const E &event) {
        if (target)
            target->emitEvent(event);
    });
}

} // namespace

SoundboardEventForwarder::SoundboardEventForwarder(ServerEventStream &stream, EventBus &bus)
{
    _subscriptions.push_back(forward<SoundboardPlayReceivedEvent>(stream, bus));
    _subscriptions.push_back(forward<SoundboardRoomBusyEvent>(stream, bus));
    _subscriptions.push_back(forward<SoundboardStopReceivedEvent>(stream, bus));
    _subscriptions.push_back(forward<SoundboardCatalogChangedEvent>(stream, bus));
}
