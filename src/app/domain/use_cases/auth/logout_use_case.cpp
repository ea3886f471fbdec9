/*
 * Signs out through the repository and, when that throws, wipes the session again and checks what
 * is left. The outcome then depends on the refresh token alone.
 */
#include "domain/use_cases/auth/logout_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

LogoutUseCase::LogoutUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QString LogoutUseCase::sessionSurvivedMessage()
{
    return QStringLiteral("Sign-out could not remove the stored session");
}

QCoro::Task<VoidResult> LogoutUseCase::execute()
{
    // Keeps the first error beyond its handler, because C++ does not allow co_await inside a catch
    // block and the recovery below has to await.
    std::exception_ptr failure;
    try {
        co_await _repository->logout();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return VoidResult::success(Unit{});
    consolePrint(lcDomain(), QStringLiteral("LogoutUseCase: sign-out failed: ") + errorTextForm(failure));

    // One more wipe: a store that failed once may answer now.
    try {
        co_await _repository->clearSession();
    } catch (const std::exception &e) {
        consolePrint(lcDomain(), QStringLiteral("LogoutUseCase: second wipe failed: ") + errorTextForm(e));
    }
    // Starts as false so that a read that throws counts as a token still stored.
    bool refreshTokenGone = false;
    try {
        const auto refreshToken = co_await _repository->getRefreshToken();
        refreshTokenGone = !refreshToken || refreshToken->isEmpty();
    } catch (const std::exception &e) {
        consolePrint(lcDomain(), QStringLiteral("LogoutUseCase: cannot confirm the wipe: ") + errorTextForm(e));
    }
    // The other keys are harmless without a refresh token.
    if (refreshTokenGone)
        co_return VoidResult::success(Unit{});
    // Reports the error of the first attempt; those of the second wipe and of the check are only
    // logged.
    co_return VoidResult::failure(UnknownApiException(sessionSurvivedMessage(), errorTextForm(failure)));
}
