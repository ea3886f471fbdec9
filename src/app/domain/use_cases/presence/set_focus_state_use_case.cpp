/*
 * Forwards the focus flag to the repository and lets space_use_case::guardedVoid turn the awaited
 * request into a VoidResult.
 */
#include "domain/use_cases/presence/set_focus_state_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

SetFocusStateUseCase::SetFocusStateUseCase(std::shared_ptr<PresenceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> SetFocusStateUseCase::execute(bool focused)
{
    QCoro::Task<> request = _repository->setFocusState(focused);
    QCoro::Task<VoidResult> guarded
        = space_use_case::guardedVoid(std::move(request), QStringLiteral("Unexpected error setting focus state: "));
    // Awaiting a task consumes it, hence the move; request must not be used after it went into
    // guardedVoid.
    co_return co_await std::move(guarded);
}
