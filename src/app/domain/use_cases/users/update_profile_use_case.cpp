/*
 * Validates the names and time zone with the static check, and only then moves them into the
 * repository's save, whose outcome comes back as a Result.
 */
#include "domain/use_cases/users/update_profile_use_case.h"

#include "core/errors/error_text.h"
#include "domain/entities/iana_timezones.h"

UpdateProfileUseCase::UpdateProfileUseCase(std::shared_ptr<UserRepository> repository)
    : _repository(std::move(repository))
{
}

std::optional<QString> UpdateProfileUseCase::check(
    const QString &firstName, const QString &lastName, const QString &timeZone)
{
    // Exactly 100 units pass and 101 are refused. An emoji outside the basic plane takes two
    // units, so 51 of them make 102 and are too long.
    if (firstName.size() > kMaxNameLength)
        return kFirstNameTooLong;
    if (lastName.size() > kMaxNameLength)
        return kLastNameTooLong;
    // An empty zone skips the lookup and is accepted.
    if (!timeZone.isEmpty() && !IanaTimezones::isValid(timeZone))
        return kInvalidTimezone;
    return std::nullopt;
}

QCoro::Task<Result<UpdateProfileResult>> UpdateProfileUseCase::execute(
    std::optional<QString> avatarFileId, QString firstName, QString lastName, QString timeZone)
{
    using R = Result<UpdateProfileResult>;
    if (const std::optional<QString> refusal = check(firstName, lastName, timeZone))
        co_return R::failure(ValidationException(*refusal));
    // This copy lives in the coroutine's frame and keeps the repository alive if the use case is
    // destroyed during the save.
    auto repository = _repository;
    try {
        QCoro::Task<UpdateProfileResult> saving = repository->updateProfile(
            std::move(avatarFileId), std::move(firstName), std::move(lastName), std::move(timeZone));
        const UpdateProfileResult result = co_await std::move(saving);
        co_return R::success(result);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error updating profile: ") + errorTextForm(e)));
    }
}
