#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/user_profile_change.h"

#include <functional>
#include <vector>

class QObject;
class ServerEventStream;

// Every change of a person's names or avatar as one record: another member's
// from the server, or the own profile once saved (the server may tell no one).
[[nodiscard]] std::vector<EventSubscription> followProfileChanges(ServerEventStream &server, EventBus &bus,
    QObject *context, std::function<void(const UserProfileChange &change)> apply);
