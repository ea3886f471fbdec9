// The three integration holders over the real client, the event router and
// the fake server: events racing replies, superseded loads, one change at a
// time, failures that keep the list, sign-out, and secrets kept out of logs.
#include "core/session/session_scope.h"
#include "data/realtime/integration_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/integration_outgoing_webhook_repository_impl.h"
#include "data/repositories/integration_webhook_repository_impl.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"

#include "console_capture.h"
#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace integration_holders_test {

// The space id is the field that matters most here: a test picks it to place a bot inside or
// outside the space that the holder has loaded.
QJsonObject botJson(const QString &id, const QString &spaceId, const QString &name = QStringLiteral("ci"))
{
    return { { "id", id }, { "space_id", spaceId }, { "name", name } };
}

// One shape serves the incoming and the outgoing holder alike, because both kinds of test read
// only these fields back. The record is active unless told otherwise, so a test that later sees it
// inactive knows an event or a change did it.
QJsonObject webhookJson(const QString &id, const QString &spaceId, bool active = true)
{
    return { { "id", id }, { "space_id", spaceId }, { "name", "CI " + id }, { "channel_id", "c1" },
        { "is_active", active } };
}

// Order and repeats are kept, so comparing the result checks more than membership: a list that
// held "b1" twice would give three ids where two are expected.
QStringList idsOf(const auto &list)
{
    QStringList ids;
    for (const auto &item : list)
        ids << item.id;
    return ids;
}

class IntegrationHoldersTest : public LoopbackClientTest
{
public:
    // Builds the whole chain under each holder: the client connected to the fake server, a
    // repository over it, use cases over the repository, then the holder. The holders are made
    // here and not as plain members because they need the client that connectClient sets up.
    void SetUp() override
    {
        // The logger is put into the config before the client connects.
        // IssuedSecretsReachOnlyTheResults reads the log output and expects to find lines in it.
        config.logger = ApiLogger(LogLevel::debug);
        // A fatal assertion inside a helper returns only from that helper. The macro makes SetUp
        // stop as well, so nothing below runs without a connected client.
        ASSERT_NO_FATAL_FAILURE(connectClient());
        // One router serves all three holders, so an event pushed by the server reaches the holder
        // concerned by its type. The rows for the integration events are added before the router
        // is attached to the client.
        addIntegrationEventRows(router);
        router.attach(client.get());
        const auto botRepository = makeRepository<IntegrationBotRepositoryImpl>();
        // The use cases share one repository through copies of the same shared pointer, so the
        // repository lives as long as the last use case that refers to it.
        bots = std::make_unique<IntegrationBotsProvider>(std::make_shared<LoadCommandsUseCase>(botRepository),
            IntegrationBotsProvider::UseCases { std::make_shared<CreateBotUseCase>(botRepository),
                std::make_shared<ListBotsUseCase>(botRepository), std::make_shared<UpdateBotUseCase>(botRepository),
                std::make_shared<DeleteBotUseCase>(botRepository),
                std::make_shared<RegenerateBotTokenUseCase>(botRepository),
                std::make_shared<InviteBotToConversationUseCase>(botRepository) },
            router);
        const auto hooks = makeRepository<IntegrationWebhookRepositoryImpl>();
        webhooks = std::make_unique<IntegrationWebhooksProvider>(
            IntegrationWebhooksProvider::UseCases { std::make_shared<CreateWebhookUseCase>(hooks),
                std::make_shared<ListWebhooksUseCase>(hooks), std::make_shared<DeleteWebhookUseCase>(hooks),
                std::make_shared<ToggleWebhookUseCase>(hooks), std::make_shared<TestWebhookUseCase>(hooks),
                std::make_shared<RotateWebhookTokenUseCase>(hooks), std::make_shared<UpdateWebhookUseCase>(hooks),
                std::make_shared<GetDeliveryLogsUseCase>(hooks) },
            router);
        const auto out = makeRepository<IntegrationOutgoingWebhookRepositoryImpl>();
        outgoing = std::make_unique<IntegrationOutgoingWebhooksProvider>(
            IntegrationOutgoingWebhooksProvider::UseCases { std::make_shared<CreateOutgoingWebhookUseCase>(out),
                std::make_shared<ListOutgoingWebhooksUseCase>(out), std::make_shared<GetOutgoingWebhookUseCase>(out),
                std::make_shared<UpdateOutgoingWebhookUseCase>(out),
                std::make_shared<DeleteOutgoingWebhookUseCase>(out), std::make_shared<TestOutgoingWebhookUseCase>(out),
                std::make_shared<RotateOutgoingSigningSecretUseCase>(out),
                std::make_shared<ListOutgoingDeliveriesUseCase>(out) },
            router);
        // Enrolment is what lets a single scope.clearAll() reach all three holders, which the
        // sign-out test relies on.
        bots->enrolIn(scope);
        webhooks->enrolIn(scope);
        outgoing->enrolIn(scope);
    }

    // The holders go first and the client last, so no holder is left while the connection below it
    // is taken down. The router and the scope are plain members and outlive this method.
    void TearDown() override
    {
        bots.reset();
        webhooks.reset();
        outgoing.reset();
        client.reset();
    }

    // The reply to the request, as the server sends it.
    static QJsonObject replyTo(const QJsonObject &request, const QJsonObject &payload)
    {
        // The client matches a reply to its waiting call by the echoed request_id, which is why
        // replies can be sent in any order. The type is derived from the request:
        // "integration.bot.create" is answered by "integration.bot.create.response".
        return { { "type", request.value("type").toString() + ".response" },
            { "request_id", request.value("request_id") }, { "payload", payload } };
    }

    // An event carries no request_id, so it answers no call.
    void event(const QString &type, const QJsonObject &payload)
    {
        server.push(QJsonObject { { "type", type }, { "payload", payload } });
    }

    // Requests answered later by hand, in any order.
    void hold(const QString &type)
    {
        // The slot is shared between the handler given to the server and the _held table. The
        // handler fills it when the request comes in, and waitHeld and release look at the same
        // slot later.
        auto held = std::make_shared<std::optional<QJsonObject>>();
        server.script(
            type, FakeServer::Reply::handler([held](const QJsonObject &request) -> std::optional<QJsonObject> {
                *held = request;
                // Without a value the server sends no reply, so the client's call stays in flight
                // until release pushes one.
                return std::nullopt;
            }));
        // Holding the same type again replaces its slot, so only one held request per type can be
        // followed.
        _held.insert(type, held);
    }
    bool waitHeld(const QString &type)
    {
        // Needs an earlier hold for the same type, since that call creates the slot. Once this
        // returns true, the request has really gone through the client and reached the server,
        // which a test needs before it can claim that two calls overlap.
        return waitUntil([&] { return _held.value(type)->has_value(); });
    }
    void release(const QString &type, const QJsonObject &payload)
    {
        // The request is copied out before the slot is emptied, because the reply needs its type
        // and request_id. Call this only after waitHeld has returned true.
        const QJsonObject request = **_held.value(type);
        // Emptying the slot makes a later waitHeld wait for a new request and not succeed on the
        // old one.
        _held.value(type)->reset();
        server.push(replyTo(request, payload));
    }

    // The router is declared before the holders that are given it, so it is destroyed after them.
    ServerEventRouter router;
    SessionScope scope;
    std::unique_ptr<IntegrationBotsProvider> bots;
    std::unique_ptr<IntegrationWebhooksProvider> webhooks;
    std::unique_ptr<IntegrationOutgoingWebhooksProvider> outgoing;

private:
    // Keyed by request type. The table stores pointers, so the copy that value() returns still
    // leads to the slot the handler writes to.
    QHash<QString, std::shared_ptr<std::optional<QJsonObject>>> _held;
};

// The new bot reaches the holder twice, once by event and once by reply, and must be listed once.
// The list starts with "b0" so that the result also shows the new record placed after the old one.
TEST_F(IntegrationHoldersTest, ACreatedEventBeforeTheReplyLeavesOneCopyAtTheEnd)
{
    server.script(
        "integration.bot.list", FakeServer::Reply::response({ { "bots", QJsonArray { botJson("b0", "s1", "old") } } }));
    ASSERT_TRUE(runTask(bots->loadBots("s1")));
    // The event is pushed while the handler is still running, and the reply is sent only once the
    // handler returns. That fixes the order of the race: event first, reply second.
    server.script("integration.bot.create",
        FakeServer::Reply::handler([this](const QJsonObject &request) -> std::optional<QJsonObject> {
            event("integration.bot.created", { { "bot", botJson("b1", "s1") } });
            return replyTo(request, { { "bot", botJson("b1", "s1") }, { "token", "tok-123" } });
        }));
    BotDraft draft;
    draft.name = "ci";
    // Two optionals are nested: the outer one comes from runTask, the inner one from createBot.
    // Both must hold a value before the token can be read.
    const std::optional<std::optional<BotCreationResult>> created = runTask(bots->createBot("s1", draft));
    ASSERT_TRUE(created && *created);
    // The token was only in the reply, so the bot already added by the event must not make the
    // holder throw the reply's other fields away.
    EXPECT_EQ((*created)->token, "tok-123");
    EXPECT_EQ(idsOf(bots->bots()), (QStringList { "b0", "b1" }));

    // The same race for both kinds of webhook.
    server.script("integration.webhook.create",
        FakeServer::Reply::handler([this](const QJsonObject &request) -> std::optional<QJsonObject> {
            event("integration.webhook.created", { { "webhook", webhookJson("w1", "s1") } });
            return replyTo(request, { { "webhook", webhookJson("w1", "s1") }, { "webhook_url", "u" } });
        }));
    // An empty payload loads as an empty list. The load is still needed, as it makes "s1" the
    // space whose records the holder shows.
    server.script("integration.webhook.list", FakeServer::Reply::response({}));
    ASSERT_TRUE(runTask(webhooks->loadWebhooks("s1")));
    WebhookDraft hook;
    hook.name = "CI";
    hook.channelId = "c1";
    ASSERT_TRUE(runTask(webhooks->createWebhook("s1", hook)));
    EXPECT_EQ(idsOf(webhooks->webhooks()), QStringList { "w1" });

    // Another space's created event and one without its record change nothing.
    int notified = 0;
    // Connected only now, so the notifications of the load and the create above are not counted.
    QObject::connect(bots.get(), &IntegrationBotsProvider::changed, [&] { ++notified; });
    event("integration.bot.created", { { "bot", botJson("b9", "s2") } });
    event("integration.bot.created", { { "nope", 1 } });
    // This record is of the right space but is not in the list. An update must not add it, or "b8"
    // would show up in the ids below.
    event("integration.bot.updated", { { "bot", botJson("b8", "s1") } });
    event("integration.bot.deleted", { { "bot_id", "b-unknown" } });
    // Four events were pushed and one notification is waited for, after which the ids must be the
    // same as before.
    ASSERT_TRUE(waitUntil([&] { return notified == 1; }));
    EXPECT_EQ(idsOf(bots->bots()), (QStringList { "b0", "b1" }));
}

// Two loads overlap and the older one is answered last. The holder must go by which load was
// started last, not by which reply came last.
TEST_F(IntegrationHoldersTest, ASupersededSpaceLoadIsDropped)
{
    hold("integration.outgoing.list");
    auto loadA = startTask(outgoing->loadOutgoingWebhooks("sA"));
    ASSERT_TRUE(waitHeld("integration.outgoing.list"));
    // Load A's request is already in its slot, so this new script answers only load B. The slot
    // stays in the table, which lets release answer load A further down.
    server.script("integration.outgoing.list",
        FakeServer::Reply::response({ { "webhooks", QJsonArray { webhookJson("oB", "sB") } } }));
    auto loadB = startTask(outgoing->loadOutgoingWebhooks("sB"));
    ASSERT_TRUE(waitUntil([&] { return loadB.done(); }));
    EXPECT_EQ(idsOf(outgoing->webhooks()), QStringList { "oB" });
    // The late reply carries load A's own request_id, so it reaches load A and lets that task end.
    // Only the holder's own check keeps "oA" out of the list.
    release("integration.outgoing.list", { { "webhooks", QJsonArray { webhookJson("oA", "sA") } } });
    ASSERT_TRUE(waitUntil([&] { return loadA.done(); }));
    EXPECT_EQ(idsOf(outgoing->webhooks()), QStringList { "oB" });
    // The end of the dropped load must not leave the holder marked as loading, nor move it back to
    // "sA".
    EXPECT_FALSE(outgoing->isLoading());
    EXPECT_EQ(outgoing->currentSpaceId(), QString("sB"));
}

// The first create is held open, so every call made before its release meets a holder that is busy
// with a change.
TEST_F(IntegrationHoldersTest, ASecondChangeIsRefusedWithoutARequest)
{
    hold("integration.webhook.create");
    WebhookDraft draft;
    draft.name = "CI";
    draft.channelId = "c1";
    auto first = startTask(webhooks->createWebhook("s1", draft));
    ASSERT_TRUE(waitHeld("integration.webhook.create"));
    EXPECT_TRUE(webhooks->isMutating());
    // A refused create still finishes: the outer optional has a value and the inner one is empty.
    // It ends without any reply from the server, as the only create request is still unanswered.
    const std::optional<std::optional<WebhookCreationResult>> second = runTask(webhooks->createWebhook("s1", draft));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    const std::optional<bool> removed = runTask(webhooks->deleteWebhook("w1", "s1"));
    // The comparison tells a refusal from a task that never ended, because an empty optional is
    // not equal to false.
    EXPECT_EQ(removed, false);
    EXPECT_EQ(webhooks->error(), std::nullopt) << "a refusal sets no error";
    // Counting on the server's side shows that the refusal came before anything was sent, not from
    // an answer.
    EXPECT_EQ(server.requests("integration.webhook.create").size(), 1);
    EXPECT_TRUE(server.requests("integration.webhook.delete").isEmpty());
    // A test runs beside a change.
    server.script("integration.webhook.test", FakeServer::Reply::response({ { "message_id", "m1" } }));
    const std::optional<std::optional<QString>> tested = runTask(webhooks->testWebhook("w1", "s1"));
    ASSERT_TRUE(tested && *tested);
    EXPECT_EQ(**tested, "m1");
    // The reply leaves out the webhook URL and the secret, yet it must still end the change and
    // free the holder for the next one.
    release("integration.webhook.create", { { "webhook", webhookJson("w1", "s1") } });
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_FALSE(webhooks->isMutating());

    // The outgoing holder refuses the same way, while a rotation runs.
    hold("integration.outgoing.rotate_signing_secret");
    auto rotating = startTask(outgoing->rotateSigningSecret("o1", "s1"));
    ASSERT_TRUE(waitHeld("integration.outgoing.rotate_signing_secret"));
    EXPECT_EQ(runTask(outgoing->deleteWebhook("o1", "s1")), false);
    // The outgoing toggle has no request of its own and would be sent as
    // "integration.outgoing.update", so that is the type checked below.
    EXPECT_EQ(runTask(outgoing->toggleActive("o1", false, "s1")), false);
    EXPECT_TRUE(server.requests("integration.outgoing.delete").isEmpty());
    EXPECT_TRUE(server.requests("integration.outgoing.update").isEmpty());
    // The rotation is answered so that its task ends before the fixture is taken down.
    release("integration.outgoing.rotate_signing_secret", { { "webhook", webhookJson("o1", "s1") } });
    ASSERT_TRUE(waitUntil([&] { return rotating.done(); }));
}

// The holder keeps two errors: error() also tells of failed changes, while loadError() tells only
// of the list. Each step below fails one kind of call and checks which of them moved.
TEST_F(IntegrationHoldersTest, AFailedToggleKeepsTheRecordAndTheListErrorFollowsTheLastLoad)
{
    server.script("integration.webhook.list",
        FakeServer::Reply::response({ { "webhooks", QJsonArray { webhookJson("w1", "s1") } } }));
    ASSERT_TRUE(runTask(webhooks->loadWebhooks("s1")));
    // A failure arrives as an ordinary response with an "error" field. The spaces around the text
    // are there to show that it is trimmed before it is stored.
    server.script("integration.webhook.toggle", FakeServer::Reply::response({ { "error", " permission denied " } }));
    EXPECT_EQ(runTask(webhooks->toggleWebhook("w1", false, "s1")), false);
    EXPECT_TRUE(webhooks->webhooks().at(0).isActive) << "the switch follows the stored record";
    EXPECT_EQ(webhooks->error(), QString("permission denied"));
    EXPECT_EQ(webhooks->loadError(), std::nullopt) << "the list is not hidden by a failed change";

    server.script(
        "integration.webhook.test", FakeServer::Reply::response({ { "error", "integration service unavailable" } }));
    // A failed test ends with an empty inner optional, and it touches neither the list nor its
    // error.
    const std::optional<std::optional<QString>> tested = runTask(webhooks->testWebhook("w1", "s1"));
    ASSERT_TRUE(tested);
    EXPECT_FALSE(tested->has_value());
    EXPECT_EQ(webhooks->loadError(), std::nullopt);
    EXPECT_EQ(idsOf(webhooks->webhooks()), QStringList { "w1" });

    server.script("integration.webhook.list", FakeServer::Reply::response({ { "error", "rate limit" } }));
    // The assertion holds although the load fails: it shows that the task ended, and the outcome
    // has to be read from loadError().
    ASSERT_TRUE(runTask(webhooks->loadWebhooks("s1")));
    EXPECT_EQ(webhooks->loadError(), QString("rate limit"));
    EXPECT_EQ(idsOf(webhooks->webhooks()), QStringList { "w1" }) << "a failed load keeps the list";
}

// The event payloads hold only the webhook's id. Each holder must fill in a reason itself, and the
// two kinds use different ones.
TEST_F(IntegrationHoldersTest, DisabledEventsWithoutAReasonCountAsAutomatic)
{
    server.script("integration.webhook.list",
        FakeServer::Reply::response({ { "webhooks", QJsonArray { webhookJson("w1", "s1") } } }));
    ASSERT_TRUE(runTask(webhooks->loadWebhooks("s1")));
    server.script("integration.outgoing.list",
        FakeServer::Reply::response({ { "webhooks", QJsonArray { webhookJson("o1", "s1") } } }));
    ASSERT_TRUE(runTask(outgoing->loadOutgoingWebhooks("s1")));
    event("integration.webhook.disabled", { { "webhook_id", "w1" } });
    event("integration.outgoing.disabled", { { "webhook_id", "o1" } });
    // Events arrive in their own time, so the test waits for both records to turn inactive before
    // it reads the reasons. Each list was loaded with one record, so index 0 exists.
    ASSERT_TRUE(
        waitUntil([&] { return !webhooks->webhooks().at(0).isActive && !outgoing->webhooks().at(0).isActive; }));
    EXPECT_EQ(webhooks->webhooks().at(0).disabledReason, QString("auto_failures"));
    EXPECT_TRUE(webhooks->webhooks().at(0).isAutoDisabled());
    EXPECT_EQ(outgoing->webhooks().at(0).disabledReason, QString("auto_outgoing_consecutive_failures"));
    EXPECT_TRUE(outgoing->webhooks().at(0).isAutoDisabled());
}

// The current space is "s1" throughout. A record from a reply may join the list only if it belongs
// to that space.
TEST_F(IntegrationHoldersTest, AReplyForAnotherSpacesWebhookIsNotAppended)
{
    server.script("integration.outgoing.list", FakeServer::Reply::response({}));
    ASSERT_TRUE(runTask(outgoing->loadOutgoingWebhooks("s1")));
    server.script("integration.outgoing.get", FakeServer::Reply::response({ { "webhook", webhookJson("o9", "s2") } }));
    // The refresh itself finishes, so the empty list that follows is the holder's choice and not
    // the result of a lost reply.
    ASSERT_TRUE(runTask(outgoing->refreshWebhook("o9", "s2")));
    EXPECT_TRUE(outgoing->webhooks().isEmpty());
    server.script("integration.outgoing.test", FakeServer::Reply::response({ { "http_status", 200 } }));
    ASSERT_TRUE(runTask(outgoing->testWebhook("o1", "s1")));
    EXPECT_TRUE(outgoing->webhooks().isEmpty()) << "a test reply without a record matches nothing";
    // The counter-check: the same call with a record of "s1" does add it, so the empty lists above
    // do not merely mean that a refresh never adds anything.
    server.script("integration.outgoing.get", FakeServer::Reply::response({ { "webhook", webhookJson("o1", "s1") } }));
    ASSERT_TRUE(runTask(outgoing->refreshWebhook("o1", "s1")));
    EXPECT_EQ(idsOf(outgoing->webhooks()), QStringList { "o1" }) << "one of the current space is appended";
}

// Each holder is given something to forget first: two get a list and the webhook one an error.
// Otherwise the checks at the end would pass on holders that never held anything.
TEST_F(IntegrationHoldersTest, SignOutForgetsTheListsErrorsAndSpaces)
{
    server.script(
        "integration.bot.list", FakeServer::Reply::response({ { "bots", QJsonArray { botJson("b1", "s1") } } }));
    ASSERT_TRUE(runTask(bots->loadBots("s1")));
    server.script("integration.webhook.list", FakeServer::Reply::response({ { "error", "boom" } }));
    ASSERT_TRUE(runTask(webhooks->loadWebhooks("s1")));
    server.script("integration.outgoing.list",
        FakeServer::Reply::response({ { "webhooks", QJsonArray { webhookJson("o1", "s1") } } }));
    ASSERT_TRUE(runTask(outgoing->loadOutgoingWebhooks("s1")));
    // A single call clears all three holders, through the enrolment made in SetUp.
    ASSERT_TRUE(runTask(scope.clearAll()));
    EXPECT_TRUE(bots->bots().isEmpty());
    EXPECT_EQ(bots->currentSpaceId(), std::nullopt);
    EXPECT_EQ(webhooks->error(), std::nullopt);
    EXPECT_EQ(webhooks->currentSpaceId(), std::nullopt);
    EXPECT_TRUE(outgoing->webhooks().isEmpty());
    EXPECT_EQ(outgoing->currentSpaceId(), std::nullopt);
}

TEST_F(IntegrationHoldersTest, IssuedSecretsReachOnlyTheResults)
{
    // Capturing starts before the first create, so the requests and replies that carry secrets all
    // fall inside it.
    ConsoleCapture console;
    // Each value contains the same word "SECRET", so one search covers all five, and the number
    // after it tells which one was logged when the check fails.
    const QString token = "tok-SECRET-1", botSecret = "whsec-SECRET-2", url = "http://127.0.0.1:1/hooks/w1/SECRET-3",
                  hookSecret = "sig-SECRET-4", outSecret = "out-SECRET-5";
    server.script("integration.bot.create",
        FakeServer::Reply::response(
            { { "bot", botJson("b1", "s1") }, { "token", token }, { "webhook_signing_secret", botSecret } }));
    server.script("integration.webhook.create",
        FakeServer::Reply::response(
            { { "webhook", webhookJson("w1", "s1") }, { "webhook_url", url }, { "signing_secret", hookSecret } }));
    server.script("integration.outgoing.create",
        FakeServer::Reply::response({ { "webhook", webhookJson("o1", "s1") }, { "signing_secret", outSecret } }));
    BotDraft bot;
    bot.name = "ci";
    // The bot is set to receive its events by webhook, with event types and a URL, to go with the
    // signing secret in the scripted reply.
    bot.mode = BotEventDeliveryMode::webhook;
    bot.eventTypes = QList<OutgoingWebhookEventType> { OutgoingWebhookEventType::messageCreated };
    bot.webhookUrl = "https://ci.example/hook";
    const auto createdBot = runTask(bots->createBot("s1", bot));
    ASSERT_TRUE(createdBot && *createdBot);
    // The caller must get the secret unchanged. Without this check, code that masked it
    // everywhere, results included, would pass the log check as well.
    EXPECT_EQ((*createdBot)->webhookSigningSecret, botSecret);
    WebhookDraft hook;
    hook.name = "CI";
    hook.channelId = "c1";
    const auto createdHook = runTask(webhooks->createWebhook("s1", hook));
    ASSERT_TRUE(createdHook && *createdHook);
    EXPECT_EQ((*createdHook)->webhookUrl, url);
    OutgoingWebhookDraft out;
    out.name = "Out";
    out.url = "https://ci.example/out";
    out.eventTypes = QList<OutgoingWebhookEventType> { OutgoingWebhookEventType::reactionAdded };
    const auto createdOut = runTask(outgoing->createWebhook("s1", out));
    ASSERT_TRUE(createdOut && *createdOut);
    EXPECT_EQ((*createdOut)->signingSecret, outSecret);

    // Both lists of captured lines are searched, so a secret is found whichever of them it ended
    // up in.
    QStringList everything = console.lines + console.quietLines;
    // The loop below passes on an empty list, so this check keeps the test from succeeding just
    // because nothing was logged.
    EXPECT_FALSE(everything.isEmpty()) << "the frames were logged";
    for (const QString &line : everything)
        EXPECT_FALSE(line.contains("SECRET")) << line.toStdString();
}

} // namespace integration_holders_test
