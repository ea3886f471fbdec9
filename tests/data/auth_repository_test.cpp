/*
 * Drives the auth repository through a scripted fake client, an in-memory storage and a virtual
 * clock, so the network is never touched and a 45-second timeout costs no real time. Tests script
 * replies by request type, run a repository task, and then look at the order of client calls, the
 * payloads sent and the keys left in storage. The repository is built on first use from the
 * fixture's current client, so table-driven tests can swap the client between cases. Tasks that
 * finish at once go through runNow; those that may wait are started with startTask and completed
 * by moving the clock.
 */
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "session_storage_keys.h"
#include "task_probe.h"

#include "core/errors/plain_exception.h"
#include "core/network/network_exception.h"
#include "data/repositories/auth_repository_impl.h"
#include "domain/errors/auth_exception.h"
#include "domain/use_cases/auth/logout_use_case.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {
using ClientReply = FakeWebSocketClient::Reply;

// The tokens carry the text SECRET so that the log test can look for one word. The three sign-in
// requests share this shape, so register and restore are answered with it too.
QJsonObject loginPayload()
{
    return QJsonObject{{"access_token", "ACCESS-SECRET"}, {"refresh_token", "REFRESH-SECRET"}, {"expires_in", 600},
                       {"session_id", "s-1"},             {"user_id", "u-1"},                  {"username", "ann"},
                       {"email", "ann@x.io"},             {"email_verified", false}};
}

// The answer's type is the request's type plus a suffix: "auth.login" is answered by a frame of
// type "auth.login.response".
ClientReply reply(const QString &type, QJsonObject payload, qint64 delayMs = 0)
{
    return FakeWebSocketClient::frame(type + ".response", payload, delayMs);
}

class AuthRepositoryTest : public ::testing::Test
{
public:
    AuthRepositoryTest() { config.wsUrl = "ws://server.test/ws"; }

    // Built on first use and then kept, so a test can change the config or the client beforehand.
    // A client replaced later has no effect until _repo is reset.
    AuthRepositoryImpl &repo()
    {
        if (!_repo) {
            auto refresher = std::make_shared<AuthTokenRefresher>(client, store, ApiLogger(LogLevel::debug), config);
            _repo = std::make_shared<AuthRepositoryImpl>(client, ApiLogger(LogLevel::debug), config, store, refresher);
        }
        return *_repo;
    }
    // The use cases take shared ownership, so they need the pointer and not the reference. Calling
    // repo() first makes sure there is one.
    std::shared_ptr<AuthRepositoryImpl> repoPtr()
    {
        repo();
        return _repo;
    }
    // The repository and its refresher hold on to the client they were built with, so the
    // repository is dropped as well and the next repo() call wires up the new one. Storage and
    // token store are kept, so what they contain carries over to the next case.
    void freshClient()
    {
        client = std::make_shared<FakeWebSocketClient>();
        _repo.reset();
    }
    // Goes through a real login so that storage and the in-memory access token are filled the way
    // the repository fills them. The records are then cleared, so a test's checks on calls,
    // requests and removals see only what happens after the sign-in.
    void signedIn()
    {
        client->reply("auth.login", reply("auth.login", loginPayload()));
        ASSERT_TRUE(runNow(repo().login("ann@x.io", "PASSWORD-SECRET", "pc", "desktop", "ua")).isSuccess());
        client->calls.clear();
        client->requests.clear();
        storage->removeOrder.clear();
    }

    ScopedVirtualClock time;
    std::shared_ptr<FakeWebSocketClient> client = std::make_shared<FakeWebSocketClient>();
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    // Shares the storage object with the fixture, so tests can read what the store saved, or make
    // a single key fail, directly on storage.
    std::shared_ptr<AuthTokenStore> store = std::make_shared<AuthTokenStore>(storage);
    ApiConfig config;

private:
    std::shared_ptr<AuthRepositoryImpl> _repo;
};
} // namespace

TEST_F(AuthRepositoryTest, LoginSendsTheRequestSavesTheSessionAndClosesThePreLoginLink)
{
    client->reply("auth.login", reply("auth.login", loginPayload()));
    const AuthResult result = runNow(repo().login("ann@x.io", "pw-12345", "my-pc", "mobile", "agent/1"));
    ASSERT_TRUE(result.isSuccess());
    // The exact list matters: the anonymous link is opened for this one request and closed after
    // it, and nothing else touches the client.
    EXPECT_EQ(client->calls, (QStringList{"connectForAuth", "send:auth.login", "disconnect"}));
    const auto *request = client->lastRequest("auth.login");
    // The caller passed "mobile" but "desktop" is sent: the device type argument does not reach
    // the server.
    EXPECT_EQ(*request->payload, (QJsonObject{{"email", "ann@x.io"}, {"password", "pw-12345"},
                                              {"device_name", "my-pc"}, {"device_type", "desktop"},
                                              {"user_agent", "agent/1"}}));
    EXPECT_EQ(request->timeout, std::chrono::seconds(45));
    EXPECT_EQ(runNow(repo().getAccessToken()), "ACCESS-SECRET");
    // The whole write list is compared, so each session key has to be written once and in the
    // order given by sessionStorageKeys().
    EXPECT_EQ(storage->writeOrder, sessionStorageKeys());
    EXPECT_EQ(runNow(repo().getCurrentUser())->username(), "ann");
}

TEST_F(AuthRepositoryTest, SignInFamilyPayloads)
{
    client->reply("auth.register", reply("auth.register", loginPayload()));
    client->reply("account.restore", reply("account.restore", loginPayload()));
    // The device type "x" is again replaced by "desktop", here and in the restore request below.
    ASSERT_TRUE(runNow(repo().registerUser("ann_1", "ann@x.io", "pw-12345", "pc", "x", "ua")).isSuccess());
    EXPECT_EQ(*client->lastRequest("auth.register")->payload,
              (QJsonObject{{"username", "ann_1"}, {"email", "ann@x.io"}, {"password", "pw-12345"},
                           {"device_name", "pc"}, {"device_type", "desktop"}, {"user_agent", "ua"}}));
    ASSERT_TRUE(runNow(repo().restoreAccount("ann@x.io", "pw", "pc", "x", "ua")).isSuccess());
    EXPECT_EQ(*client->lastRequest("account.restore")->payload,
              (QJsonObject{{"email", "ann@x.io"}, {"password", "pw"}, {"device_name", "pc"},
                           {"device_type", "desktop"}, {"user_agent", "ua"}}));
    // One disconnect for each of the two sign-ins: neither leaves its link open for the next.
    EXPECT_EQ(client->calls.count("disconnect"), 2);
}

TEST_F(AuthRepositoryTest, ARefusedSignInIsReturnedUnchangedAndStoresNothing)
{
    client->reply("auth.login",
                  reply("auth.login", QJsonObject{{"error", "Invalid password"}, {"error_code", "BAD_CREDS"}}));
    const AuthResult result = runNow(repo().login("ann@x.io", "pw-12345", "pc", "desktop", "ua"));
    // The two compare equal although the expected value was built without an error code, so the
    // code needs a check of its own.
    EXPECT_EQ(result, AuthResult::failure("Invalid password"));
    EXPECT_EQ(result.errorCode(), "BAD_CREDS");
    EXPECT_TRUE(storage->values.isEmpty());
    EXPECT_EQ(client->calls.last(), "disconnect");
}

// Failures reach the caller in two ways. A missing connection or a missing reply is thrown, so it
// can be told apart from a refusal; an API error or a storage error becomes a failed result with a
// message. In each case the link is closed and no session is left.
TEST_F(AuthRepositoryTest, SignInFailuresByKind)
{
    enum class Kind { login, registration, restore };
    enum class Outcome { throwsNetwork, throwsTimeout, failedResult };
    struct Case
    {
        const char *name;
        Kind kind;
        // Takes the fixture as an argument because the table is built before freshClient() runs:
        // the client to script is the one that exists when the case starts, not the one present
        // now.
        std::function<void(AuthRepositoryTest &)> script;
        Outcome outcome;
        // Read only for failedResult; the cases that throw are checked by exception type and leave
        // it empty.
        QString error;
    };
    const auto typeOf = [](Kind kind) {
        return kind == Kind::login ? QString("auth.login")
                                   : kind == Kind::registration ? QString("auth.register") : QString("account.restore");
    };
    const std::vector<Case> cases {
        { "login, no server", Kind::login,
            [](AuthRepositoryTest &t) {
                t.client->connectForAuthError = std::make_exception_ptr(NetworkException("Network connection failed"));
            },
            Outcome::throwsNetwork, "" },
        { "restore, no reply", Kind::restore,
            [](AuthRepositoryTest &t) { t.client->reply("account.restore", FakeWebSocketClient::silence()); },
            Outcome::throwsTimeout, "" },
        { "login, API error", Kind::login,
            [](AuthRepositoryTest &t) {
                t.client->reply("auth.login", FakeWebSocketClient::failure(ValidationException("bad request")));
            },
            Outcome::failedResult, "bad request" },
        { "login, storage fails", Kind::login,
            [](AuthRepositoryTest &t) {
                t.client->reply("auth.login", reply("auth.login", loginPayload()));
                // The reply is good and only the saving breaks, at a different key in each of the
                // three storage cases. Keys that were already written must be removed again, which
                // the check at the end of the loop demands.
                t.storage->failOnWrite.insert("username");
            },
            Outcome::failedResult, "Login failed: storage write failed" },
        { "registration, storage fails", Kind::registration,
            [](AuthRepositoryTest &t) {
                t.client->reply("auth.register", reply("auth.register", loginPayload()));
                t.storage->failOnWrite.insert("token_expiry");
            },
            Outcome::failedResult, "Registration failed: storage write failed" },
        { "restore, storage fails", Kind::restore,
            [](AuthRepositoryTest &t) {
                t.client->reply("account.restore", reply("account.restore", loginPayload()));
                // Restore reports a fixed text saying that the access tokens could not be saved,
                // while login and registration append the storage error to their own prefix.
                t.storage->failOnWrite.insert("email");
            },
            Outcome::failedResult, "Не удалось сохранить токены доступа после восстановления" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        // Storage outlives freshClient(), so leftover values and write failures are cleared by
        // hand; otherwise the "username" failure of one case would also break the next.
        storage->values.clear();
        storage->failOnWrite.clear();
        c.script(*this);
        QCoro::Task<AuthResult> task = c.kind == Kind::login
            ? repo().login("ann@x.io", "pw-12345", "pc", "desktop", "ua")
            : c.kind == Kind::registration ? repo().registerUser("ann_1", "ann@x.io", "pw-12345", "pc", "desktop", "ua")
                                           : repo().restoreAccount("ann@x.io", "pw", "pc", "desktop", "ua");
        // Started and not run to the end, because the silent case stays pending until its timeout.
        // The advance of 45000 ms matches the 45-second request timeout exactly.
        auto probe = startTask(std::move(task));
        time.clock.advance(45000);
        ASSERT_TRUE(probe.done());
        // Holds even when connectForAuth itself threw: the link is closed whether or not it came
        // up.
        EXPECT_EQ(client->calls.last(), "disconnect");
        switch (c.outcome) {
        case Outcome::throwsNetwork:
            EXPECT_THROW(std::rethrow_exception(probe.error()), NetworkException);
            break;
        case Outcome::throwsTimeout:
            EXPECT_THROW(std::rethrow_exception(probe.error()), TimeoutException);
            EXPECT_EQ(client->lastRequest(typeOf(c.kind))->timeout, std::chrono::seconds(45));
            break;
        case Outcome::failedResult:
            ASSERT_FALSE(probe.error());
            EXPECT_FALSE(probe.result().isSuccess());
            EXPECT_EQ(probe.result().error(), c.error);
            // Only a refusal sent by the server carries a code. These failures have none, so a
            // caller has just the message to go by.
            EXPECT_FALSE(probe.result().errorCode());
            break;
        }
        // A sign-in that did not complete leaves no session behind.
        EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
        EXPECT_FALSE(store->accessTokenNow());
    }
}

// Recovery runs without a session and opens its own link, but closes it with disconnectAuth where
// the sign-in requests use disconnect.
TEST_F(AuthRepositoryTest, PasswordRecovery)
{
    client->reply("auth.forgot_password", reply("auth.forgot_password", {{"success", true}}));
    EXPECT_TRUE(runNow(repo().forgotPassword("ann@x.io")));
    EXPECT_EQ(client->calls, (QStringList{"connectForAuth", "send:auth.forgot_password", "disconnectAuth"}));

    client->reply("auth.reset_password", reply("auth.reset_password", {}));
    // An empty payload has no success flag, and that counts as false and not as an error.
    EXPECT_FALSE(runNow(repo().resetPassword("ann@x.io", "1234", "new-password")));
    EXPECT_EQ(*client->lastRequest("auth.reset_password")->payload,
              (QJsonObject{{"email", "ann@x.io"}, {"pin_code", "1234"}, {"new_password", "new-password"}}));

    // No payload at all: false, and the link is still closed.
    ClientReply bare;
    bare.frame = QJsonObject{{"type", "auth.forgot_password.response"}};
    client->reply("auth.forgot_password", bare);
    client->calls.clear();
    EXPECT_FALSE(runNow(repo().forgotPassword("ann@x.io")));
    EXPECT_EQ(client->calls.last(), "disconnectAuth");

    struct Case
    {
        QString error;
        QString kind;
    };
    for (const Case &c : {Case{"Too Many requests, slow down", "RateLimitException"},
                          Case{"No such user", "UnknownApiException"}}) {
        // The error text wins over "success": true in the same payload, so the call throws. The
        // text also picks the exception: "Too Many requests" in mixed case gives the rate limit
        // type, and other wording falls back to the unknown one.
        client->reply("auth.forgot_password", reply("auth.forgot_password", {{"error", c.error}, {"success", true}}));
        client->calls.clear();
        try {
            runNow(repo().forgotPassword("ann@x.io"));
            ADD_FAILURE() << "no error";
        } catch (const ApiException &e) {
            // The catch takes the base class, so the class name is compared to pin down the exact
            // type.
            EXPECT_EQ(e.className(), c.kind);
            EXPECT_EQ(e.message(), c.error);
        }
        EXPECT_EQ(client->calls.last(), "disconnectAuth");
    }
}

// Each way a verification can go wrong comes back as false: a negative answer, an error answer, a
// timeout and a link that does not come up. Password recovery differs in that an error answer is
// thrown there.
TEST_F(AuthRepositoryTest, EmailVerificationNeverThrows)
{
    signedIn();
    // The sign-in closed its link: the request waits for the supervisor's
    // signed-in link and never opens one of its own.
    int waits = 0;
    // Stands in for the supervisor: it marks the client as connected and answers true, which lets
    // the pending request go out. The counter shows that the repository asked for the link once.
    repo().setLinkWaiter([this, &waits]() -> QCoro::Task<bool> {
        ++waits;
        client->connected = true;
        co_return true;
    });
    client->reply("auth.verify_email", reply("auth.verify_email", {{"success", false}}));
    EXPECT_FALSE(runNow(repo().verifyEmail("u-1", "1234")));
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(client->calls.contains("connect"));
    EXPECT_EQ(client->calls.first(), "send:auth.verify_email");

    client->reply("auth.verify_email", reply("auth.verify_email", {{"success", true}}));
    EXPECT_TRUE(runNow(repo().verifyEmail("u-1", "1234")));
    // A confirmed verification is written back to storage, as the string "true".
    EXPECT_EQ(storage->values.value("email_verified"), "true");

    client->reply("auth.resend_verification", reply("auth.resend_verification", {{"error", "later"}}));
    EXPECT_FALSE(runNow(repo().resendVerification("u-1")));

    client->reply("auth.verify_email", FakeWebSocketClient::silence());
    // The link is still up from the waiter above, so the request is sent and then runs into its
    // 45-second timeout, which is turned into false.
    auto probe = startTask(repo().verifyEmail("u-1", "1234"));
    time.clock.advance(45000);
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(probe.result());

    // The supervisor's link does not come up: the request fails, nothing connects.
    client->connected = false;
    // The flag has to be dropped first, since a client that counts as connected would be used
    // without asking the waiter. Empty calls then mean that nothing was opened and nothing was
    // sent.
    client->calls.clear();
    repo().setLinkWaiter([]() -> QCoro::Task<bool> { co_return false; });
    EXPECT_FALSE(runNow(repo().verifyEmail("u-1", "1234")));
    EXPECT_TRUE(client->calls.isEmpty());

    // Without a session: no connect at all.
    runNow(repo().clearSession());
    client->connected = false;
    client->calls.clear();
    EXPECT_FALSE(runNow(repo().resendVerification("u-1")));
    EXPECT_TRUE(client->calls.isEmpty());
}

TEST_F(AuthRepositoryTest, EmailUpdate)
{
    signedIn();
    client->connected = true;
    client->reply("auth.update_email", reply("auth.update_email", {{"success", true}, {"email", "new@x.io"}}));
    // The address returned and stored is the one in the server's answer, and it is stored as not
    // yet verified.
    EXPECT_EQ(runNow(repo().updateEmail("u-1", "new@x.io")), "new@x.io");
    EXPECT_EQ(storage->values.value("email"), "new@x.io");
    EXPECT_EQ(storage->values.value("email_verified"), "false");
    EXPECT_EQ(*client->lastRequest("auth.update_email")->payload,
              (QJsonObject{{"user_id", "u-1"}, {"new_email", "new@x.io"}}));

    // A success without an email is rejected as invalid, because there would be no address to
    // store. An error answer passes its own text on. Both arrive as PlainException, whose text
    // form starts with "Exception: ".
    for (const auto &[payload, message] :
         std::vector<std::pair<QJsonObject, QString>>{{{{"success", true}}, "Invalid response from server"},
                                                      {{{"error", "Email taken"}}, "Email taken"}}) {
        client->reply("auth.update_email", reply("auth.update_email", payload));
        try {
            runNow(repo().updateEmail("u-1", "other@x.io"));
            ADD_FAILURE() << "no error";
        } catch (const PlainException &e) {
            EXPECT_EQ(e.toString(), "Exception: " + message);
        }
    }
    // Neither failed update touched storage: the address is still the one from the first,
    // successful call.
    EXPECT_EQ(storage->values.value("email"), "new@x.io");
}

TEST_F(AuthRepositoryTest, AccountDeletionKeepsTheLinkUp)
{
    signedIn();
    client->connected = true;
    client->reply("account.delete",
                  reply("account.delete", {{"success", false},
                                           {"error_code", "OWNED_SPACES_BLOCK"},
                                           {"blocking_spaces", QJsonArray{QJsonObject{{"space_id", "s"}}}}}));
    // A refusal because of owned spaces is an ordinary result that carries the blocking list, so
    // the caller can show it. It is not thrown.
    const AccountDeleteResult result = runNow(repo().deleteAccount("pw", "ua"));
    EXPECT_TRUE(result.isOwnedSpacesBlock());
    EXPECT_EQ(result.blockingSpaces().size(), 1);
    // Comparing the whole list rules out a disconnect as well as a connect: the user may still be
    // signed in after a refused deletion.
    EXPECT_EQ(client->calls, QStringList{"send:account.delete"});
    EXPECT_TRUE(client->connected);

    // "yes" is a string and not a boolean, so the answer is treated as malformed and thrown
    // instead of being read as success or refusal.
    client->reply("account.delete", reply("account.delete", {{"success", "yes"}}));
    EXPECT_THROW(runNow(repo().deleteAccount("pw", "ua")), PlainException);
}

// Telling the server is optional and wiping the local session is not. The request goes out only
// with a live link and a stored session id, and the wait for its answer is capped at 5 seconds;
// the wipe follows in all four cases.
TEST_F(AuthRepositoryTest, LogoutTellsTheServerOnlyOverALinkThatIsUp)
{
    struct Case
    {
        const char *name;
        bool linkUp;
        bool hasSessionId;
        bool serverSilent;
        // Virtual time the sign-out may take, checked exactly: 5000 for the silent server and 0
        // for the others.
        qint64 takesMs;
        bool sends;
    };
    const std::vector<Case> cases{
        {"link up", true, true, false, 0, true},
        {"link up, server silent: bounded wait", true, true, true, 5000, true},
        {"link down: no connect just to log out", false, true, false, 0, false},
        {"no session id", true, false, false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshClient();
        signedIn();
        // Set after signedIn(), so that the login cannot disturb the link state the case asks for.
        client->connected = c.linkUp;
        if (!c.hasSessionId)
            storage->values.remove("session_id");
        if (c.serverSilent)
            client->reply("auth.logout", FakeWebSocketClient::silence());
        const qint64 start = time.clock.elapsedMs();
        auto probe = startTask(repo().logout());
        // Runs the task as far as it gets without time passing. The silent case must still be
        // pending here, which proves that it really waits for the answer.
        time.clock.settle();
        if (c.takesMs > 0) {
            EXPECT_FALSE(probe.done());
            time.clock.advance(c.takesMs);
        }
        ASSERT_TRUE(probe.done());
        EXPECT_FALSE(probe.error());
        EXPECT_EQ(time.clock.elapsedMs() - start, c.takesMs);
        EXPECT_EQ(client->sendCount("auth.logout"), c.sends ? 1 : 0);
        if (c.sends) {
            EXPECT_EQ(*client->lastRequest("auth.logout")->payload, (QJsonObject{{"session_id", "s-1"}}));
            EXPECT_EQ(client->lastRequest("auth.logout")->timeout, std::chrono::seconds(5));
        }
        EXPECT_FALSE(client->calls.contains("connect"));
        EXPECT_FALSE(client->calls.contains("connectForAuth"));
        // The client is told to disconnect even when the link was already down.
        EXPECT_EQ(client->calls.last(), "disconnect");
        EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
        EXPECT_FALSE(store->accessTokenNow());
    }
}

// Two faults are set up at once, a failing disconnect and a key that cannot be removed. The error
// is still reported, but only after the other keys and the in-memory token are gone.
TEST_F(AuthRepositoryTest, LogoutWipesEveryKeyWhateverFails)
{
    signedIn();
    client->connected = true;
    client->disconnectError = std::make_exception_ptr(std::runtime_error("socket already gone"));
    storage->failOnRemove.insert("token_expiry");
    EXPECT_THROW(runNow(repo().logout()), std::runtime_error);
    // Just the key that refuses removal is left, so one failed removal does not stop the rest of
    // the wipe.
    EXPECT_EQ(storage->values.keys(), QStringList{"token_expiry"});
    EXPECT_FALSE(store->accessTokenNow());

    // Only a harmless key survived, so the sign-out is reported as done.
    EXPECT_TRUE(runNow(LogoutUseCase(repoPtr()).execute()).isSuccess());

    // The refresh token itself cannot be deleted: sign-out must not claim success.
    storage->failOnRemove = {"refresh_token"};
    // The first logout already removed the refresh token, so it is put back to give the failing
    // removal something to leave behind.
    storage->values.insert("refresh_token", "REFRESH-SECRET");
    const auto result = runNow(LogoutUseCase(repoPtr()).execute());
    ASSERT_TRUE(result.isFailure());
    // The use case judges by what is left: a surviving token_expiry passed above, while a
    // surviving refresh token could still restore the session and makes the sign-out a failure.
    EXPECT_EQ(result.error().message(), "Sign-out could not remove the stored session");
}

TEST_F(AuthRepositoryTest, ClearSessionWipesWithoutNetwork)
{
    signedIn();
    runNow(repo().clearSession());
    // Not even a disconnect is made, unlike logout: clearing the session leaves the link to
    // others.
    EXPECT_TRUE(client->calls.isEmpty());
    EXPECT_FALSE(storage->holdsAnyOf(sessionStorageKeys()));
    EXPECT_FALSE(runNow(repo().getAccessToken()));
}

// Walks through a good login, a storage failure, an API error, a rejected password reset, a token
// refresh and a logout, since error paths log different text from the good ones. The secret inputs
// and replies all contain SECRET, so one search at the end covers them.
TEST_F(AuthRepositoryTest, SecretsNeverReachTheLogs)
{
    testing::internal::CaptureStdout();
    client->reply("auth.login", reply("auth.login", loginPayload()));
    runNow(repo().login("ann@x.io", "PASSWORD-SECRET", "pc", "desktop", "ua"));
    storage->failOnWrite.insert("refresh_token");
    client->reply("auth.login", reply("auth.login", loginPayload()));
    runNow(repo().login("ann@x.io", "PASSWORD-SECRET", "pc", "desktop", "ua"));
    storage->failOnWrite.clear();
    client->reply("auth.login", FakeWebSocketClient::failure(UnknownApiException("rejected")));
    runNow(repo().login("ann@x.io", "PASSWORD-SECRET", "pc", "desktop", "ua"));
    client->reply("auth.reset_password", reply("auth.reset_password", {{"error", "bad pin"}}));
    EXPECT_THROW(runNow(repo().resetPassword("ann@x.io", "PIN-SECRET", "NEWPASS-SECRET")), UnknownApiException);
    // The failed logins before this left no session behind, so the refresh needs a token put into
    // storage by hand.
    storage->values.insert("refresh_token", "REFRESH-SECRET");
    client->reply("auth.refresh_token",
                  reply("auth.refresh_token", {{"access_token", "ACCESS2-SECRET"}, {"refresh_token", "R2-SECRET"}}));
    const AuthResult refreshed = runNow(repo().refreshTokens("pc", "desktop", "ua"));
    ASSERT_TRUE(refreshed.isSuccess());
    // The result's text form is printed into the captured output, so it is held to the same rule
    // as the log lines.
    std::cout << refreshed.toString().toStdString() << std::endl;
    // With the link up the logout also sends its request, so that frame is part of the searched
    // output.
    client->connected = true;
    runNow(repo().logout());
    const std::string output = testing::internal::GetCapturedStdout();
    // These two lines prove that logging was on and captured, both for a normal step and for an
    // error. Without them an empty output would pass the search for SECRET.
    EXPECT_NE(output.find("AuthRepository: Attempting to login user: ann@x.io"), std::string::npos);
    EXPECT_NE(output.find("Login unexpected error: storage write failed"), std::string::npos);
    EXPECT_EQ(output.find("SECRET"), std::string::npos) << output;
}
