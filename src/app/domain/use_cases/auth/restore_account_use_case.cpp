/*
 * Sends the credentials of an account to be restored and returns its user once the server has
 * signed it in. The path matches login: local checks, a deferred request, then sendSignInRequest
 * to read the answer.
 */
#include "domain/use_cases/auth/restore_account_use_case.h"

#include "core/errors/api_exception.h"
#include "domain/use_cases/auth/sign_in_request.h"

RestoreAccountUseCase::RestoreAccountUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> RestoreAccountUseCase::execute(
    QString email, QString password, QString deviceName, QString userAgent)
{
    using R = Result<User>;
    // No minimum password length is applied here, unlike login; a short password goes to the
    // server.
    if (email.isEmpty() || password.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email and password are required")));
    if (!email.contains(QLatin1Char('@')))
        co_return R::failure(ValidationException(QStringLiteral("Invalid email format")));

    auto request = [repository = _repository, email, password, deviceName, userAgent] {
        return repository->restoreAccount(email, password, deviceName, QStringLiteral("desktop"), userAgent);
    };
    // Wording that points to bad credentials is replaced by the common message; other text is
    // kept.
    auto refused = [](const AuthResult &answer) {
        return R::failure(credentialsRefusal(answer.error().value_or(QStringLiteral("Account restore failed"))));
    };
    co_return co_await sendSignInRequest(std::move(request), QStringLiteral("account restore"), std::move(refused));
}
