#pragma once

#include "core/events/event_bus.h"

#include <vector>

class ServerEventStream;

// Posts the soundboard's server events on the bus, where both soundboard
// state holders hear them beside the management screen's own changes.
class SoundboardEventForwarder
{
public:
    SoundboardEventForwarder(ServerEventStream &stream, EventBus &bus);

private:
    std::vector<EventSubscription> _subscriptions;
};
