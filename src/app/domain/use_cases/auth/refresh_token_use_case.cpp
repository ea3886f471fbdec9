/*
 * Exchanges the stored refresh token for new tokens and sorts a refused exchange into typed
 * errors. execute first makes sure a token is stored, then calls the repository, and hands an
 * unsuccessful answer to mapRefreshFailure. That method trusts the server's code first and falls
 * back on the wording of the message.
 */
#include "domain/use_cases/auth/refresh_token_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"

#include <QRegularExpression>

namespace {
// Compares case-sensitively, so both the text and the words must already be in lower case.
bool containsAny(const QString &lower, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}
} // namespace

RefreshTokenUseCase::RefreshTokenUseCase(std::shared_ptr<AuthRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<AuthResult>> RefreshTokenUseCase::execute(QString deviceName, QString userAgent)
{
    using R = Result<AuthResult>;
    AuthResult result;
    try {
        const auto refreshToken = co_await _repository->getRefreshToken();
        // Without a token there is nothing to exchange, so the caller gets an unauthorized error
        // and no refresh request is made.
        if (!refreshToken || refreshToken->isEmpty())
            co_return R::failure(AuthException::unauthorized(QStringLiteral("No refresh token available. Please login again.")));
        result = co_await _repository->refreshTokens(deviceName, QStringLiteral("desktop"), userAgent);
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return R::failure(UnknownApiException(QStringLiteral("Token refresh error: ") + errorTextForm(e)));
    }
    if (result.isSuccess())
        co_return R::success(result);
    co_return R::failure(mapRefreshFailure(result.error(), result.errorCode()));
}

// The tests run from the most to the least specific and the first match wins, so changing their
// order changes the error type.
ApiExceptionPtr RefreshTokenUseCase::mapRefreshFailure(const std::optional<QString> &errorText,
                                                       const std::optional<QString> &errorCode)
{
    // A missing, empty or blank text gets the default message, so the error has something to say.
    QString message = errorText ? errorText->trimmed() : QString();
    if (message.isEmpty())
        message = QStringLiteral("Token refresh failed");
    const QString lower = message.toLower();

    // Any non-empty code counts as an ended session, whatever the message says.
    if (errorCode && !errorCode->isEmpty())
        return AuthException::unauthorized(message, *errorCode).clone();
    if (lower.contains(QLatin1String("no refresh token")))
        return AuthException::unauthorized(message).clone();

    // Finds a status code written inside the text. It is matched against the lower-case copy:
    // "code = Unauthenticated desc = x" captures "unauthenticated", which gives an unauthorized
    // error. Another code, as in "code = Unavailable desc = connection refused", falls through to
    // the word lists and ends as a NetworkException.
    static const QRegularExpression codePattern(QStringLiteral(R"(code\s*=\s*([a-z0-9_.-]+))"));
    if (const auto match = codePattern.match(lower); match.hasMatch()) {
        const QString code = match.captured(1);
        if (code == QLatin1String("unauthenticated") || code == QLatin1String("not_found")
            || code == QLatin1String("failed_precondition") || code == QLatin1String("permission_denied"))
            return AuthException::unauthorized(message, code).clone();
    }
    if (containsAny(lower, {"timeoutexception", "timeout"}))
        return TimeoutException(message, std::chrono::seconds(30)).clone();
    // Tested before the session words, so "connection reset, token expired" is a NetworkException
    // and does not end the session.
    if (containsAny(lower, {"networkexception", "websocket disconnected", "network error", "no connection",
                            "connection refused", "connection reset", "service unavailable",
                            "temporarily unavailable", "internal server error", "bad gateway", "gateway timeout",
                            "socket"}))
        return NetworkException(message).clone();
    if (containsAny(lower, {"unauthorized", "invalid refresh token", "invalid token", "session revoked",
                            "session expired", "session not found", "token expired"}))
        return AuthException::unauthorized(message).clone();
    // Unrecognised wording is not taken as proof that the session ended.
    return UnknownApiException(message).clone();
}
