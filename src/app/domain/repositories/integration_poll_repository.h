#pragma once

#include "domain/entities/poll_vote_result.h"

#include <QCoro/QCoroTask>
#include <QString>

// Votes in native polls. Failures are thrown as ApiException kinds.
class IntegrationPollRepository
{
public:
    virtual ~IntegrationPollRepository() = default;

    // "message.poll.vote": casts or moves the vote.
    [[nodiscard]] virtual QCoro::Task<PollVoteResult> vote(QString pollId, QString conversationId, QString optionId)
        = 0;
    // "message.poll.unvote": the result never holds a vote.
    [[nodiscard]] virtual QCoro::Task<PollVoteResult> unvote(QString pollId) = 0;
};
