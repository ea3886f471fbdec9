#pragma once

#include "domain/entities/poll_vote_result.h"

#include <QString>

// A vote or a withdrawal failed; the poll shows its earlier state again.
struct PollVoteFailedEvent
{
    QString pollId;
    QString message;
};

inline QString textForm(const PollVoteFailedEvent &event)
{
    return QStringLiteral("PollVoteFailedEvent(pollId: %1, message: %2)").arg(event.pollId, event.message);
}

namespace server {

// "message.poll.updated": the counts of a poll after someone's vote. A
// broadcast does not know our own vote, so without "my_vote" it says nothing
// about it.
struct MessagePollUpdated
{
    QString pollId; // "poll_id" else "message_id"; empty when neither
    PollVoteResult result;
};

} // namespace server
