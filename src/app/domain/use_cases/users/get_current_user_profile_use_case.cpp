/*
 * Awaits the repository's profile read and turns its outcome, value or exception, into a Result.
 */
#include "domain/use_cases/users/get_current_user_profile_use_case.h"

#include "core/errors/error_text.h"

GetCurrentUserProfileUseCase::GetCurrentUserProfileUseCase(std::shared_ptr<UserRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> GetCurrentUserProfileUseCase::execute()
{
    try {
        co_return Result<User>::success(co_await _repository->getCurrentUserProfile());
    } catch (const ApiException &e) {
        // Caught ahead of the general handler so that it is passed on as it is, without the prefix
        // added below.
        co_return Result<User>::failure(e);
    } catch (const std::exception &e) {
        co_return Result<User>::failure(
            UnknownApiException(QStringLiteral("Unexpected error fetching profile: ") + errorTextForm(e)));
    }
}
