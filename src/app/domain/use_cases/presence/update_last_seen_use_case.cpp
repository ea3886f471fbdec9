/*
 * Asks the repository to update the last-seen mark and has space_use_case::guardedVoid turn the
 * awaited request into a VoidResult.
 */
#include "domain/use_cases/presence/update_last_seen_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

UpdateLastSeenUseCase::UpdateLastSeenUseCase(std::shared_ptr<PresenceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> UpdateLastSeenUseCase::execute()
{
    QCoro::Task<> request = _repository->updateLastSeen();
    QCoro::Task<VoidResult> guarded
        = space_use_case::guardedVoid(std::move(request), QStringLiteral("Unexpected error updating last seen: "));
    // The task is move-only, so it is moved into the await and not touched again.
    co_return co_await std::move(guarded);
}
