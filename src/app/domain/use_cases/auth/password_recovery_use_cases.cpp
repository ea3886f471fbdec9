/*
 * Runs the two halves of password recovery: asking for a PIN by email, then setting a new password
 * with that PIN. Both check their input first, return a ValidationException for the first problem
 * found, and only then call the repository. Exceptions derived from std::exception come back as
 * failed results.
 */
#include "domain/use_cases/auth/password_recovery_use_cases.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/use_cases/auth/auth_validation.h"

namespace {
// Returns the message to show, or nullopt when the address passes. The test is loose: one '@'
// anywhere is enough, so "a@" passes and "a.b" does not.
std::optional<QString> checkEmail(const QString &email)
{
    if (email.isEmpty())
        return QStringLiteral("Email обязателен");
    if (!email.contains(QLatin1Char('@')))
        return QStringLiteral("Введите корректный адрес email");
    return std::nullopt;
}
} // namespace

ForgotPasswordUseCase::ForgotPasswordUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> ForgotPasswordUseCase::execute(QString email)
{
    using R = Result<bool>;
    if (const auto problem = checkEmail(email))
        co_return R::failure(ValidationException(*problem));
    try {
        co_return R::success(co_await _repository->forgotPassword(email));
    } catch (const ApiException &e) {
        // An ApiException keeps its type for the caller; the handler below wraps other errors in
        // UnknownApiException.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(UnknownApiException(QStringLiteral("Unexpected error: ") + errorTextForm(e)));
    }
}

ResetPasswordUseCase::ResetPasswordUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> ResetPasswordUseCase::execute(QString email, QString pinCode, QString newPassword)
{
    using R = Result<bool>;
    if (const auto problem = checkEmail(email))
        co_return R::failure(ValidationException(*problem));
    // Emptiness is tested before the format so that a missing PIN gets its own message.
    if (pinCode.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("PIN-код обязателен")));
    if (!auth_validation::isFourDigitPin(pinCode))
        co_return R::failure(ValidationException(QStringLiteral("PIN-код должен содержать 4 цифры")));
    if (newPassword.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Новый пароль обязателен")));
    if (newPassword.size() <= 7)
        co_return R::failure(ValidationException(QStringLiteral("Пароль должен содержать не менее 8 символов")));
    bool reset = false;
    try {
        reset = co_await _repository->resetPassword(email, pinCode, newPassword);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(UnknownApiException(QStringLiteral("Unexpected error: ") + errorTextForm(e)));
    }
    // A reply of false carries no exception, so it is turned into a failure here. A successful
    // result therefore holds true, unlike in ForgotPasswordUseCase, which passes false on as a
    // success.
    if (!reset)
        co_return R::failure(UnknownApiException(QStringLiteral("Не удалось сбросить пароль")));
    co_return R::success(true);
}
