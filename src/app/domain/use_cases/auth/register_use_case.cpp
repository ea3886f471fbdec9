/*
 * Validates the sign-up fields one by one, sends the registration and returns the new signed-in
 * user. The first failed check ends the call with its own message and no request is made.
 * HandleRegistrationFlowUseCase adds no rules and relays its arguments to RegisterUseCase.
 */
#include "domain/use_cases/auth/register_use_case.h"

#include "core/errors/api_exception.h"
#include "domain/use_cases/auth/auth_validation.h"
#include "domain/use_cases/auth/sign_in_request.h"

RegisterUseCase::RegisterUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<User>> RegisterUseCase::execute(
    QString username, QString email, QString password, QString deviceName, QString userAgent)
{
    using R = Result<User>;
    auto invalid = [](const char *text) { return R::failure(ValidationException(QString::fromUtf8(text))); };
    if (username.isEmpty())
        co_return invalid("Username is required");
    // Length is tested before the characters, so "a!" is told it is too short and not that '!' is
    // forbidden.
    if (username.size() < 3)
        co_return invalid("Username must be at least 3 characters");
    if (username.size() > 50)
        co_return invalid("Username must be less than 50 characters");
    if (!auth_validation::isUsernameFormat(username))
        co_return invalid("Username can only contain letters, numbers, and underscore");
    if (email.isEmpty())
        co_return invalid("Email is required");
    // Stricter than the login check, which only looks for an '@'.
    if (!auth_validation::isStrictEmail(email))
        co_return invalid("Invalid email format");
    if (password.isEmpty())
        co_return invalid("Password is required");
    if (password.size() <= 7)
        co_return invalid("Password must be at least 8 characters");

    // Copies the fields and the shared repository, so the request can be started from
    // sendSignInRequest without this object.
    auto request = [repository = _repository, username, email, password, deviceName, userAgent] {
        return repository->registerUser(username, email, password, deviceName, QStringLiteral("desktop"), userAgent);
    };
    // Refusals keep the server's text and share one error type; unlike login, they are not
    // searched for wrong credentials. The default text serves an answer without an error.
    auto refused = [](const AuthResult &answer) {
        return R::failure(UnknownApiException(answer.error().value_or(QStringLiteral("Registration failed"))));
    };
    co_return co_await sendSignInRequest(std::move(request), QStringLiteral("registration"), std::move(refused));
}

HandleRegistrationFlowUseCase::HandleRegistrationFlowUseCase(std::shared_ptr<RegisterUseCase> registerUseCase)
    : _registerUseCase(std::move(registerUseCase))
{
}

QCoro::Task<Result<User>> HandleRegistrationFlowUseCase::execute(
    QString username, QString email, QString password, QString deviceName, QString userAgent)
{
    // The pointer is dereferenced unchecked, so the constructor must be given a non-null use case.
    co_return co_await _registerUseCase->execute(username, email, password, deviceName, userAgent);
}
