// The messaging stores over the real registration and a stateful server on
// loopback, without the widgets: spaces, conversations, a selected
// conversation's pages, a send and its echo, the read mark, and what a lost
// link leaves behind once it comes back. Runs on virtual time.
#include "app_journey.h"

#include "console_capture.h"
#include "core/config/api_config.h"
#include "core/di/service_locator.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "data/datasources/auth_token_store.h"
#include "fake_server.h"
#include "main/service_registry.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "task_probe.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace journey;
using messaging_server::Person;

namespace {

const QString kSpace = QStringLiteral("s-1");
const QString kSelfId = QStringLiteral("u-7");
const QString kBorisId = QStringLiteral("u-8");

QJsonObject sessionPayload()
{
    return {
        { QStringLiteral("access_token"), QStringLiteral("acc-1") },
        { QStringLiteral("refresh_token"), QStringLiteral("ref-1") },
        { QStringLiteral("expires_in"), 900 },
        { QStringLiteral("session_id"), QStringLiteral("sess-1") },
        { QStringLiteral("user_id"), kSelfId },
        { QStringLiteral("username"), QStringLiteral("marta") },
        { QStringLiteral("email"), QStringLiteral("marta@example.com") },
        { QStringLiteral("email_verified"), true },
    };
}

// Texts that must never reach a log line.
QString secretText(int n)
{
    // The log check searches for the shared Russian prefix, and the number keeps the texts apart:
    // 1 to 60 are seeded, 100 is the user's own send, 200 to 319 arrive while the link is down,
    // and 300 is the send that goes unanswered.
    return QStringLiteral("тайный текст %1").arg(n);
}

// Signs a user in against a fake server that keeps conversation state. SetUp scripts the server
// and fills it with two people, one space and one channel of 60 messages, then builds the real
// services on the server's address and looks up the stores that the tests drive.
class MessagingJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        // The locator is one instance for the whole process, so registrations left by an earlier
        // test have to go before setupDependencies fills it again.
        ServiceLocator::instance().reset();
        server.setHeartbeatReply(true);
        const QJsonObject space { { QStringLiteral("space_id"), kSpace }, { QStringLiteral("name"), "Дизайн" },
            { QStringLiteral("created_at"), QStringLiteral("2026-11-02T09:30:00Z") } };
        scriptSignedInServer(server, kSelfId, QStringLiteral("marta"), QJsonArray { space });
        server.script(QStringLiteral("auth.login"), FakeServer::Reply::response(sessionPayload()).persistent());

        server.directory().addPerson(Person { kSelfId, "marta", "Марта", "", {}, {}, {}, "user", false });
        server.directory().addPerson(Person { kBorisId, "boris", "Борис", "", {}, {}, {}, "user", false });
        server.directory().addSpace(kSpace, { kSelfId, kBorisId });
        server.setMessagingUser(kSelfId);
        // Keeps the id given by the server, which the tests later pass to the stores. The 60
        // messages seeded next get the indexes 1 to 60, on which the numbers in the tests rest.
        general = server.messaging().seedConversation({ kSpace, "general", "channel", true, {}, kBorisId, {}, {} });
        for (int i = 1; i <= 60; ++i)
            server.messaging().seedMessage(general, kBorisId, secretText(i));

        setupDependencies(ApiConfig::production(server.url()));
        auto &locator = ServiceLocator::instance();
        auth = locator.get<AuthProvider>();
        conversations = locator.get<ConversationsProvider>();
        messages = locator.get<MessagesProvider>();
    }

    ConnectionManager *supervisor() const { return ServiceLocator::instance().get<ConnectionManager>(); }
    bool connected() const { return supervisor()->phase() == ConnectionPhase::connected; }

    void signIn()
    {
        // The login reply and the live connection come separately, so both are awaited. An ASSERT
        // leaves just this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        auto login = startTask(auth->login(QStringLiteral("marta@example.com"), QStringLiteral("пароль 42")));
        ASSERT_TRUE(settleUntil(time.clock, [&] { return login.done() && connected(); }));
    }

    // Message indexes held, newest first.
    QList<int> heldIndexes() const
    {
        QList<int> indexes;
        for (const Message &message : messages->messages())
            indexes << message.msgIndex();
        return indexes;
    }

    // Each index must be one less than the index before it: 61, 60, 59 passes, while 132 followed
    // by 61 fails because 131 was expected. A list of one or no items passes, so callers check the
    // newest index as well.
    static bool contiguous(const QList<int> &newestFirst)
    {
        for (qsizetype i = 1; i < newestFirst.size(); ++i) {
            if (newestFirst[i] != newestFirst[i - 1] - 1)
                return false;
        }
        return true;
    }

    // Counts from the start of the test, not from the last call, since the server is a member
    // created anew for each test.
    int requestsOf(const QString &type) const { return static_cast<int>(server.requests(type).size()); }

    // The link goes down and comes back; `whileDown` runs in between.
    void loseTheLinkWhile(const std::function<void()> &whileDown)
    {
        // Remembered to prove later that the link is a new one. Connections are refused before the
        // drop; in the other order the client could reconnect at once and `whileDown` would run
        // over a live link.
        const int before = server.connectionCount();
        server.refuseConnections(FakeServer::RefuseMode::stopListening);
        server.drop();
        ASSERT_TRUE(driveUntil([&] { return !connected(); }, 5000));
        whileDown();
        // Long enough for the catch-up to run: shorter breaks skip it.
        driveFor(4000);
        server.acceptConnections();
        ASSERT_TRUE(driveUntil([&] { return connected() && server.connectionCount() > before; }, 120000));
    }

    FakeServer server;
    QString general;
    // Looked up in SetUp and not deleted here.
    AuthProvider *auth = nullptr;
    ConversationsProvider *conversations = nullptr;
    MessagesProvider *messages = nullptr;
};

TEST_F(MessagingJourneyTest, SelectPageSendEchoReadThenCatchUpWithoutAHole)
{
    // Capturing starts before the sign-in, so the log check at the end covers every step of the
    // journey.
    ConsoleCapture console;
    ASSERT_NO_FATAL_FAILURE(signIn());

    auto loading = startTask(conversations->loadConversations(kSpace));
    ASSERT_TRUE(settleUntil(time.clock, [&] { return loading.done(); }));
    ASSERT_EQ(conversations->conversations().size(), 1);
    EXPECT_EQ(conversations->conversations().first().id(), general);

    // Selecting (the load already selected the only conversation) stores the
    // space's last conversation and loads its newest page, once.
    conversations->selectConversation(general);
    messages->activate();
    ASSERT_TRUE(settleUntil(time.clock, [&] { return !messages->isLoading() && messages->messages().size() == 50; }));
    // The load's own selection, the explicit one and the activation must add up to a single
    // request. Its limit of 50 yields the indexes 60 down to 11, so ten older messages remain and
    // hasMore is true.
    EXPECT_EQ(requestsOf(QStringLiteral("message.list")), 1);
    EXPECT_EQ(server.requests(QStringLiteral("message.list")).last().payload().value("limit").toInt(), 50);
    EXPECT_EQ(heldIndexes().first(), 60);
    EXPECT_TRUE(messages->hasMore());
    auto *storage = ServiceLocator::instance().get<StorageRepository>();
    const auto stored = runTask(storage->read(ConversationsProvider::lastConversationKey(kSpace)));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, std::optional<QString>(general));

    // The read mark of the newest page reaches the server.
    ASSERT_TRUE(settleUntil(time.clock, [&] { return server.messaging().readState(general, kSelfId).lastRead == 60; }));

    // A send shows once, whether its reply or its echo comes first.
    auto sending = startTask(messages->sendMessage(general, secretText(100)));
    ASSERT_TRUE(settleUntil(time.clock, [&] { return sending.done(); }));
    EXPECT_TRUE(sending.result());
    // Gives the second of reply and echo time to arrive before counting. Both describe index 61,
    // so a missed match would show up as a count of 2.
    time.clock.advance(10);
    ASSERT_TRUE(settleUntil(time.clock, [&] { return heldIndexes().first() == 61; }));
    EXPECT_EQ(heldIndexes().count(61), 1);

    // While the link is down, Boris writes 120 messages.
    ASSERT_NO_FATAL_FAILURE(loseTheLinkWhile([&] {
        // Boris's messages take the indexes 62 to 181, following the user's own 61. At 50 to a
        // page the newest page reaches back only to 132, so joining it directly to the held 61
        // would leave 62 to 131 missing.
        for (int i = 0; i < 120; ++i)
            server.messaging().actAs(kBorisId, QStringLiteral("message.send"),
                { { QStringLiteral("conversation_id"), general }, { QStringLiteral("text"), secretText(200 + i) } });
    }));
    // value(0) gives 0 for an empty list, where first() must not be called, so the condition can
    // be polled even while the store holds nothing.
    ASSERT_TRUE(driveUntil([&] { return !messages->isLoading() && heldIndexes().value(0) == 181; }, 20000))
        << "newest held: " << heldIndexes().value(0);
    const QList<int> held = heldIndexes();
    EXPECT_EQ(held.first(), 181);
    EXPECT_TRUE(contiguous(held)) << "a hole in the held messages";
    EXPECT_TRUE(messages->hasMore());

    // No log line holds a message's text.
    for (const QString &line : console.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("тайный текст"))) << line.toStdString();
}

TEST_F(MessagingJourneyTest, ASendStoredButAnsweredTooLateIsNotSentTwice)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    auto loading = startTask(conversations->loadConversations(kSpace));
    ASSERT_TRUE(settleUntil(time.clock, [&] { return loading.done(); }));
    conversations->selectConversation(general);
    messages->activate();
    ASSERT_TRUE(settleUntil(time.clock, [&] { return !messages->isLoading() && !messages->messages().isEmpty(); }));

    // The server stores the message, then the link drops before its answer
    // and before its echo.
    server.script(QStringLiteral("message.send"), FakeServer::Reply::handler([this](const QJsonObject &request) {
        // Stores the message as a normal send would, then takes the resulting events away so that
        // no echo goes out. Returning nullopt leaves the request unanswered, and the client cannot
        // tell this from a send that was lost.
        server.messaging().handle(kSelfId, QStringLiteral("message.send"), request.value("payload").toObject());
        server.messaging().takeEvents();
        return std::nullopt;
    }));
    auto sending = startTask(messages->sendMessage(general, secretText(300)));
    ASSERT_TRUE(settleUntil(time.clock, [&] { return requestsOf(QStringLiteral("message.send")) == 1; }));
    // The send has to end while the link is still down. The inner ASSERT leaves only the lambda;
    // the outer macro turns that failure into the end of the test.
    ASSERT_NO_FATAL_FAILURE(loseTheLinkWhile([&] { ASSERT_TRUE(driveUntil([&] { return sending.done(); }, 60000)); }));
    EXPECT_FALSE(sending.result());

    // After the catch-up the server's copy stands alone; nothing was re-sent.
    ASSERT_TRUE(driveUntil(
        [&] {
            // A copy whose id starts with "local_" does not count as settled, and two copies with
            // this text mean that the failed send and the server's message were not matched.
            int copies = 0;
            for (const Message &message : messages->messages())
                copies += message.text() == secretText(300) ? 1 : 0;
            return copies == 1 && !messages->messages().first().id().startsWith(QStringLiteral("local_"));
        },
        30000));
    EXPECT_EQ(requestsOf(QStringLiteral("message.send")), 1);
    // The request count shows what the client sent; this one shows what the server accepted, so
    // together they rule out a second copy on either side.
    int stored = 0;
    for (const auto &handled : server.messaging().handled(QStringLiteral("message.send")))
        stored += handled.outcome.ok ? 1 : 0;
    EXPECT_EQ(stored, 1);
}

} // namespace
