/*
 * Loads the pending invitations and turns the outcome, a list or a caught exception, into a
 * Result.
 */
#include "domain/use_cases/invitations/get_pending_invitations_use_case.h"

#include "core/errors/error_text.h"

GetPendingInvitationsUseCase::GetPendingInvitationsUseCase(std::shared_ptr<PendingInvitationsRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<PendingInvitation>>> GetPendingInvitationsUseCase::execute()
{
    using R = Result<QList<PendingInvitation>>;
    try {
        // The await sits inside the try so that errors raised while the repository's task runs
        // also reach the handlers.
        co_return R::success(co_await _repository->getPendingInvitations());
    } catch (const ApiException &e) {
        // An API error is passed on as it is, without the prefix added below.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error loading pending invitations: ") + errorTextForm(e)));
    }
}
