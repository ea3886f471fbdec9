// Accounts and sessions of the local server, over a real socket, read back
// with the client's own parsers and rules.
#include "local_server_harness.h"

#include "domain/entities/auth_result.h"
#include "domain/errors/auth_exception.h"

namespace {

using namespace local_server_test;

// Starts a server before each test, so accounts, sessions and limits used up in one test do not
// reach the next. The tests speak to it in two ways: preLogin sends a request without a session,
// while a TestLink opened with an access token sends requests as a signed-in user.
class LocalServerAuthTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // A fresh account, signed in once; the payload of its sign-up reply.
    QJsonObject newAccount(const QString &name, const QString &password = QStringLiteral("long-enough-1"))
    {
        return registerAccount(name, name + QStringLiteral("@example.org"), password);
    }
};

TEST_F(LocalServerAuthTest, SignInRepliesAreWhatTheClientAccepts)
{
    struct Case
    {
        const char *name;
        // A function, not a finished reply, so the request is sent inside the loop, under the
        // trace that names its case.
        std::function<QJsonObject()> reply;
        const char *email;
        bool verified;
    };
    // The rows cover seeded accounts, whose address counts as verified, and a fresh one, whose
    // address does not. The last row sends the address with capitals and with spaces around it,
    // and expects the plain lower-case form back.
    const std::vector<Case> cases {
        { "sign-in of a demo account",
            [&] {
                return preLogin(QStringLiteral("auth.login"),
                    with(device(), { { "email", demo_seed::kAliceEmail }, { "password", demo_seed::kAlicePassword } }));
            },
            "alice@example.com", true },
        { "sign-up",
            [&] {
                return preLogin(QStringLiteral("auth.register"),
                    with(device(),
                        { { "username", "night_owl" }, { "email", "owl@example.org" },
                            { "password", "пароль из слов" } }));
            },
            "owl@example.org", false },
        { "e-mail matched without regard to case",
            [&] {
                return preLogin(QStringLiteral("auth.login"),
                    with(device(), { { "email", "  BORIS@Example.com " }, { "password", demo_seed::kBorisPassword } }));
            },
            "boris@example.com", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = c.reply();
        // A reply's type ends in ".response" when the request was accepted and in ".error" when it
        // was refused. The refusal test below checks the other ending.
        EXPECT_TRUE(typeOf(reply).endsWith(QStringLiteral(".response"))) << typeOf(reply).toStdString();
        const AuthResult result = AuthResult::fromJson(TestLink::payloadOf(reply));
        // Stops here on a refusal, because the lines below dereference the user and the access
        // token, which a failed result need not have.
        ASSERT_TRUE(result.isSuccess()) << result.error().value_or(QString()).toStdString();
        ASSERT_TRUE(result.user().has_value());
        EXPECT_EQ(result.user()->email(), QString::fromUtf8(c.email));
        EXPECT_EQ(result.user()->emailVerified(), c.verified);
        // The access token's lifetime in seconds, that is 15 minutes.
        EXPECT_EQ(result.expiresIn(), 900);
        EXPECT_FALSE(result.sessionId().value_or(QString()).isEmpty());
        // The access token opens a signed-in link.
        auto link = open(url(*result.accessToken()));
        EXPECT_TRUE(link->isOpen());
    }
    // Sign-up "mails" a code; nothing else secret reaches the console.
    EXPECT_EQ(codeFor(QStringLiteral("owl@example.org")).size(), 4);
    // Runs after all the cases, so the output of both the sign-ups and the sign-ins is searched,
    // on the console and in the log.
    for (const QString &line : console + log) {
        EXPECT_FALSE(line.contains(QStringLiteral("пароль из слов"))) << line.toStdString();
        EXPECT_FALSE(line.contains(demo_seed::kAlicePassword)) << line.toStdString();
    }
}

TEST_F(LocalServerAuthTest, RefusalsCarryTheCodesAndTextsTheClientMaps)
{
    // Opened before the table and kept for the whole test, since the cases that need a signed-in
    // user send their requests over this one link.
    auto aliceLink = alice();
    struct Case
    {
        const char *name;
        std::function<QJsonObject()> reply;
        QString error;
        QString errorCode; // empty: none expected
    };
    const auto login = [&](const QString &email, const QString &password) {
        return preLogin(QStringLiteral("auth.login"), with(device(), { { "email", email }, { "password", password } }));
    };
    const auto signUp = [&](const QString &username, const QString &email, const QString &password) {
        return preLogin(QStringLiteral("auth.register"),
            with(device(), { { "username", username }, { "email", email }, { "password", password } }));
    };
    // A wrong password, an unknown address and a member without a password all get the same text
    // and code. The third sends an empty password, which must not count as a match for an account
    // that has none. Each remaining row breaks one rule and keeps its other values acceptable, so
    // the text it gets can come from that rule alone.
    const std::vector<Case> cases {
        { "wrong password", [&] { return login(demo_seed::kAliceEmail, QStringLiteral("not-her-password")); },
            "invalid email or password", "INVALID_CREDENTIALS" },
        { "unknown address", [&] { return login(QStringLiteral("nobody@example.com"), QStringLiteral("whatever1")); },
            "invalid email or password", "INVALID_CREDENTIALS" },
        { "seeded member without a password", [&] { return login(QStringLiteral("dmitry@example.com"), QString()); },
            "invalid email or password", "INVALID_CREDENTIALS" },
        { "address taken",
            [&] { return signUp(QStringLiteral("alice2"), demo_seed::kAliceEmail, QStringLiteral("long-enough")); },
            "email already registered", {} },
        { "name taken",
            [&] {
                // The address is new and the password long enough, so only the name can be
                // refused. It is taken although it differs in case from the seeded one, so names
                // are compared without regard to case.
                return signUp(QStringLiteral("ALICE"), QStringLiteral("a2@example.org"), QStringLiteral("long-enough"));
            },
            "username already taken", {} },
        { "short password",
            [&] {
                // Seven characters, one short of the minimum, so this row fixes the exact limit.
                return signUp(QStringLiteral("shorty"), QStringLiteral("s@example.org"), QStringLiteral("1234567"));
            },
            "password must be at least 8 characters", {} },
        { "reset with a wrong code",
            [&] {
                // No reset code was asked for in this test, so no code can match. The text is the
                // same as for a code that has run out.
                return preLogin(QStringLiteral("auth.reset_password"),
                    { { "email", demo_seed::kAliceEmail }, { "pin_code", "0000" }, { "new_password", "long-enough" } });
            },
            "invalid or expired code", {} },
        { "profile before sign-in", [&] { return preLogin(QStringLiteral("user.me"), {}); }, "authentication required",
            {} },
        { "invitations before sign-in", [&] { return preLogin(QStringLiteral("space.pending_invitations"), {}); },
            "authentication required", {} },
        { "not the owner",
            [&] {
                return aliceLink->request(
                    QStringLiteral("space.update"), { { "space_id", demo_seed::kOrbitSpaceId }, { "name", "X" } });
            },
            "permission denied", {} },
        { "slug with capitals",
            [&] {
                return aliceLink->request(
                    QStringLiteral("space.update"), { { "space_id", demo_seed::kNorthSpaceId }, { "slug", "North" } });
            },
            "invalid slug format", {} },
        { "slug of another space",
            [&] {
                // The slug is well formed, unlike "North" in the row before, so the request passes
                // the format check and fails on the name being in use.
                return aliceLink->request(QStringLiteral("space.update"),
                    { { "space_id", demo_seed::kNorthSpaceId }, { "slug", "orbit_labs" } });
            },
            "slug already exists", {} },
        { "a member invited again",
            [&] {
                return aliceLink->request(QStringLiteral("space.invite"),
                    { { "space_id", demo_seed::kNorthSpaceId }, { "invitee_email", "boris@example.com" } });
            },
            "already member", {} },
        { "someone else's space",
            [&] {
                return aliceLink->request(
                    QStringLiteral("space.members"), { { "space_id", "s-missing" }, { "limit", 10 } });
            },
            "space not found", {} },
        { "an unknown request", [&] { return aliceLink->request(QStringLiteral("space.teleport"), {}); },
            "unknown request type: space.teleport", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = c.reply();
        EXPECT_TRUE(typeOf(reply).endsWith(QStringLiteral(".error"))) << typeOf(reply).toStdString();
        EXPECT_EQ(errorOf(reply), c.error);
        // Rows that give {} expect an empty code, so a code that appears where the client does not
        // look for one fails as well.
        EXPECT_EQ(errorCodeOf(reply), c.errorCode);
    }
}

TEST_F(LocalServerAuthTest, RefreshRotatesBothTokensAndRetiresTheOldOnes)
{
    const QJsonObject first = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
    const QString sessionId = first.value(QStringLiteral("session_id")).toString();

    // Uses up the first refresh token. The reply must carry a new pair of tokens for the same
    // session, so the session id stays while both tokens change.
    const QJsonObject rotated = refresh(first.value(QStringLiteral("refresh_token")).toString(), sessionId);
    const AuthResult renewed = AuthResult::fromRefreshJson(TestLink::payloadOf(rotated));
    ASSERT_TRUE(renewed.isSuccess()) << errorOf(rotated).toStdString();
    EXPECT_EQ(renewed.sessionId(), sessionId);
    EXPECT_NE(renewed.refreshToken(), first.value(QStringLiteral("refresh_token")).toString());
    EXPECT_NE(renewed.accessToken(), first.value(QStringLiteral("access_token")).toString());

    struct Case
    {
        const char *name;
        QString refreshToken;
        QString sessionId;
        QString errorCode; // empty: accepted
    };
    // The order of the rows matters. An accepted refresh replaces the token, so the row that
    // succeeds comes last. The row before it sends the same token with another session's id, and
    // the last row then shows that this refusal did not use the token up.
    const std::vector<Case> cases {
        { "the token it replaced", first.value(QStringLiteral("refresh_token")).toString(), sessionId,
            QStringLiteral("INVALID_REFRESH_TOKEN") },
        { "a token never issued", QStringLiteral("made-up"), QString(), QStringLiteral("INVALID_REFRESH_TOKEN") },
        { "the new token with another session's id", *renewed.refreshToken(), QStringLiteral("sess-other"),
            QStringLiteral("TOKEN_INVALID") },
        { "the new token", *renewed.refreshToken(), sessionId, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = refresh(c.refreshToken, c.sessionId);
        EXPECT_EQ(errorCodeOf(reply), c.errorCode);
        if (!c.errorCode.isEmpty()) {
            // All three refusals share this type, so the code alone tells a replaced or unknown
            // token from one sent with the wrong session.
            EXPECT_EQ(typeOf(reply), QStringLiteral("auth.refresh_token.error"));
            // A code the client ends the session on.
            EXPECT_TRUE(
                AuthErrorClassifier::shouldInvalidateSession(AuthException::unauthorized(errorOf(reply), c.errorCode)));
        }
    }

    // Only the newest access token still opens a link.
    auto stale = std::make_unique<TestLink>(url(first.value(QStringLiteral("access_token")).toString()));
    // The session has been refreshed twice by now, so this token is two generations old. The link
    // is refused while it is being opened, and the server logs it as a 401.
    EXPECT_FALSE(stale->waitOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("refused a link: 401 Unauthorized")));
}

// Every case begins with one account that has two sessions and ends the first of them in its own
// way. The test then tries the first session's refresh token and access token, checks which banner
// the client would show, and looks at whether the second session is still usable.
TEST_F(LocalServerAuthTest, AnEndedSessionIsRefusedWithItsOwnCodeAndBanner)
{
    struct Case
    {
        const char *name;
        // Ends the first session; the second one made the request where a device is needed.
        std::function<void(const QJsonObject &first, TestLink &second, const QString &email)> end;
        QString code;
        QString banner;
        // False where the action ends the whole account's sessions, not just the first one.
        bool secondSurvives;
    };
    const std::vector<Case> cases {
        { "revoked from the other device",
            [](const QJsonObject &first, TestLink &second, const QString &) {
                EXPECT_EQ(
                    second.call(QStringLiteral("auth.sessions.revoke"), { { "session_id", first.value("session_id") } })
                        .value(QStringLiteral("success")),
                    true);
            },
            QStringLiteral("SESSION_REVOKED"), QStringLiteral("Сессия завершена"), true },
        { "all other devices signed out",
            [](const QJsonObject &, TestLink &second, const QString &) {
                // The account has exactly two sessions, one from the sign-up and one from the
                // sign-in, so one is left to revoke besides the caller's.
                EXPECT_EQ(second.call(QStringLiteral("auth.sessions.revoke_all_except_current"))
                              .value(QStringLiteral("revoked_count")),
                    1);
            },
            QStringLiteral("SESSION_REVOKED"), QStringLiteral("Сессия завершена"), true },
        { "signed out",
            [this](const QJsonObject &first, TestLink &, const QString &) {
                // Signs out over a link of the first session itself, so that the second one takes
                // no part and must survive.
                auto link = signedIn(first);
                EXPECT_EQ(link->call(QStringLiteral("auth.logout"), { { "session_id", first.value("session_id") } })
                              .value(QStringLiteral("success")),
                    true);
            },
            QStringLiteral("SESSION_REVOKED"), QStringLiteral("Сессия завершена"), true },
        { "expired from the console",
            [this](const QJsonObject &, TestLink &, const QString &email) {
                // The command works on the account, not on one session, so it counts both and the
                // second does not survive either.
                EXPECT_EQ(command(QStringLiteral("expire ") + email),
                    QStringList { QStringLiteral("ended 2 session(s) of %1").arg(email) });
            },
            QStringLiteral("SESSION_EXPIRED"), QStringLiteral("Срок сессии истёк, войдите снова"), false },
        { "password reset",
            [this](const QJsonObject &, TestLink &, const QString &email) {
                // Asks for a reset code first. The sign-up has already sent this address a code of
                // another kind, so the label passed to codeFor picks the right one.
                preLogin(QStringLiteral("auth.forgot_password"), { { "email", email } });
                const QJsonObject reply = preLogin(QStringLiteral("auth.reset_password"),
                    { { "email", email }, { "pin_code", codeFor(email, QStringLiteral("reset code")) },
                        { "new_password", "brand-new-pass" } });
                EXPECT_EQ(TestLink::payloadOf(reply).value(QStringLiteral("success")), true)
                    << errorOf(reply).toStdString();
            },
            QStringLiteral("SESSION_REVOKED"), QStringLiteral("Сессия завершена"), false },
        { "account deleted",
            [](const QJsonObject &, TestLink &second, const QString &) {
                EXPECT_EQ(second.call(QStringLiteral("account.delete"), { { "password", "long-enough-1" } })
                              .value(QStringLiteral("success")),
                    true);
            },
            QStringLiteral("ACCOUNT_DELETED"), QStringLiteral("Этот аккаунт был удалён"), false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own account, ended_1, ended_2 and so on, since the cases leave
        // theirs with ended sessions, a new password or a deletion behind.
        const QString name = QStringLiteral("ended_%1").arg(++n);
        const QString email = name + QStringLiteral("@example.org");
        // The sign-up reply already holds a session, and this is the one that gets ended.
        const QJsonObject first = newAccount(name);
        const QJsonObject secondSession = signIn(email, QStringLiteral("long-enough-1"));
        auto second = signedIn(secondSession);
        // Several of the endings are requested over this link, so there is no point in going on
        // without it.
        ASSERT_TRUE(second->isOpen());

        c.end(first, *second, email);

        // This refresh token has not been used before, so the refusal comes from the ended session
        // and not from the token having been replaced.
        const QJsonObject reply = refresh(first.value(QStringLiteral("refresh_token")).toString(),
            first.value(QStringLiteral("session_id")).toString());
        EXPECT_EQ(errorCodeOf(reply), c.code);
        // Builds the exception from the reply's text and code, as the client's rules take an
        // exception. They must decide to end the session, and the banner is then chosen by the
        // code alone.
        const AuthException failure = AuthException::unauthorized(errorOf(reply), errorCodeOf(reply));
        EXPECT_TRUE(AuthErrorClassifier::shouldInvalidateSession(failure)) << errorOf(reply).toStdString();
        EXPECT_EQ(AuthErrorClassifier::bannerMessageForCode(errorCodeOf(reply)), c.banner);
        // Its access token no longer opens a link either.
        auto link = std::make_unique<TestLink>(url(first.value(QStringLiteral("access_token")).toString()));
        EXPECT_FALSE(link->waitOpen());

        const QJsonObject other = refresh(secondSession.value(QStringLiteral("refresh_token")).toString());
        // An empty code means the refresh was accepted, so the second session is still alive.
        EXPECT_EQ(errorCodeOf(other).isEmpty(), c.secondSurvives) << errorCodeOf(other).toStdString();
    }
}

// Two limits are filled one after the other, code mails for one account and failed sign-ins for
// another. The clock stands still meanwhile, so both windows end at the same moment and one
// advance can be used to check them both.
TEST_F(LocalServerAuthTest, TooManyRequestsAndAttemptsAreRefusedUntilTheWindowPasses)
{
    // Returns the error text, which is empty when the request was accepted.
    const auto forgot = [&] {
        return errorOf(preLogin(QStringLiteral("auth.forgot_password"), { { "email", demo_seed::kBorisEmail } }));
    };
    // Sends exactly as many as are allowed, so the next request is the first one over the limit.
    for (int i = 0; i < Backend::kCodeMailsPerWindow; ++i)
        EXPECT_EQ(forgot(), QString()) << "mail " << i;
    const QString limited = forgot();
    EXPECT_EQ(limited, QStringLiteral("too many requests, try again later"));
    // The client shows its own text for exactly this wording.
    EXPECT_TRUE(limited.toLower().contains(QStringLiteral("too many requests")));

    const auto login = [&](const QString &password) {
        return preLogin(QStringLiteral("auth.login"),
            with(device(), { { "email", demo_seed::kAliceEmail }, { "password", password } }));
    };
    for (int i = 0; i < Backend::kFailedSignInsPerWindow; ++i)
        EXPECT_EQ(errorCodeOf(login(QStringLiteral("wrong-%1").arg(i))), QStringLiteral("INVALID_CREDENTIALS"));
    // Locked: the right password does not get through either.
    const QJsonObject locked = login(demo_seed::kAlicePassword);
    EXPECT_EQ(errorOf(locked), QStringLiteral("too many attempts, try again later"));
    EXPECT_EQ(errorCodeOf(locked), QStringLiteral("TOO_MANY_ATTEMPTS"));

    // One millisecond before the window ends the limit still holds, and at its full length it is
    // lifted. The refused request in between must not start the window again, or the one sent a
    // millisecond later would fail too.
    clock.advance(Backend::kLimitWindowSec * 1000 - 1);
    EXPECT_EQ(forgot(), QStringLiteral("too many requests, try again later"));
    clock.advance(1);
    EXPECT_EQ(forgot(), QString());
    // The right password works again without any further step, so the lock on sign-in ends with
    // its window.
    EXPECT_TRUE(AuthResult::fromJson(TestLink::payloadOf(login(demo_seed::kAlicePassword))).isSuccess());
}

TEST_F(LocalServerAuthTest, CodesExpireAndAreBurntByWrongGuesses)
{
    const QJsonObject session = newAccount(QStringLiteral("coder"));
    const QString email = QStringLiteral("coder@example.org");
    auto link = signedIn(session);
    const QString userId = session.value(QStringLiteral("user_id")).toString();
    // Sends a code over the account's own link. The caller gets the whole reply, because some
    // calls below need its error and others its payload.
    const auto verify = [&](const QString &code) {
        return link->request(QStringLiteral("auth.verify_email"), { { "user_id", userId }, { "pin_code", code } });
    };
    const QString first = codeFor(email);
    // Picks a code that is sure to be wrong: 1111, or 2222 if the real code happens to be 1111.
    const QString wrong = first == QStringLiteral("1111") ? QStringLiteral("2222") : QStringLiteral("1111");
    // Starts at 1, so it makes one guess fewer than allowed. With a limit of 5 it would run four
    // times, and the fifth guess, on the line after the loop, is the one that burns the code and
    // gets the other text.
    for (int i = 1; i < Backend::kWrongCodesAllowed; ++i)
        EXPECT_EQ(errorOf(verify(wrong)), QStringLiteral("invalid or expired code"));
    EXPECT_EQ(errorOf(verify(wrong)), QStringLiteral("too many attempts, ask for a new code"));
    // The right code is refused now as well, with the text about attempts, so the count is checked
    // before the code is compared.
    EXPECT_EQ(errorOf(verify(first)), QStringLiteral("too many attempts, ask for a new code")) << "burnt";

    // A new code replaces it, and lives for 15 minutes.
    EXPECT_EQ(link->call(QStringLiteral("auth.resend_verification"), { { "user_id", userId } })
                  .value(QStringLiteral("success")),
        true);
    const QString second = codeFor(email);
    // Advances by exactly the lifetime, so a code is already out of date at that moment and not
    // just after it. The link opened before this jump goes on answering.
    clock.advance(Backend::kCodeLifetimeSec * 1000);
    EXPECT_EQ(errorOf(verify(second)), QStringLiteral("invalid or expired code"));
    link->call(QStringLiteral("auth.resend_verification"), { { "user_id", userId } });
    // A fresh code works although the first one was burnt and the second ran out, so neither the
    // count of wrong guesses nor the expiry carries over.
    const QJsonObject accepted = verify(codeFor(email));
    EXPECT_EQ(TestLink::payloadOf(accepted).value(QStringLiteral("success")), true) << errorOf(accepted).toStdString();
    // Reads the flag back from the server instead of relying on the reply to the verification.
    EXPECT_EQ(link->call(QStringLiteral("user.me")).value(QStringLiteral("email_verified")), true);
    // The code sent is the one just used, yet the reply speaks of the address and not of the code.
    EXPECT_EQ(errorOf(verify(codeFor(email))), QStringLiteral("email already verified"));
}

TEST_F(LocalServerAuthTest, DeletionWaitsOutTheRestoreWindow)
{
    // Thirty days of 15 s heartbeats would only slow the clock down.
    stop();
    // One heartbeat a day in milliseconds: 30 for the whole wait instead of 172,800 at 15 s each.
    // The server is stopped first and started again after this line, so that it runs with the new
    // interval.
    serverOptions.heartbeatIntervalMs = qint64(24) * 3600 * 1000;
    start();
    // Signs in after the restart, since a link to the stopped server would be of no use.
    auto owner = alice();
    struct Refusal
    {
        const char *name;
        QString password;
        QString code;
    };
    // Both reasons to refuse apply to the first row, as this account owns the blocking space in
    // either case. The answer names the password, so that is checked before the spaces.
    for (const Refusal &r : { Refusal { "wrong password", QStringLiteral("nope"), QStringLiteral("INVALID_PASSWORD") },
             Refusal { "owns spaces others use", demo_seed::kAlicePassword, QStringLiteral("OWNED_SPACES_BLOCK") } }) {
        SCOPED_TRACE(r.name);
        const QJsonObject reply = owner->call(QStringLiteral("account.delete"), { { "password", r.password } });
        // Here a refusal is an ordinary reply with success set to false and a code in its payload,
        // so it is read through call and not through errorOf.
        EXPECT_EQ(reply.value(QStringLiteral("success")), false);
        EXPECT_EQ(reply.value(QStringLiteral("error_code")).toString(), r.code);
    }
    // Asks a third time, now for the list of spaces. A refused deletion changes nothing, so it can
    // be repeated.
    const QJsonArray blocking
        = owner->call(QStringLiteral("account.delete"), { { "password", demo_seed::kAlicePassword } })
              .value(QStringLiteral("blocking_spaces"))
              .toArray();
    // Must stop the test on another size, as the lines below read the first element.
    ASSERT_EQ(blocking.size(), 1);
    EXPECT_EQ(blocking.at(0).toObject().value(QStringLiteral("space_id")).toString(), demo_seed::kNorthSpaceId);
    EXPECT_EQ(blocking.at(0).toObject().value(QStringLiteral("member_count")).toInt(), 8);

    // An account that owns only a space of its own can go.
    const QJsonObject session = newAccount(QStringLiteral("leaver"));
    const QString email = QStringLiteral("leaver@example.org");
    auto link = signedIn(session);
    // A space without other members does not stand in the way of the deletion. Its name is looked
    // for again at the end of the test.
    link->call(QStringLiteral("space.create"), { { "name", "Solo" }, { "description", "" } });
    // Read before the request. The server's clock moves only when the test advances it, so the
    // restore date can be compared exactly, without a margin.
    const QDateTime requestedAt = serverClock.now();
    const QJsonObject deleted = link->call(QStringLiteral("account.delete"), { { "password", "long-enough-1" } });
    EXPECT_EQ(deleted.value(QStringLiteral("success")), true);
    // The date comes as text with milliseconds, and parsing it without them would break the exact
    // comparison.
    EXPECT_EQ(QDateTime::fromString(deleted.value(QStringLiteral("restore_until")).toString(), Qt::ISODateWithMs),
        requestedAt.addDays(30));

    // The same sign-in is repeated through the rest of the test, and its answer shows which state
    // the account is in.
    const auto login = [&] {
        return preLogin(
            QStringLiteral("auth.login"), with(device(), { { "email", email }, { "password", "long-enough-1" } }));
    };
    // The password is right, so the code tells the client that the account can still be restored.
    EXPECT_EQ(errorCodeOf(login()), QStringLiteral("ACCOUNT_PENDING_DELETION"));
    // Restoring takes the same fields as a sign-in and answers like one, so the reply is read with
    // the same parser. The sign-in on the line after shows that the account is fully back.
    const QJsonObject restored = preLogin(
        QStringLiteral("account.restore"), with(device(), { { "email", email }, { "password", "long-enough-1" } }));
    EXPECT_TRUE(AuthResult::fromJson(TestLink::payloadOf(restored)).isSuccess()) << errorOf(restored).toStdString();
    EXPECT_TRUE(AuthResult::fromJson(TestLink::payloadOf(login())).isSuccess());

    // Deleted again and left for 30 days: gone, and the address is free.
    auto again = signedIn(TestLink::payloadOf(login()));
    // The second deletion starts a new window of 30 days from this moment.
    EXPECT_EQ(again->call(QStringLiteral("account.delete"), { { "password", "long-enough-1" } })
                  .value(QStringLiteral("success")),
        true);
    // The cast is needed: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold. Stopping
    // one millisecond short shows that the account can be restored up to the very end.
    clock.advance(qint64(30) * 24 * 3600 * 1000 - 1);
    EXPECT_EQ(errorCodeOf(login()), QStringLiteral("ACCOUNT_PENDING_DELETION"));
    clock.advance(1);
    // The same code as for an address that was never registered, so nothing is left of the account
    // at exactly 30 days.
    EXPECT_EQ(errorCodeOf(login()), QStringLiteral("INVALID_CREDENTIALS"));
    EXPECT_EQ(command(QStringLiteral("spaces")).filter(QStringLiteral("Solo")), QStringList()) << "its space went too";
    // Takes both the old name and the old address, so this fails if either of them is still held.
    // The password differs from the old one, which makes it clear that this is a new account.
    EXPECT_TRUE(AuthResult::fromJson(registerAccount(QStringLiteral("leaver"), email, QStringLiteral("other-pass-1")))
                    .isSuccess());
}

} // namespace
