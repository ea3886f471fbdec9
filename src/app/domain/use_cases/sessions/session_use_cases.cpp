/*
 * Lists the user's sessions, revokes one, or revokes all but the current one. The classes share no
 * state beyond the repository each is given, and their execute methods follow one pattern: await
 * the repository inside a try block and wrap the value or the exception in a Result.
 */
#include "domain/use_cases/sessions/session_use_cases.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"

ListSessionsUseCase::ListSessionsUseCase(std::shared_ptr<SessionRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<Session>>> ListSessionsUseCase::execute()
{
    using R = Result<QList<Session>>;
    try {
        co_return R::success(co_await _repository->listSessions());
    } catch (const ApiException &e) {
        // Must stay before the std::exception handler, since the first handler that matches wins
        // and the general one replaces the error with an UnknownApiException.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error loading sessions: ") + errorTextForm(e)));
    }
}

RevokeSessionUseCase::RevokeSessionUseCase(std::shared_ptr<SessionRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> RevokeSessionUseCase::execute(QString sessionId)
{
    using R = Result<bool>;
    if (sessionId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Session ID is required")));
    try {
        // The bool is the repository's own answer, so a successful Result can still hold false;
        // callers need to look at both.
        co_return R::success(co_await _repository->revokeSession(sessionId));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        // The prefix differs per operation, which lets the final message tell which of them
        // failed.
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error revoking session: ") + errorTextForm(e)));
    }
}

RevokeAllSessionsUseCase::RevokeAllSessionsUseCase(std::shared_ptr<SessionRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<int>> RevokeAllSessionsUseCase::execute()
{
    using R = Result<int>;
    try {
        // The current session is spared by the repository call itself; nothing here picks it out.
        co_return R::success(co_await _repository->revokeAllExceptCurrent());
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(
            UnknownApiException(QStringLiteral("Unexpected error revoking all sessions: ") + errorTextForm(e)));
    }
}
