/*
 * Checks both ids, then awaits the repository's read and turns value or exception into a Result.
 */
#include "domain/use_cases/users/get_user_public_profile_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

GetUserPublicProfileUseCase::GetUserPublicProfileUseCase(std::shared_ptr<UserRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> GetUserPublicProfileUseCase::execute(QString spaceId, QString userId)
{
    // Tested first, so two empty ids are reported as a missing space_id.
    if (spaceId.isEmpty())
        co_return Result<User>::failure(ValidationException(QStringLiteral("space_id is required")));
    if (userId.isEmpty())
        co_return Result<User>::failure(ValidationException(QStringLiteral("user_id is required")));
    try {
        // The ids are by-value parameters kept in the coroutine's frame, so they stay valid until
        // the awaited read ends.
        co_return Result<User>::success(co_await _repository->getUserPublicProfile(spaceId, userId));
    } catch (const ApiException &e) {
        co_return Result<User>::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<User>(QStringLiteral("Unexpected error fetching user profile: "), e);
    }
}
