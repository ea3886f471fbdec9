#include "domain/use_cases/auth/restore_account_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/auth_validation.h"

RestoreAccountUseCase::RestoreAccountUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> RestoreAccountUseCase::execute(QString email, QString password, QString deviceName,
                                                         QString userAgent)
{
    using R = Result<User>;
    if (email.isEmpty() || password.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email and password are required")));
    if (!email.contains(QLatin1Char('@')))
        co_return R::failure(ValidationException(QStringLiteral("Invalid email format")));

    AuthResult result;
    try {
        result = co_await _repository->restoreAccount(email, password, deviceName, QStringLiteral("desktop"),
                                                      userAgent);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during account restore: ") + errorTextForm(e)));
    }
    if (result.isSuccess() && result.user())
        co_return R::success(*result.user());
    const QString text = result.error().value_or(QStringLiteral("Account restore failed"));
    if (auth_validation::mentionsBadCredentials(text))
        co_return R::failure(AuthException(QStringLiteral("Invalid email or password"), QStringLiteral("invalid_credentials")));
    co_return R::failure(AuthException(text));
}
