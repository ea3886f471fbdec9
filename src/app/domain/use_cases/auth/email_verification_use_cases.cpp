/*
 * Runs the three e-mail steps of an account: confirming a PIN, sending the verification again and
 * changing the address. Each checks its input first, in a fixed order, so the first problem found
 * is the one reported and the repository is not called. The repository is then awaited inside a
 * try block that turns standard exceptions into failures.
 */
#include "domain/use_cases/auth/email_verification_use_cases.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/use_cases/auth/auth_validation.h"

VerifyEmailUseCase::VerifyEmailUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

// The strings are taken by value because a coroutine can outlive the caller's arguments while it
// is suspended.
QCoro::Task<Result<bool>> VerifyEmailUseCase::execute(QString userId, QString pinCode)
{
    using R = Result<bool>;
    if (userId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("User ID is required")));
    if (pinCode.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("PIN code is required")));
    // Comes after the empty check, so a blank PIN gets its own message; "12a4" and "12345" both
    // stop here.
    if (!auth_validation::isFourDigitPin(pinCode))
        co_return R::failure(ValidationException(QStringLiteral("PIN code must be 4 digits")));
    bool verified = false;
    try {
        verified = co_await _repository->verifyEmail(userId, pinCode);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during email verification: ") + errorTextForm(e)));
    }
    // A plain false from the repository is a refusal, not an exception, and becomes a failure
    // here. A success therefore always holds true.
    if (!verified)
        co_return R::failure(ValidationException(QStringLiteral("Invalid PIN code or email already verified")));
    co_return R::success(true);
}

ResendVerificationUseCase::ResendVerificationUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> ResendVerificationUseCase::execute(QString userId)
{
    using R = Result<bool>;
    if (userId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("User ID is required")));
    bool sent = false;
    try {
        sent = co_await _repository->resendVerification(userId);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during resend verification: ") + errorTextForm(e)));
    }
    // As with the PIN, false turns into a failure, so callers need only test the Result.
    if (!sent)
        co_return R::failure(ValidationException(QStringLiteral("Failed to resend verification email")));
    co_return R::success(true);
}

UpdateEmailUseCase::UpdateEmailUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QString>> UpdateEmailUseCase::execute(QString userId, QString newEmail)
{
    using R = Result<QString>;
    if (userId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("User ID is required")));
    if (newEmail.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email is required")));
    // Looser than auth_validation::isStrictEmail(): both characters must occur somewhere, in any
    // order, so "a.b@c" passes and goes on to the repository.
    if (!newEmail.contains(QLatin1Char('@')) || !newEmail.contains(QLatin1Char('.')))
        co_return R::failure(ValidationException(QStringLiteral("Invalid email format")));
    try {
        co_return R::success(co_await _repository->updateEmail(userId, newEmail));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during email update: ") + errorTextForm(e)));
    }
}
