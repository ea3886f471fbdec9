/*
 * Casts and withdraws poll votes through a shared repository. Both coroutines trim their ids and
 * refuse blank ones before the repository is called, then pass the repository's task to
 * use_case::guarded with a Russian prefix for error text and await it.
 */
#include "domain/use_cases/integrations/poll_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

VotePollUseCase::VotePollUseCase(std::shared_ptr<IntegrationPollRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<PollVoteResult>> VotePollUseCase::execute(QString pollId, QString conversationId, QString optionId)
{
    // Trimming comes before the checks, so "  " becomes empty and is refused, while " 42 " is sent
    // as "42". The first blank id decides the message.
    pollId = pollId.trimmed();
    conversationId = conversationId.trimmed();
    optionId = optionId.trimmed();
    if (pollId.isEmpty())
        co_return use_case::refused<PollVoteResult>(QStringLiteral("Poll id is required"));
    if (conversationId.isEmpty())
        co_return use_case::refused<PollVoteResult>(QStringLiteral("Conversation id is required"));
    if (optionId.isEmpty())
        co_return use_case::refused<PollVoteResult>(QStringLiteral("Poll option id is required"));
    // The copy keeps the repository alive while the coroutine is suspended, even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<IntegrationPollRepository> repository = _repository;
    QCoro::Task<Result<PollVoteResult>> guarded
        = use_case::guarded(repository->vote(pollId, conversationId, optionId), QStringLiteral("Ошибка голосования: "));
    co_return co_await std::move(guarded);
}

UnvotePollUseCase::UnvotePollUseCase(std::shared_ptr<IntegrationPollRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<PollVoteResult>> UnvotePollUseCase::execute(QString pollId)
{
    pollId = pollId.trimmed();
    if (pollId.isEmpty())
        co_return use_case::refused<PollVoteResult>(QStringLiteral("Poll id is required"));
    const std::shared_ptr<IntegrationPollRepository> repository = _repository;
    QCoro::Task<Result<PollVoteResult>> guarded
        = use_case::guarded(repository->unvote(pollId), QStringLiteral("Ошибка отмены голоса: "));
    co_return co_await std::move(guarded);
}
