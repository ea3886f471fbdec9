#include "data/realtime/integration_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/poll_events.h"

void addIntegrationEventRows(ServerEventRouter &router)
{
    router.add<server::MessagePollUpdated>(QStringLiteral("message.poll.updated"), [](const QJsonObject &p) {
        server::MessagePollUpdated event;
        const QJsonValue id = json::firstPresent(p, { QStringLiteral("poll_id"), QStringLiteral("message_id") });
        event.pollId = id.isUndefined() ? QString() : json::textForm(id);
        event.result = PollVoteResult::fromJson(p);
        // Only "my_vote" speaks of our own vote in a broadcast.
        if (!p.contains(QStringLiteral("my_vote"))) {
            event.result.myVoteGiven = false;
            event.result.myVote.reset();
        }
        return event;
    });
}
