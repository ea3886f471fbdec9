/*
 * Feeds one callback from two sources, server frames and the saved own profile, both as
 * UserProfileChange.
 */
#include "domain/events/profile_change_feed.h"

#include "domain/events/profile_events.h"
#include "domain/events/server_event_stream.h"

std::vector<EventSubscription> followProfileChanges(ServerEventStream &server, EventBus &bus, QObject *context,
    std::function<void(const UserProfileChange &change)> apply)
{
    std::vector<EventSubscription> subscriptions;
    // Passed as a copy, not moved, because the lambda below captures apply too.
    subscriptions.push_back(server.on<UserProfileChange>(apply, context));
    subscriptions.push_back(bus.on<ProfileUpdatedEvent>(
        [apply](const ProfileUpdatedEvent &event) { apply(UserProfileChange::fromUser(event.user)); }, context));
    return subscriptions;
}
