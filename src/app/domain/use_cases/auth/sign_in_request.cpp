/*
 * Holds the shared tail of the sign-in use cases: awaiting the request, translating its exceptions
 * and choosing between user and refusal.
 */
#include "domain/use_cases/auth/sign_in_request.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/use_cases/auth/auth_validation.h"

QCoro::Task<Result<User>> sendSignInRequest(std::function<QCoro::Task<AuthResult>()> request, QString action,
    std::function<Result<User>(const AuthResult &answer)> refused)
{
    using R = Result<User>;
    AuthResult answer;
    try {
        answer = co_await request();
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error during %1: ").arg(action) + errorTextForm(e)));
    }
    // Success needs a user as well. An answer marked successful without one goes to `refused`,
    // which must therefore cope with a missing error text.
    if (answer.isSuccess() && answer.user())
        co_return R::success(*answer.user());
    co_return refused(answer);
}

AuthException credentialsRefusal(const QString &text)
{
    // The server's wording is replaced and a fixed code attached, so callers can recognise the
    // case without parsing text.
    if (auth_validation::mentionsBadCredentials(text))
        return AuthException(QStringLiteral("Invalid email or password"), QStringLiteral("invalid_credentials"));
    return AuthException(text);
}
