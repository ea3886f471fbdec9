// The state holder over the real client, supervisor, repository, token store
// and refresher, talking to a scripted server on loopback.

#include "core/logging/console.h"
#include "domain/events/auth_events.h"
#include "event_recorder.h"
#include "loopback_session.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kEmail = QStringLiteral("alice@example.com");
// The leak check searches the log for this exact text, so it must stay something no ordinary log
// line would contain.
const QString kPassword = QStringLiteral("correct-horse-battery");

// Answers auth.login and, with a first name added in SetUp, user.me. The token literals are
// distinctive because the tests look for them in connection URLs, request payloads and log lines.
// The lifetime of 900 seconds keeps the access token valid until a test moves the stored expiry
// into the past.
QJsonObject signInPayload()
{
    return {
        {QStringLiteral("access_token"), QStringLiteral("acc-first-7f3a")},
        {QStringLiteral("refresh_token"), QStringLiteral("ref-first-91bd")},
        {QStringLiteral("expires_in"), 900},
        {QStringLiteral("session_id"), QStringLiteral("sess-1")},
        {QStringLiteral("user_id"), QStringLiteral("u-1")},
        {QStringLiteral("username"), QStringLiteral("alice")},
        {QStringLiteral("email"), kEmail},
        {QStringLiteral("email_verified"), true},
    };
}

// Everything a signed-in process holds, wired as the registration does.
class AuthLoopbackTest : public ::testing::Test, public LoopbackSession
{
protected:
    // The order matters: the console hook and the log file come first so that start-up lines are
    // captured, then the server replies and the config, and start() last, when everything it may
    // need is in place.
    void SetUp() override
    {
        setConsolePrintHook([this](const QString &line) { console << line; });
        ASSERT_TRUE(logDir.isValid());
        runTask(ApiLogger::enableFileLogging(logDir.path()));

        server.setHeartbeatReply(true);
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(signInPayload()));
        server.script(QStringLiteral("space.pending_invitations"),
                      FakeServer::Reply::response(
                          {{QStringLiteral("invitations"),
                            QJsonArray{QJsonObject{{QStringLiteral("invitation_id"), QStringLiteral("inv-1")},
                                                   {QStringLiteral("space_id"), QStringLiteral("sp-1")}}}}})
                          .persistent());
        // The first name is missing from the sign-in reply, so a user who has one proves that the
        // user.me answer has arrived.
        QJsonObject profile = signInPayload();
        profile.insert(QStringLiteral("first_name"), QStringLiteral("Alice"));
        server.script(QStringLiteral("user.me"), FakeServer::Reply::response(profile).persistent());
        server.script(QStringLiteral("auth.logout"), FakeServer::Reply::response({{QStringLiteral("success"), true}}));

        config.wsUrl = server.url();
        // Short delays let the tests that drop the link see a reconnect well within their waits of
        // 8 to 10 seconds.
        config.reconnectInitialDelay = std::chrono::milliseconds(40);
        config.reconnectMaxDelay = std::chrono::milliseconds(160);
        // The leak check also expects request names in the log, so the level has to be low enough
        // for such lines to be written.
        config.logger = ApiLogger(LogLevel::debug);

        start();
        recorder = std::make_unique<EventRecorder>(bus);
        // Nothing is stored yet, so the start-up check ends signed out. Waiting for that keeps it
        // from running into the sign-in a test starts next.
        ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }));
    }

    void TearDown() override
    {
        // The hook captures this, so it must be gone before the fixture is. Removing it first also
        // means that the replay below cannot append to the list it is walking.
        setConsolePrintHook({});
        // The captured console tells what went over the wire.
        if (HasFailure()) {
            for (const QString &line : console)
                consolePrintPlain(line);
        }
        // File logging ends after stop(), so that lines written during the shutdown still have a
        // file to go to.
        stop();
        runTask(ApiLogger::disableFileLogging());
    }

    // A failing ASSERT returns from this helper and not from the calling test, which then runs on
    // and reports further failures.
    void signIn()
    {
        ASSERT_TRUE(runTask(provider->login(kEmail, kPassword), 10000));
        ASSERT_EQ(provider->state(), AuthState::authenticated) << provider->error().value_or(QString()).toStdString();
    }

    // Every line the process wrote: the console and the log file.
    QStringList everythingLogged()
    {
        // Lines may still be waiting to be written, so the flush has to come before the files are
        // read.
        runTask(ApiLogger::flushLogs());
        QStringList lines = console;
        for (const QString &path : ApiLogger::allLogPaths()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                lines << QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        }
        return lines;
    }

    // Matches substrings, so a secret in the middle of a logged frame or URL counts too. The
    // offending line is printed to show where it came from.
    void expectNoSecretIn(const QStringList &lines, const QStringList &secrets)
    {
        for (const QString &secret : secrets) {
            for (const QString &line : lines)
                EXPECT_FALSE(line.contains(secret)) << "secret in a log line: " << line.toStdString();
        }
    }

    // Counts over the whole life of the server, closed links included, so an unchanged number
    // means that no further link carrying a token was opened in between.
    int authenticatedConnections() const
    {
        int count = 0;
        for (int i = 0; i < server.connectionCount(); ++i)
            count += server.connection(i).hasQueryItem(QStringLiteral("token")) ? 1 : 0;
        return count;
    }

    QStringList console;
    QTemporaryDir logDir;
    std::unique_ptr<EventRecorder> recorder;
};

// Runs one session from start to end. The first token pair opens the link, an expired token and a
// drop force a refresh to the second pair, and sign-out ends it. The log is searched last, when
// both pairs and the password have been in use.
TEST_F(AuthLoopbackTest, SignInReceiveEventReconnectWithRefreshAndSignOutWithoutLeakingSecrets)
{
    signIn();
    // The token travels in the connection's query string, which makes a logged URL one of the
    // places where it could show up.
    EXPECT_EQ(server.connection(server.lastConnection()).queryValue(QStringLiteral("token")),
              QStringLiteral("acc-first-7f3a"));
    EXPECT_TRUE(provider->hasPendingInvitations());
    // The full profile comes in over the same link.
    ASSERT_TRUE(waitUntil([this] { return provider->user() && provider->user()->firstName(); }));
    EXPECT_EQ(provider->user()->firstName(), QStringLiteral("Alice"));

    // A server event reaches the client's stream.
    QList<QJsonObject> frames;
    QObject::connect(client.get(), &WebSocketClient::messageReceived, [&](const QJsonObject &f) { frames << f; });
    server.push({{QStringLiteral("type"), QStringLiteral("space.member_joined")},
                 {QStringLiteral("payload"), QJsonObject{{QStringLiteral("space_id"), QStringLiteral("sp-1")}}}});
    ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }));
    EXPECT_EQ(frames.first().value(QStringLiteral("type")).toString(), QStringLiteral("space.member_joined"));

    // The access token runs out while the link is up; then the server drops
    // the link, so the reconnect must refresh first.
    storage->values.insert(QString::fromLatin1(AuthTokenStore::tokenExpiryKey),
                           AuthTokenStore::formatExpiry(Clock::instance().now().addSecs(-60)));
    // Scripted before the drop, because the reconnect may ask for new tokens as soon as the link
    // is gone.
    server.script(QStringLiteral("auth.refresh_token"),
                  FakeServer::Reply::response({{QStringLiteral("access_token"), QStringLiteral("acc-second-c2e8")},
                                               {QStringLiteral("refresh_token"), QStringLiteral("ref-second-5d10")},
                                               {QStringLiteral("expires_in"), 900},
                                               {QStringLiteral("session_id"), QStringLiteral("sess-1")}}));
    const int before = server.connectionCount();
    server.drop();
    // The phase alone proves nothing, since it can still read connected just after the drop. A
    // higher connection count and the second token in the URL show that this is the new link.
    ASSERT_TRUE(waitUntil(
        [&] {
            return manager->phase() == ConnectionPhase::connected && server.connectionCount() > before
                && server.connection(server.lastConnection()).queryValue(QStringLiteral("token"))
                       == QStringLiteral("acc-second-c2e8");
        },
        10000));
    // One request carrying the first refresh token: the reconnect neither refreshed twice nor sent
    // a token it had already exchanged.
    EXPECT_EQ(server.requests(QStringLiteral("auth.refresh_token")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("auth.refresh_token")).first().payload().value(QStringLiteral("refresh_token")).toString(),
              QStringLiteral("ref-first-91bd"));
    EXPECT_EQ(provider->state(), AuthState::authenticated);

    // Sign-out says goodbye over the live link, then nothing of the session is left.
    ASSERT_TRUE(runTask(provider->logout(), 10000));
    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_FALSE(provider->error());
    // An ASSERT, because the next check takes the first element of this list.
    ASSERT_EQ(server.requests(QStringLiteral("auth.logout")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("auth.logout")).first().payload().value(QStringLiteral("session_id")).toString(),
              QStringLiteral("sess-1"));
    EXPECT_EQ(manager->phase(), ConnectionPhase::disconnected);
    for (const char *key : {AuthTokenStore::refreshTokenKey, AuthTokenStore::sessionIdKey, AuthTokenStore::userIdKey,
                            AuthTokenStore::tokenExpiryKey})
        EXPECT_FALSE(storage->values.contains(QString::fromLatin1(key))) << key;
    // The server may notice the closed link later than the client does, so this is waited for.
    ASSERT_TRUE(waitUntil([this] { return server.openConnectionCount() == 0; }));

    // The secrets did travel, and the frame log was written, but no line shows them.
    EXPECT_EQ(server.requests(QStringLiteral("auth.login")).first().payload().value(QStringLiteral("password")).toString(), kPassword);
    const QStringList logged = everythingLogged();
    // These two checks keep the leak search honest: with an empty log it would pass without having
    // looked at anything.
    EXPECT_TRUE(logged.filter(QStringLiteral("auth.login")).size() > 0);
    EXPECT_TRUE(logged.filter(QStringLiteral("auth.refresh_token")).size() > 0);
    expectNoSecretIn(logged, {kPassword, QStringLiteral("acc-first-7f3a"), QStringLiteral("ref-first-91bd"),
                              QStringLiteral("acc-second-c2e8"), QStringLiteral("ref-second-5d10")});
}

// The expired access token makes the reconnect refresh first, and the server answers that refresh
// with SESSION_REVOKED. This must end the session by itself, without a logout request and without
// a link opened on the old token.
TEST_F(AuthLoopbackTest, SessionEndedByTheServerSignsOutAtOnceWithoutGoodbyeOrNewLink)
{
    signIn();
    storage->values.insert(QString::fromLatin1(AuthTokenStore::tokenExpiryKey),
                           AuthTokenStore::formatExpiry(Clock::instance().now().addSecs(-60)));
    server.script(QStringLiteral("auth.refresh_token"),
                  FakeServer::Reply::response({{QStringLiteral("error"), QStringLiteral("Session revoked")},
                                               {QStringLiteral("error_code"), QStringLiteral("SESSION_REVOKED")}})
                      .persistent());
    // Taken before the drop, so that the later comparison covers the whole reconnect attempt.
    const int signedInLinks = authenticatedConnections();

    server.drop();
    // Well inside the 17 s a request may wait for a link being reopened.
    ASSERT_TRUE(waitUntil([this] { return provider->state() == AuthState::unauthenticated; }, 8000));

    EXPECT_EQ(provider->consumeSessionEndedBanner(), QStringLiteral("Сессия завершена"));
    EXPECT_TRUE(server.requests(QStringLiteral("auth.logout")).isEmpty());
    EXPECT_EQ(authenticatedConnections(), signedInLinks);
    EXPECT_EQ(manager->phase(), ConnectionPhase::disconnected);
    EXPECT_FALSE(storage->values.contains(QString::fromLatin1(AuthTokenStore::refreshTokenKey)));
    EXPECT_FALSE(recorder->events.empty());
    // The event may be delivered after the state has changed, hence a wait and not a plain check.
    ASSERT_TRUE(waitUntil([this] { return recorder->count<AuthSessionClearedEvent>() > 0; }));
}

// With no link up, sign-out must not open one just to say goodbye: the connection count stays the
// same and no auth.logout request arrives.
TEST_F(AuthLoopbackTest, SignOutWhileTheServerIsUnreachableOpensNoLink)
{
    signIn();
    // Refusal is switched on before the drop; the other way round, a quick reconnect could succeed
    // in between.
    server.refuseConnections(FakeServer::RefuseMode::rejectHandshake);
    server.drop();
    // Sign-out takes a different path over a live link, so the test waits until the client has
    // noticed the loss.
    ASSERT_TRUE(waitUntil([this] { return manager->phase() != ConnectionPhase::connected; }));
    const int connectionsBefore = server.connectionCount();

    ASSERT_TRUE(runTask(provider->logout(), 8000));

    EXPECT_EQ(provider->state(), AuthState::unauthenticated);
    EXPECT_EQ(manager->phase(), ConnectionPhase::disconnected);
    EXPECT_EQ(server.connectionCount(), connectionsBefore);
    EXPECT_TRUE(server.requests(QStringLiteral("auth.logout")).isEmpty());
    EXPECT_FALSE(storage->values.contains(QString::fromLatin1(AuthTokenStore::refreshTokenKey)));
}

} // namespace
