/*
 * Looks up the presences of several users through the repository and reports the outcome as a
 * Result, so callers inspect that instead of catching exceptions.
 */
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

GetMultiplePresencesUseCase::GetMultiplePresencesUseCase(std::shared_ptr<PresenceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<UserPresence>>> GetMultiplePresencesUseCase::execute(QStringList userIds)
{
    using R = Result<QList<UserPresence>>;
    // The success value is then an empty list and the repository isn't called.
    if (userIds.isEmpty())
        co_return R::success({});
    try {
        co_return R::success(co_await _repository->getMultiplePresences(userIds));
    } catch (const ApiException &e) {
        // Handlers are tried in order; standing ahead of the general one, this passes the
        // ApiException on without a prefix.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QList<UserPresence>>(
            QStringLiteral("Unexpected error fetching presences: "), e);
    }
}
