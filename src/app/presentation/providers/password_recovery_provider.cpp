/*
 * Runs the two recovery requests as coroutines that keep no state of their own: the strings travel
 * in by value, are moved on to the use case, and its result goes back unchanged.
 */
#include "presentation/providers/password_recovery_provider.h"

#include "domain/use_cases/auth/password_recovery_use_cases.h"

PasswordRecoveryProvider::PasswordRecoveryProvider(std::shared_ptr<ForgotPasswordUseCase> forgotPassword,
    std::shared_ptr<ResetPasswordUseCase> resetPassword, QObject *parent)
    : QObject(parent)
    , _forgotPassword(std::move(forgotPassword))
    , _resetPassword(std::move(resetPassword))
{
}

PasswordRecoveryProvider::~PasswordRecoveryProvider() = default;

QCoro::Task<Result<bool>> PasswordRecoveryProvider::requestCode(QString email)
{
    // The request may outlive the page and this holder with it.
    const std::shared_ptr<ForgotPasswordUseCase> useCase = _forgotPassword;
    Result<bool> result = co_await useCase->execute(std::move(email));
    co_return result;
}

QCoro::Task<Result<bool>> PasswordRecoveryProvider::resetPassword(QString email, QString code, QString newPassword)
{
    // The coroutine's own reference keeps the use case alive until the reply is in. No member is
    // read after the await, so no check for a destroyed holder is needed.
    const std::shared_ptr<ResetPasswordUseCase> useCase = _resetPassword;
    Result<bool> result = co_await useCase->execute(std::move(email), std::move(code), std::move(newPassword));
    co_return result;
}

#include "moc_password_recovery_provider.cpp"
