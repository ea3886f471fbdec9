/*
 * Checks the query's space id and limit, then awaits the repository and turns an exception from it
 * into a failed Result.
 */
#include "domain/use_cases/spaces/get_space_members_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

GetSpaceMembersUseCase::GetSpaceMembersUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<SpaceMember>>> GetSpaceMembersUseCase::execute(SpaceMembersQuery query)
{
    using R = Result<QList<SpaceMember>>;
    if (query.spaceId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("space_id is required")));
    // Limits from 1 to 500 pass, both ends included; 0 and 501 are refused before the repository
    // is asked.
    if (query.limit < 1)
        co_return R::failure(ValidationException(QStringLiteral("limit must be greater than 0")));
    if (query.limit > 500)
        co_return R::failure(ValidationException(QStringLiteral("limit cannot exceed 500")));
    // The await stays inside the try because an exception from the repository's task is rethrown
    // at that point.
    try {
        co_return R::success(co_await _repository->getSpaceMembers(std::move(query)));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QList<SpaceMember>>(
            QStringLiteral("Unexpected error getting space members: "), e);
    }
}
