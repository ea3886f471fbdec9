/*
 * Declares voting on a poll and taking the vote back, two classes that work through the same
 * repository interface and both yield a PollVoteResult.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_poll_repository.h"

#include <memory>

// Checks and sends a vote. Never throws.
class VotePollUseCase
{
public:
    explicit VotePollUseCase(std::shared_ptr<IntegrationPollRepository> repository);
    virtual ~VotePollUseCase() = default;

    // The strings are taken by value so that the coroutine owns them across suspension; a
    // reference could outlive the caller's string.
    [[nodiscard]] virtual QCoro::Task<Result<PollVoteResult>> execute(
        QString pollId, QString conversationId, QString optionId);

private:
    std::shared_ptr<IntegrationPollRepository> _repository;
};

// Checks and sends a withdrawal. Never throws.
class UnvotePollUseCase
{
public:
    explicit UnvotePollUseCase(std::shared_ptr<IntegrationPollRepository> repository);
    virtual ~UnvotePollUseCase() = default;

    [[nodiscard]] virtual QCoro::Task<Result<PollVoteResult>> execute(QString pollId);

private:
    std::shared_ptr<IntegrationPollRepository> _repository;
};
