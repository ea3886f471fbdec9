/*
 * Checks how RefreshTokenUseCase turns a refresh attempt into a success or a typed error.
 * execute() first needs a stored refresh token, then asks the repository, and a failed answer goes
 * through mapRefreshFailure. The type and server code chosen there matter because
 * AuthErrorClassifier decides from them whether the session ends. The table test calls the mapping
 * directly, and the last test follows one failure from the repository to its banner text.
 */
#include "fake_auth_repository.h"
#include "qstring_printer.h"
#include "task_probe.h"

#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/refresh_token_use_case.h"

#include <gtest/gtest.h>

namespace {
// A repository holding a refresh token, so the use case gets to ask for a refresh.
std::shared_ptr<FakeAuthRepository> signedInRepository()
{
    auto repo = std::make_shared<FakeAuthRepository>();
    // Set explicitly, so these tests do not depend on the default value in the double.
    repo->refreshToken = QString("stored-refresh");
    return repo;
}
} // namespace

TEST(AuthRefreshTokenUseCaseTest, WithoutAStoredRefreshTokenFailsAtOnce)
{
    // An absent token and a present but null string are different optionals, yet both must count
    // as having no token.
    for (const std::optional<QString> &stored : {std::optional<QString>(), std::optional<QString>(QString())}) {
        auto repo = std::make_shared<FakeAuthRepository>();
        repo->refreshToken = stored;
        const auto result = runNow(RefreshTokenUseCase(repo).execute("dev", "ua"));
        ASSERT_TRUE(result.isFailure());
        const auto *auth = dynamic_cast<const AuthException *>(result.errorPtr().get());
        ASSERT_TRUE(auth);
        EXPECT_EQ(auth->message(), "No refresh token available. Please login again.");
        EXPECT_EQ(auth->statusCode(), 401);
        // No server code is set, since the refusal is decided locally and the server was not
        // asked.
        EXPECT_FALSE(auth->serverCode());
        // Looks for the one request name, because reading the stored token also leaves an entry in
        // calls.
        EXPECT_FALSE(repo->calls.contains("refreshTokens"));
    }
}

TEST(AuthRefreshTokenUseCaseTest, SuccessCarriesTheResultAndSendsDesktop)
{
    auto repo = signedInRepository();
    repo->refreshResult = AuthResult::refreshSuccess("a2", 600, "r2");
    const auto result = runNow(RefreshTokenUseCase(repo).execute("dev", "ua"));
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.data()->expiresIn(), 600);
    // The caller passes only the device name and user agent; the use case puts "desktop" between
    // them.
    EXPECT_EQ(repo->lastArgs, (QStringList{"dev", "desktop", "ua"}));
}

TEST(AuthRefreshTokenUseCaseTest, RaisedErrors)
{
    auto repo = signedInRepository();
    repo->requestThrows = std::make_exception_ptr(std::runtime_error("keychain locked"));
    const auto result = runNow(RefreshTokenUseCase(repo).execute("dev", "ua"));
    EXPECT_EQ(result.error().className(), "UnknownApiException");
    EXPECT_EQ(result.error().message(), "Token refresh error: keychain locked");
}

TEST(AuthRefreshTokenUseCaseTest, MapsFailedRefreshesToTypedErrors)
{
    // text and code are what the failed refresh reported; the other fields are the expected
    // outcome. serverCode is compared only when the error turns out to be an AuthException.
    struct Case
    {
        std::optional<QString> text, code;
        QString kind, message;
        std::optional<QString> serverCode;
        bool invalidates;
    };
    // A given code leads to an AuthException that carries it, even an unknown one such as
    // WEIRD_CODE. Without a code the text decides: "CODE = Permission_Denied: no" yields the
    // server code permission_denied, so case and spaces around the equals sign do not matter,
    // while code=internal is not an auth refusal. AUTH_UPSTREAM_TIMEOUT gives a TimeoutException
    // although NetworkException appears earlier in the same text, so the timeout signs must win
    // over the network ones.
    const std::vector<Case> cases{
        {QString("Session revoked"), QString("SESSION_REVOKED"), "AuthException", "Session revoked",
         QString("SESSION_REVOKED"), true},
        {QString("odd"), QString("WEIRD_CODE"), "AuthException", "odd", QString("WEIRD_CODE"), false},
        {QString("  padded  "), QString("TOKEN_INVALID"), "AuthException", "padded", QString("TOKEN_INVALID"), true},
        {std::nullopt, std::nullopt, "UnknownApiException", "Token refresh failed", std::nullopt, false},
        {QString("Token refresh failed: No refresh token available"), std::nullopt, "AuthException",
         "Token refresh failed: No refresh token available", std::nullopt, false},
        {QString("code=unauthenticated: who are you"), std::nullopt, "AuthException",
         "code=unauthenticated: who are you", QString("unauthenticated"), false},
        {QString("CODE = Permission_Denied: no"), std::nullopt, "AuthException", "CODE = Permission_Denied: no",
         QString("permission_denied"), false},
        {QString("code=internal: boom"), std::nullopt, "UnknownApiException", "code=internal: boom", std::nullopt,
         false},
        {QString("Token refresh failed after 3 attempts: NetworkException: Auth-service unavailable: "
                 "AUTH_UPSTREAM_TIMEOUT (slow)"),
         std::nullopt, "TimeoutException",
         "Token refresh failed after 3 attempts: NetworkException: Auth-service unavailable: AUTH_UPSTREAM_TIMEOUT "
         "(slow)",
         std::nullopt, false},
        {QString("Token refresh failed after 3 attempts: NetworkException: Connection lost"), std::nullopt,
         "NetworkException", "Token refresh failed after 3 attempts: NetworkException: Connection lost", std::nullopt,
         false},
        {QString("Bad Gateway"), std::nullopt, "NetworkException", "Bad Gateway", std::nullopt, false},
        {QString("Gateway Timeout"), std::nullopt, "TimeoutException", "Gateway Timeout", std::nullopt, false},
        {QString("Token expired"), std::nullopt, "AuthException", "Token expired", std::nullopt, false},
        {QString("Session not found"), std::nullopt, "AuthException", "Session not found", std::nullopt, false},
        {QString("something else"), std::nullopt, "UnknownApiException", "something else", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const ApiExceptionPtr error = RefreshTokenUseCase::mapRefreshFailure(c.text, c.code);
        EXPECT_EQ(error->className(), c.kind);
        // The message keeps the original wording apart from outer spaces: "  padded  " becomes
        // "padded".
        EXPECT_EQ(error->message(), c.message);
        if (const auto *auth = dynamic_cast<const AuthException *>(error.get())) {
            EXPECT_EQ(auth->serverCode(), c.serverCode);
            // The status is 401 even for permission_denied, so it cannot be used to tell refusals
            // apart.
            EXPECT_EQ(auth->statusCode(), 401);
        }
        // Ties the mapping to its consequence. Only the rows with SESSION_REVOKED and
        // TOKEN_INVALID invalidate; the extracted "unauthenticated" gives an AuthException too,
        // but is not a wipe code, so the session stays.
        EXPECT_EQ(AuthErrorClassifier::shouldInvalidateSession(*error), c.invalidates);
    }
    const auto timeout = RefreshTokenUseCase::mapRefreshFailure(QString("timeout"), std::nullopt);
    // The text carries no duration, so the mapping supplies 30 seconds. The reference cast throws
    // if the type is wrong, which fails the test.
    EXPECT_EQ(dynamic_cast<const TimeoutException &>(*timeout).timeout(), std::chrono::seconds(30));
}

TEST(AuthRefreshTokenUseCaseTest, FailedRefreshResultBecomesTheMappedFailure)
{
    auto repo = signedInRepository();
    // The message must be free of transient words, or the wipe code would not end the session.
    repo->refreshResult = AuthResult::failure("Session revoked", QString("SESSION_REVOKED"));
    const auto result = runNow(RefreshTokenUseCase(repo).execute("dev", "ua"));
    ASSERT_TRUE(result.isFailure());
    EXPECT_TRUE(AuthErrorClassifier::shouldInvalidateSession(result.error()));
    // The banner is looked up by server code, so this also proves that the code survived the way
    // through execute().
    EXPECT_EQ(AuthErrorClassifier::bannerMessageForCode(
                  dynamic_cast<const AuthException &>(result.error()).serverCode()),
              "Сессия завершена");
}
