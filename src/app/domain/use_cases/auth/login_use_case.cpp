/*
 * Checks the login fields locally, sends them through the repository and turns the answer into a
 * signed-in user or a typed error. Input that fails a check returns before a request is made.
 * sendSignInRequest awaits the request and calls the refusal handler when the answer brings no
 * user.
 */
#include "domain/use_cases/auth/login_use_case.h"

#include "core/errors/api_exception.h"
#include "domain/use_cases/auth/sign_in_request.h"

LoginUseCase::LoginUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> LoginUseCase::execute(QString email, QString password, QString deviceName, QString userAgent)
{
    using R = Result<User>;
    if (email.isEmpty() || password.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email and password are required")));
    if (!email.contains(QLatin1Char('@')))
        co_return R::failure(ValidationException(QStringLiteral("Invalid email format")));
    if (password.size() <= 7)
        co_return R::failure(ValidationException(QStringLiteral("Password must be at least 8 characters")));

    // The closure owns copies of the fields and a share of the repository, so it does not depend
    // on this object.
    auto request = [repository = _repository, email, password, deviceName, userAgent] {
        return repository->login(email, password, deviceName, QStringLiteral("desktop"), userAgent);
    };
    auto refused = [](const AuthResult &answer) {
        const QString text = answer.error().value_or(QStringLiteral("Login failed"));
        // The code is tested before the wording, so a pending deletion is not reported as wrong
        // credentials.
        if (answer.errorCode() == QStringLiteral("ACCOUNT_PENDING_DELETION"))
            return R::failure(AuthException::accountPendingDeletion(text));
        return R::failure(credentialsRefusal(text));
    };
    co_return co_await sendSignInRequest(std::move(request), QStringLiteral("login"), std::move(refused));
}
