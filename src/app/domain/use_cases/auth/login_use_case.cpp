#include "domain/use_cases/auth/login_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/auth_validation.h"

LoginUseCase::LoginUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> LoginUseCase::execute(QString email, QString password, QString deviceName,
                                                QString userAgent)
{
    using R = Result<User>;
    if (email.isEmpty() || password.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email and password are required")));
    if (!email.contains(QLatin1Char('@')))
        co_return R::failure(ValidationException(QStringLiteral("Invalid email format")));
    if (password.size() <= 7)
        co_return R::failure(ValidationException(QStringLiteral("Password must be at least 8 characters")));

    AuthResult result;
    try {
        result = co_await _repository->login(email, password, deviceName, QStringLiteral("desktop"), userAgent);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(UnknownApiException(QStringLiteral("Unexpected error during login: ") + errorTextForm(e)));
    }

    if (result.isSuccess() && result.user())
        co_return R::success(*result.user());
    const QString text = result.error().value_or(QStringLiteral("Login failed"));
    if (result.errorCode() == QStringLiteral("ACCOUNT_PENDING_DELETION"))
        co_return R::failure(AuthException::accountPendingDeletion(text));
    if (auth_validation::mentionsBadCredentials(text))
        co_return R::failure(AuthException(QStringLiteral("Invalid email or password"), QStringLiteral("invalid_credentials")));
    co_return R::failure(AuthException(text));
}
