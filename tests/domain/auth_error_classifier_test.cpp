/*
 * Checks the rules that decide whether an authentication error ends the session, which banner it
 * shows, and whether it counts as a passing connection problem. Server codes are matched exactly,
 * while words in the message can veto an invalidation, so the tests on code sets and on transient
 * words together explain the results expected of shouldInvalidateSession. The last test looks at
 * the exception objects themselves, because the classifier sees them through a base reference and
 * needs their concrete type and server code intact. The tests share no state and can run in any
 * order.
 */
#include "core/errors/plain_exception.h"
#include "core/network/network_exception.h"
#include "domain/errors/auth_exception.h"

#include <gtest/gtest.h>

TEST(AuthErrorClassifierTest, CodeSetsAreExactAndCaseSensitive)
{
    // These codes mean the session itself is gone. Each is also checked against the transport set,
    // so a code added to both sets by mistake would fail here.
    for (const char *code : {"SESSION_REVOKED", "ACCOUNT_DELETED", "TOKEN_INVALID", "INVALID_REFRESH_TOKEN",
                             "SESSION_EXPIRED"}) {
        EXPECT_TRUE(AuthErrorClassifier::isWipeCode(QString(code))) << code;
        EXPECT_FALSE(AuthErrorClassifier::isTransportCode(code)) << code;
    }
    // Codes for an unreachable or failing auth service say nothing about the session, so they must
    // stay out of the wipe set; otherwise an outage would sign users out.
    for (const char *code : {"AUTH_UPSTREAM_UNAVAILABLE", "AUTH_UPSTREAM_TIMEOUT", "AUTH_UPSTREAM_CANCELED",
                             "AUTH_UPSTREAM_ERROR"}) {
        EXPECT_TRUE(AuthErrorClassifier::isTransportCode(code)) << code;
        EXPECT_FALSE(AuthErrorClassifier::isWipeCode(QString(code))) << code;
    }
    EXPECT_FALSE(AuthErrorClassifier::isWipeCode(QString("session_revoked")));
    // A missing code is not a reason to wipe.
    EXPECT_FALSE(AuthErrorClassifier::isWipeCode(std::nullopt));
    EXPECT_FALSE(AuthErrorClassifier::isTransportCode("auth_upstream_error"));
}

TEST(AuthErrorClassifierTest, BannerTexts)
{
    // The five wipe codes have a banner, with TOKEN_INVALID and INVALID_REFRESH_TOKEN sharing one
    // text. A transport code, a lower-case spelling and a missing code give no banner at all
    // rather than a generic one.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {QString("ACCOUNT_DELETED"), QString("Этот аккаунт был удалён")},
        {QString("SESSION_REVOKED"), QString("Сессия завершена")},
        {QString("SESSION_EXPIRED"), QString("Срок сессии истёк, войдите снова")},
        {QString("TOKEN_INVALID"), QString("Войдите в аккаунт ещё раз")},
        {QString("INVALID_REFRESH_TOKEN"), QString("Войдите в аккаунт ещё раз")},
        {QString("AUTH_UPSTREAM_ERROR"), std::nullopt},
        {QString("session_revoked"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[code, banner] : cases)
        EXPECT_EQ(AuthErrorClassifier::bannerMessageForCode(code), banner) << code.value_or("<none>").toStdString();
}

TEST(AuthErrorClassifierTest, OnlyAWipeCodedAuthExceptionEndsTheSession)
{
    struct Case
    {
        const char *name;
        // Holds a clone behind the base pointer, so the temporary exception can go away while its
        // concrete type stays available to the classifier.
        ApiExceptionPtr error;
        bool invalidate;
    };
    // Two conditions must hold together: an AuthException with a wipe code, and a message without
    // transient words. SESSION_REVOKED with "Session revoked" invalidates, but the same code with
    // "socket closed" does not. "Timeout" with a capital letter also vetoes, so case is ignored
    // there. A network or unknown exception whose message merely reads SESSION_REVOKED has no
    // effect, because the code is not taken from the text.
    const std::vector<Case> cases{
        {"wipe code", AuthException::unauthorized("Session revoked", QString("SESSION_REVOKED")).clone(), true},
        {"wipe code, transient words", AuthException::unauthorized("socket closed", QString("SESSION_REVOKED")).clone(),
         false},
        {"wipe code, timeout word", AuthException::unauthorized("Timeout", QString("TOKEN_INVALID")).clone(), false},
        {"unknown code", AuthException::unauthorized("x", QString("SOMETHING")).clone(), false},
        {"lower-case code", AuthException::unauthorized("x", QString("unauthenticated")).clone(), false},
        {"no code", AuthException::unauthorized().clone(), false},
        {"network", NetworkException("SESSION_REVOKED").clone(), false},
        {"timeout", TimeoutException("x", std::chrono::seconds(1)).clone(), false},
        {"other kind", UnknownApiException("SESSION_REVOKED").clone(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthErrorClassifier::shouldInvalidateSession(*c.error), c.invalidate) << c.name;
}

TEST(AuthErrorClassifierTest, TransientWords)
{
    // The inputs are already lower-case; matching is by fragment, so "connection reset by peer"
    // counts although other words surround the telling part.
    for (const char *text : {"networkexception: x", "timeoutexception", "websocket disconnected",
                             "connection refused", "connection reset by peer", "network error", "no connection",
                             "request timeout", "socket hang up"})
        EXPECT_TRUE(AuthErrorClassifier::looksLikeTransientFailure(text)) << text;
    for (const char *text : {"session revoked", "invalid token", ""})
        EXPECT_FALSE(AuthErrorClassifier::looksLikeTransientFailure(text)) << text;
}

TEST(AuthErrorClassifierTest, TransientConnectionErrorsExcludeAuthRefusals)
{
    EXPECT_TRUE(AuthErrorClassifier::isTransientConnectionError(TimeoutException("slow", std::chrono::seconds(15))));
    EXPECT_TRUE(AuthErrorClassifier::isTransientConnectionError(NetworkException("Network connection failed")));
    // An error of unknown type with no sign of a refusal counts as transient; the refusals below
    // are the exceptions to that default.
    EXPECT_TRUE(AuthErrorClassifier::isTransientConnectionError(std::runtime_error("boom")));
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(AuthException::unauthorized()));
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(AuthException("x")));
    // A refusal is also recognised from the text, by a status number or a word, whatever the
    // exception type. "Unauthorized upgrade" therefore outweighs the NetworkException that carries
    // it.
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(std::runtime_error("HTTP 403")));
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(PlainException("Forbidden")));
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(NetworkException("Unauthorized upgrade")));
    // The same rule has to hold for an error passed as an exception_ptr.
    EXPECT_FALSE(AuthErrorClassifier::isTransientConnectionError(
        std::make_exception_ptr(std::runtime_error("server said 401"))));
}

TEST(AuthErrorClassifierTest, AuthExceptionForms)
{
    const AuthException unauthorized = AuthException::unauthorized();
    EXPECT_EQ(unauthorized.message(), "Unauthorized. Please login again.");
    // The HTTP status doubles as the general code here, while the server code stays empty, so
    // code() alone cannot tell whether the server sent one.
    EXPECT_EQ(unauthorized.code(), "401");
    EXPECT_EQ(unauthorized.statusCode(), 401);
    EXPECT_FALSE(unauthorized.serverCode());
    EXPECT_EQ(unauthorized.toString(), "AuthException: Unauthorized. Please login again. (code: 401)");

    const AuthException pending = AuthException::accountPendingDeletion("pending");
    // Here the server code fills code() as well, and no HTTP status is set.
    EXPECT_EQ(pending.code(), "ACCOUNT_PENDING_DELETION");
    EXPECT_EQ(pending.serverCode(), "ACCOUNT_PENDING_DELETION");
    EXPECT_FALSE(pending.statusCode());

    // The kind and server code survive a copy through the base type.
    const ApiExceptionPtr copy = AuthException::unauthorized("m", QString("SESSION_EXPIRED")).clone();
    const auto *auth = dynamic_cast<const AuthException *>(copy.get());
    // Stops the test before a null pointer is dereferenced if the clone lost its type.
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->serverCode(), "SESSION_EXPIRED");

    // The restore use case test expects this same text to reach the user unchanged.
    EXPECT_EQ(KeychainException().message(), "Не удалось сохранить токены доступа после восстановления");
    EXPECT_TRUE(KeychainException().toString().startsWith("KeychainException: "));
}
