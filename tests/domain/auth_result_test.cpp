/*
 * Checks how AuthResult is built from sign-in and refresh replies, when it counts as a success,
 * and how it compares and prints. The two parsers differ: a sign-in reply must bring a session id
 * and readable user data, while a refresh reply needs just the two tokens. They also treat error
 * codes differently when a token is missing. Payloads are made by changing one valid reply, so a
 * failing case points at the field that was changed.
 */
#include "domain/entities/auth_result.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace {
QJsonObject validSignIn()
{
    // Both tokens contain SECRET, which the text form test searches for, and the lifetime of 600
    // differs from the default of 900, so a default cannot pass for a parsed value.
    return QJsonObject{
        {"access_token", "acc-SECRET"}, {"refresh_token", "ref-SECRET"}, {"expires_in", 600},
        {"session_id", "s-1"},          {"user_id", "u-1"},              {"username", "alice"},
        {"email", "a@example.com"},     {"email_verified", true},
    };
}

QJsonObject with(QJsonObject json, const QString &key, const QJsonValue &value)
{
    // The object is taken by value, so calls can be nested without changing the base reply. An
    // undefined value removes the key, which is a different case from inserting an empty string.
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    return json;
}
} // namespace

TEST(AuthResultTest, ParsesSignInRepliesInTheFixedOrder)
{
    struct Case
    {
        const char *name;
        QJsonObject payload;
        bool success;
        QString error;
        std::optional<QString> errorCode;
    };
    const QJsonValue drop(QJsonValue::Undefined);
    // A non-empty error beats valid tokens, and its error_code is kept. An empty error is ignored.
    // Once parsing gets past that check, a failure carries no code: an empty session_id with
    // error_code X reports the missing session and drops X. Absent and empty access tokens give
    // the same message.
    const std::vector<Case> cases{
        {"valid", validSignIn(), true, {}, {}},
        {"empty error is ignored", with(validSignIn(), "error", ""), true, {}, {}},
        {"error wins over tokens", with(with(validSignIn(), "error", "Bad password"), "error_code", "X_CODE"), false,
         "Bad password", QString("X_CODE")},
        {"no access token", with(validSignIn(), "access_token", drop), false, "No access token received from server",
         {}},
        {"empty access token", with(validSignIn(), "access_token", ""), false, "No access token received from server",
         {}},
        {"no refresh token", with(validSignIn(), "refresh_token", drop), false,
         "No refresh token received from server", {}},
        {"no session id", with(validSignIn(), "session_id", drop), false, "No session_id received from server", {}},
        {"later failures carry no code",
         with(with(validSignIn(), "session_id", ""), "error_code", "X"), false, "No session_id received from server",
         {}},
        {"bad user field", with(validSignIn(), "username", 42), false, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AuthResult result = AuthResult::fromJson(c.payload);
        EXPECT_EQ(result.isSuccess(), c.success);
        // Success rows have no error to compare, and the row with a bad user field leaves its text
        // empty because only the prefix is fixed; that prefix is checked after the loop.
        if (!c.success && !c.error.isEmpty()) {
            EXPECT_EQ(result.error(), c.error);
        }
        EXPECT_EQ(result.errorCode(), c.errorCode);
    }
    const AuthResult badUser = AuthResult::fromJson(with(validSignIn(), "username", 42));
    EXPECT_TRUE(badUser.error()->startsWith("Failed to parse user data: "));
}

TEST(AuthResultTest, SignInDefaultsLifetimeAndUserName)
{
    const AuthResult result =
        AuthResult::fromJson(with(with(validSignIn(), "expires_in", QJsonValue::Undefined), "username", QJsonValue::Undefined));
    ASSERT_TRUE(result.isSuccess());
    // 900 seconds is assumed when the reply names no lifetime. A missing user name is filled in
    // too, while a name of the wrong type, such as 42, is a failure.
    EXPECT_EQ(result.expiresIn(), 900);
    EXPECT_EQ(result.user()->username(), "Unknown");
    EXPECT_EQ(result.user()->userId(), "u-1");
    EXPECT_EQ(result.sessionId(), "s-1");
    EXPECT_EQ(result.refreshToken(), "ref-SECRET");
}

TEST(AuthResultTest, ParsesRefreshReplies)
{
    const QJsonObject ok{{"access_token", "a2"}, {"refresh_token", "r2"}};
    const AuthResult noSession = AuthResult::fromRefreshJson(ok);
    EXPECT_TRUE(noSession.isSuccess());
    EXPECT_EQ(noSession.expiresIn(), 900);
    // A refresh may leave out the session id and still succeed; callers must be ready for an empty
    // value.
    EXPECT_FALSE(noSession.sessionId());
    EXPECT_FALSE(noSession.user());

    // Unlike a sign-in reply, the code survives a missing-token failure.
    const AuthResult missing = AuthResult::fromRefreshJson(QJsonObject{{"refresh_token", "r2"}, {"error_code", "C"}});
    EXPECT_EQ(missing.error(), "No access token received from server");
    EXPECT_EQ(missing.errorCode(), "C");
    const AuthResult noRefresh = AuthResult::fromRefreshJson(QJsonObject{{"access_token", "a2"}, {"error_code", "C"}});
    EXPECT_EQ(noRefresh.error(), "No refresh token received from server");
    EXPECT_EQ(noRefresh.errorCode(), "C");
}

TEST(AuthResultTest, SuccessNeedsANonEmptyAccessToken)
{
    EXPECT_TRUE(AuthResult::refreshSuccess("a", 60, "r").isSuccess());
    // Success depends on the token and not on the factory used, so refreshSuccess with an empty
    // token is still not a success.
    EXPECT_FALSE(AuthResult::refreshSuccess("", 60, "r").isSuccess());
    EXPECT_FALSE(AuthResult::failure("x").isSuccess());
}

TEST(AuthResultTest, TextFormNeverShowsTokens)
{
    const AuthResult result = AuthResult::fromJson(validSignIn());
    const QString text = result.toString();
    // Only the presence of the access token is printed, and the refresh token is not mentioned,
    // which keeps this text usable in logs. Absent values appear as null.
    EXPECT_EQ(text, "AuthResult(success: true, user: alice, hasAccessToken: true, sessionId: s-1, error: null)");
    EXPECT_FALSE(text.contains("SECRET"));
    EXPECT_EQ(AuthResult::failure("nope", QString("C")).toString(),
              "AuthResult(success: false, user: null, hasAccessToken: false, sessionId: null, error: nope)");
}

TEST(AuthResultTest, EqualityIgnoresTheErrorCode)
{
    // Two equal results may still carry different codes, so a test that cares about the code must
    // compare errorCode() itself.
    EXPECT_EQ(AuthResult::failure("x", QString("A")), AuthResult::failure("x", QString("B")));
    EXPECT_FALSE(AuthResult::failure("x") == AuthResult::failure("y"));
    // Lifetime and session id do take part: 60 against 61 seconds is enough to differ.
    EXPECT_FALSE(AuthResult::refreshSuccess("a", 60, "r") == AuthResult::refreshSuccess("a", 61, "r"));
    EXPECT_FALSE(AuthResult::refreshSuccess("a", 60, "r", QString("s")) == AuthResult::refreshSuccess("a", 60, "r"));
}
