/*
 * Passes the repository's activity summary on as a Result, with no input to check first.
 */
#include "domain/use_cases/spaces/load_space_activity_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

LoadSpaceActivityUseCase::LoadSpaceActivityUseCase(std::shared_ptr<SpaceActivityRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<SpaceActivitySummary>>> LoadSpaceActivityUseCase::execute()
{
    using R = Result<QList<SpaceActivitySummary>>;
    try {
        // Awaited inside the try: a failure in the repository's task surfaces here, where the
        // handlers below can turn it into a Result.
        co_return R::success(co_await _repository->getActivitySummary());
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QList<SpaceActivitySummary>>(
            QStringLiteral("Unexpected error loading space activity: "), e);
    }
}
