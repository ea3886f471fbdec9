// The slash-command half of the bots state holder, over the real WebSocket
// client and the fake server: what it asks for, the flags around a load,
// failures that keep the list, and earlier answers that come back late.
#include "data/repositories/integration_bot_repository_impl.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "presentation/providers/integration_bots_provider.h"

#include "console_capture.h"
#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace integration_bots_provider_test {

using messaging_server::Person;

// Keeps the order, so the comparisons check the sequence of the commands and not only which ones
// are there.
QStringList triggersOf(const QList<SlashCommand> &commands)
{
    QStringList triggers;
    for (const SlashCommand &command : commands)
        triggers << command.trigger();
    return triggers;
}

// Builds entries in the shape the server sends. The description is the same everywhere because the
// tests tell commands apart by trigger alone.
QJsonArray commandList(const QStringList &triggers)
{
    QJsonArray list;
    for (const QString &trigger : triggers)
        list.append(QJsonObject { { "trigger", trigger }, { "description", "d" } });
    return list;
}

// Each test gets a connected client, a user who belongs to two spaces, and one channel in each, so
// that loads for different conversations can overlap.
class IntegrationBotsProviderTest : public LoopbackClientTest
{
public:
    // The cases' arrangements script it.
    using LoopbackClientTest::server;

    void SetUp() override
    {
        server.directory().addPerson(Person { "u-me", "me", "Мария", "Иванова", {}, {}, {}, "user", false });
        server.directory().addSpace("s1", { "u-me" });
        server.directory().addSpace("s2", { "u-me" });
        server.setMessagingUser("u-me");
        // The conversation ids come from the server and are kept for the requests.
        general = server.messaging().seedConversation({ "s1", "general", "channel", true, {}, "u-me", {}, {} });
        other = server.messaging().seedConversation({ "s2", "other", "channel", true, {}, "u-me", {}, {} });

        // If the connection fails, this leaves SetUp before a provider is built, and the test body
        // is skipped. TearDown still runs and copes with the empty pointer.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        provider = std::make_unique<IntegrationBotsProvider>(
            std::make_shared<LoadCommandsUseCase>(makeRepository<IntegrationBotRepositoryImpl>()));
    }

    // The provider goes first because its repository was made over the client. The client then
    // closes while the server still exists.
    void TearDown() override
    {
        provider.reset();
        client.reset();
    }

    // Starts a load and runs the loop until it has finished.
    void load(const QString &spaceId, const QString &conversationId)
    {
        // A failed assertion leaves only this helper. The calling test goes on, so its own checks
        // run as well.
        ASSERT_TRUE(runTask(provider->loadCommands(spaceId, conversationId)));
    }

    std::unique_ptr<IntegrationBotsProvider> provider;
    QString general, other;
};

TEST_F(IntegrationBotsProviderTest, ALoadAsksForTheConversationAndFlagsItsRunWithNotifications)
{
    // The model's answer is held until the start has been announced.
    std::optional<QJsonObject> held;
    // Returning nothing leaves the request unanswered. The script serves this one request, so the
    // later load in this case is answered by the model as usual.
    server.script("integration.commands.list",
        FakeServer::Reply::handler([&held](const QJsonObject &request) -> std::optional<QJsonObject> {
            held = request;
            return std::nullopt;
        }));
    QList<bool> announced; // the loading flag at each notification
    // The flag is read inside the notification, which shows that it is already set or cleared when
    // listeners are told.
    QObject::connect(
        provider.get(), &IntegrationBotsProvider::changed, [&] { announced.append(provider->isLoadingCommands()); });
    auto loading = startTask(provider->loadCommands("s1", general));
    // The request crosses a real socket and may arrive before or after the notification, so both
    // are awaited.
    ASSERT_TRUE(waitUntil([&] { return held.has_value() && announced.size() == 1; }));
    EXPECT_EQ(announced, QList<bool> { true });
    EXPECT_EQ(
        held->value("payload").toObject(), (QJsonObject { { "space_id", "s1" }, { "conversation_id", general } }));

    // The model works out the answer from the request as it was received, so the reply fits what
    // the client really sent.
    const messaging_server::Model::Outcome fromModel
        = server.messaging().handle("u-me", "integration.commands.list", held->value("payload").toObject());
    // The request id has to be repeated, since the client uses it to match the answer to the
    // waiting load.
    server.push(QJsonObject { { "type", "integration.commands.list.response" },
        { "request_id", held->value("request_id") }, { "payload", fromModel.payload } });
    ASSERT_TRUE(waitUntil([&] { return loading.done() && announced.size() == 2; }));

    EXPECT_EQ(announced, (QList<bool> { true, false }));
    EXPECT_EQ(provider->commandsError(), std::nullopt);
    EXPECT_EQ(triggersOf(provider->commands()), (QStringList { "/poll", "/remind", "/deploy" }));
    // The first two triggers are built in, while /deploy at index 2 is not.
    EXPECT_TRUE(provider->commands().at(0).isBuiltin());
    EXPECT_FALSE(provider->commands().at(2).isBuiltin());

    // Every call loads again.
    server.messaging().setCommands("s1", commandList({ "/only" }));
    load("s1", general);
    EXPECT_EQ(triggersOf(provider->commands()), QStringList { "/only" });
    // The held request counts as well, which makes two.
    EXPECT_EQ(server.requests("integration.commands.list").size(), 2);
}

TEST_F(IntegrationBotsProviderTest, AFailedLoadKeepsTheListSetsTheErrorAndPrintsTheLine)
{
    // The arrangement gets the fixture because it has to script the server. The error is compared
    // by its start, so a case can leave out details that follow, as the last one does after its
    // colon.
    struct Case
    {
        const char *name;
        std::function<void(IntegrationBotsProviderTest &)> arrange;
        QString spaceId;
        QString error; // matched by its start
    };
    const QString type = "integration.commands.list";
    // The first case needs no script, since the model itself refuses the unknown space. The others
    // replace the answer to one request.
    const std::vector<Case> cases {
        { "not a member of the space", [](auto &) {}, "s-unknown", "space not found" },
        { "server text is trimmed",
            [type](IntegrationBotsProviderTest &t) {
                t.server.script(type, FakeServer::Reply::response({ { "error", "  bots are down  " } }));
            },
            "s1", "bots are down" },
        { "reply without payload",
            [type](IntegrationBotsProviderTest &t) {
                t.server.script(type, FakeServer::Reply::frame({ { "type", type + ".response" } }));
            },
            "s1", "Empty payload from integration.commands.list" },
        { "an entry of the wrong shape fails the whole list",
            [type](IntegrationBotsProviderTest &t) {
                // The first entry is valid and the second has a number as its trigger. The valid
                // one must not be shown either: the old list stays whole.
                t.server.script(type,
                    FakeServer::Reply::response({ { "commands",
                        QJsonArray { QJsonObject { { "trigger", "/ok" } }, QJsonObject { { "trigger", 7 } } } } }));
            },
            "s1", "Failed to list commands: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.messaging().setCommands("s1", commandList({ "/kept" }));
        load("s1", general);
        ASSERT_EQ(triggersOf(provider->commands()), QStringList { "/kept" });
        // Scripted only once /kept has loaded. Earlier, that load would have taken the scripted
        // answer.
        c.arrange(*this);
        // Created just before the failing load and gone at the end of the round, so only this
        // load's output is compared.
        ConsoleCapture console;

        load(c.spaceId, general);

        EXPECT_FALSE(provider->isLoadingCommands());
        ASSERT_TRUE(provider->commandsError().has_value());
        EXPECT_TRUE(provider->commandsError()->startsWith(c.error)) << provider->commandsError()->toStdString();
        EXPECT_EQ(triggersOf(provider->commands()), QStringList { "/kept" });
        // Exactly one line is expected, with the same text that the provider keeps as its error.
        EXPECT_EQ(console.matching("Failed to load slash commands: "),
            QStringList { QStringLiteral("Failed to load slash commands: ") + *provider->commandsError() });

        // The next success clears the error.
        load("s1", general);
        EXPECT_EQ(provider->commandsError(), std::nullopt);
    }
}

TEST_F(IntegrationBotsProviderTest, NullCommandsAreAnEmptyList)
{
    // The payload is there and only the list in it is null. That counts as success, unlike a reply
    // with no payload at all.
    server.script("integration.commands.list", FakeServer::Reply::response({ { "commands", QJsonValue() } }));
    load("s1", general);
    EXPECT_EQ(provider->commandsError(), std::nullopt);
    EXPECT_TRUE(provider->commands().isEmpty());
}

TEST_F(IntegrationBotsProviderTest, AnOlderAnswerArrivingLateIsDropped)
{
    // Both requests are held; their answers are sent back newest first.
    QList<QJsonObject> held;
    // Persistent, because all four loads of this case have to be held, not just the first.
    server.script("integration.commands.list",
        FakeServer::Reply::handler([&held](const QJsonObject &request) -> std::optional<QJsonObject> {
            held.append(request);
            return std::nullopt;
        }).persistent());
    // Started in this order, so held[0] belongs to s1 and held[1] to s2.
    auto first = startTask(provider->loadCommands("s1", general));
    auto second = startTask(provider->loadCommands("s2", other));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    const auto answer = [&](const QJsonObject &request, const QStringList &triggers) {
        server.push(QJsonObject { { "type", "integration.commands.list.response" },
            { "request_id", request.value("request_id") },
            { "payload", QJsonObject { { "commands", commandList(triggers) } } } });
    };

    answer(held[1], { "/second" });
    ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    EXPECT_EQ(triggersOf(provider->commands()), QStringList { "/second" });
    // The older load still has to finish, so its caller does not wait for ever. Only its result is
    // thrown away.
    answer(held[0], { "/first" });
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));

    EXPECT_EQ(triggersOf(provider->commands()), QStringList { "/second" }) << "the other conversation's list stays out";
    EXPECT_FALSE(provider->isLoadingCommands());

    // Newest answered last: the same outcome.
    held.clear();
    // The handler is still in place and the list of held requests is empty again, so the indexes
    // start from 0.
    auto third = startTask(provider->loadCommands("s1", general));
    auto fourth = startTask(provider->loadCommands("s2", other));
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    answer(held[0], { "/third" });
    ASSERT_TRUE(waitUntil([&] { return third.done(); }));
    // The older load has ended while the newest still runs, so the flag must stay set. Clearing it
    // here would hide the running load.
    EXPECT_TRUE(provider->isLoadingCommands());
    answer(held[1], { "/fourth" });
    ASSERT_TRUE(waitUntil([&] { return fourth.done(); }));
    EXPECT_EQ(triggersOf(provider->commands()), QStringList { "/fourth" });
}

} // namespace integration_bots_provider_test
