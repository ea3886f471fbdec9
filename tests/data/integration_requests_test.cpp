// What the integration repositories and use cases send, and how they read
// the replies: the delivery block, payload keys sent only when given, replies
// without payload, blank and padded error texts, and replies of the wrong shape.
#include "core/network/network_exception.h"
#include "data/repositories/integration_bot_repository_impl.h"
#include "data/repositories/integration_outgoing_webhook_repository_impl.h"
#include "data/repositories/integration_webhook_repository_impl.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"

#include "loopback_client_test.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace integration_requests_test {

using T = OutgoingWebhookEventType;

// Adds a view of what was sent to the loopback fixture. A test scripts the reply for a request
// type first, then runs the call, then compares the payload the server recorded.
class IntegrationRequestsTest : public LoopbackClientTest
{
public:
    // Reads the newest frame of the type, so a check has to come straight after the call it
    // judges. With nothing sent it gives an empty object, so a check that a key is absent means
    // something once the run itself is known to have succeeded.
    QJsonObject lastPayload(const QString &type)
    {
        const QList<FakeServer::Frame> sent = server.requests(type);
        return sent.isEmpty() ? QJsonObject() : sent.last().json->value("payload").toObject();
    }
};

TEST_F(IntegrationRequestsTest, TheBotDeliveryBlockFollowsTheMode)
{
    const auto repository = makeRepository<IntegrationBotRepositoryImpl>();
    CreateBotUseCase create(repository);
    UpdateBotUseCase update(repository);
    // The replies are persistent because one script has to answer several calls: update is sent
    // three times below.
    server.script("integration.bot.create", FakeServer::Reply::response({ { "bot", QJsonObject {} } }).persistent());
    server.script("integration.bot.update", FakeServer::Reply::response({ { "id", "b1" } }).persistent());

    // Events, channels and an endpoint are filled in on purpose, to show that mode none discards
    // them. The two lists go out as empty arrays, the endpoint key is left out, and "  ci  " is
    // trimmed to "ci".
    BotDraft none;
    none.name = "  ci  ";
    none.mode = BotEventDeliveryMode::none;
    none.eventTypes = QList<T> { T::messageCreated };
    none.channelIds = QStringList { "c1" };
    none.webhookUrl = "https://ci.example/hook";
    ASSERT_TRUE(run(create.execute("s1", none)).value()->isSuccess());
    // The whole object is compared, so a stray key such as webhook_url would fail here as surely
    // as a missing one.
    EXPECT_EQ(lastPayload("integration.bot.create"),
        (QJsonObject { { "space_id", "s1" }, { "name", "ci" }, { "event_delivery_mode", "none" },
            { "event_types", QJsonArray {} }, { "channel_ids", QJsonArray {} } }));

    // Switching an existing bot to none differs from creating one: webhook_url is sent as an empty
    // string instead of being omitted, because the bot may already have an endpoint stored.
    BotDraft toNone;
    toNone.name = "ci";
    toNone.mode = BotEventDeliveryMode::none;
    const auto updated = run(update.execute("b1", "s1", toNone)).value();
    ASSERT_TRUE(updated->isSuccess());
    EXPECT_EQ(updated->data()->id, "b1") << "a payload without \"bot\" is the bot itself";
    EXPECT_EQ(lastPayload("integration.bot.update").value("webhook_url"), QJsonValue("")) << "clears the endpoint";

    // The copy keeps the name "ci". An endpoint given together with poll is dropped, and the key
    // is absent, not empty as it was for none.
    BotDraft toPoll = toNone;
    toPoll.mode = BotEventDeliveryMode::poll;
    toPoll.eventTypes = QList<T> { T::reactionAdded };
    toPoll.webhookUrl = "https://ci.example/hook";
    ASSERT_TRUE(run(update.execute("b1", "s1", toPoll)).value()->isSuccess());
    EXPECT_FALSE(lastPayload("integration.bot.update").contains("webhook_url"));

    // The mode stays unset, which is different from none: the key must be missing from the update,
    // not filled with a default.
    BotDraft unchanged;
    unchanged.name = "ci";
    unchanged.eventTypes = QList<T> {};
    ASSERT_TRUE(run(update.execute("b1", "s1", unchanged)).value()->isSuccess()) << "no delivery check without a mode";
    EXPECT_FALSE(lastPayload("integration.bot.update").contains("event_delivery_mode"));

    // No events are set, which poll does not accept. The use case hands the refusal back as a
    // failed result inside a completed run, so the error is read from the value. The single create
    // request counted afterwards is the one from the first step.
    BotDraft poll;
    poll.name = "ci";
    poll.mode = BotEventDeliveryMode::poll;
    const auto refused = run(create.execute("s1", poll)).value();
    EXPECT_EQ(refused->error().message(), "Выберите хотя бы одно событие");
    EXPECT_EQ(server.requests("integration.bot.create").size(), 1) << "refused without a request";
}

// The repositories are mostly called directly here, so a failure ends the run itself and is read
// with errorMessage(), where a use case would wrap it in a result.
TEST_F(IntegrationRequestsTest, RepliesWithoutPayloadBlankErrorsAndWrongShapes)
{
    const auto bots = makeRepository<IntegrationBotRepositoryImpl>();
    const auto hooks = makeRepository<IntegrationWebhookRepositoryImpl>();
    const auto out = makeRepository<IntegrationOutgoingWebhookRepositoryImpl>();

    // The frame has no payload key at all. A delete has nothing to read from its reply, so this
    // still counts as success, whereas the create below needs a record and fails on the same
    // shape.
    server.script("integration.bot.delete",
        FakeServer::Reply::frame(QJsonObject { { "type", "integration.bot.delete.response" } }));
    EXPECT_TRUE(run(bots->deleteBot("b1", "s1")).succeeded());
    // An error of blanks is no error, so the delete succeeds. The next script shows the other
    // side: " webhook not found " is a real error and is reported without its outer spaces.
    server.script("integration.webhook.delete", FakeServer::Reply::response({ { "error", "   " } }));
    EXPECT_TRUE(run(hooks->deleteWebhook("w1", "s1")).succeeded());
    server.script("integration.outgoing.delete", FakeServer::Reply::response({ { "error", " webhook not found " } }));
    const auto deleteFailed = run(out->deleteOutgoingWebhook("o1", "s1"));
    EXPECT_EQ(deleteFailed.errorMessage(), "webhook not found");

    server.script("integration.webhook.create",
        FakeServer::Reply::frame(QJsonObject { { "type", "integration.webhook.create.response" } }));
    WebhookDraft draft;
    draft.name = "CI";
    draft.channelId = "c1";
    EXPECT_EQ(run(hooks->createWebhook("s1", draft)).errorMessage(), "Empty payload from integration.webhook.create");

    // A payload without its list key reads as an empty list, both for webhooks and for their logs.
    server.script("integration.webhook.list", FakeServer::Reply::response({}));
    EXPECT_TRUE(run(hooks->listWebhooks("s1")).value()->isEmpty());
    server.script("integration.webhook.logs", FakeServer::Reply::response({}));
    EXPECT_TRUE(run(hooks->getDeliveryLogs("w1", "all", "s1")).value()->isEmpty());

    // The element 5 is a number where a bot object belongs. The whole call must fail, not skip the
    // element or return an empty list.
    server.script("integration.bot.list", FakeServer::Reply::response({ { "bots", QJsonArray { 5 } } }));
    const auto wrongShape = run(bots->listBots("s1"));
    ASSERT_FALSE(wrongShape.succeeded());
    EXPECT_TRUE(wrongShape.errorClass() == "NetworkException") << wrongShape.errorMessage().toStdString();

    // The same error key that made the outgoing delete fail is plain data in this reply.
    server.script("integration.outgoing.test",
        FakeServer::Reply::response({ { "error", "connection refused" }, { "http_status", 0 } }));
    const auto tested = run(out->testOutgoingWebhook("o1", "s1"));
    ASSERT_TRUE(tested.succeeded()) << "the target's failure belongs to the result";
    EXPECT_EQ(tested.value()->error, QString("connection refused"));

    // A draft with one field set must send that field and the two ids alone. Name and channel are
    // unset, so neither key may appear, not even with an empty value.
    WebhookDraft pushOnly;
    pushOnly.defaultPush = true;
    server.script("integration.webhook.update", FakeServer::Reply::response({ { "webhook", QJsonObject {} } }));
    ASSERT_TRUE(run(hooks->updateWebhook("w1", "s1", pushOnly)).succeeded());
    EXPECT_EQ(lastPayload("integration.webhook.update"),
        (QJsonObject { { "space_id", "s1" }, { "webhook_id", "w1" }, { "default_push", true } }));

    // The caller gives just the ids and the filter; the limit of 50 and include_payload are added
    // by the repository.
    server.script("integration.outgoing.list_deliveries", FakeServer::Reply::response({}));
    ASSERT_TRUE(run(out->listDeliveries("o1", "failed", "s1")).succeeded());
    EXPECT_EQ(lastPayload("integration.outgoing.list_deliveries"),
        (QJsonObject { { "space_id", "s1" }, { "webhook_id", "o1" }, { "filter", "failed" }, { "limit", 50 },
            { "include_payload", true } }));
    // The filter is checked in the use case before anything is sent, so the request count stays at
    // 1, from the direct repository call above.
    ListOutgoingDeliveriesUseCase deliveries(out);
    EXPECT_EQ(run(deliveries.execute("o1", "recent", "s1")).value()->error().message(), "Недопустимый фильтр");
    EXPECT_EQ(server.requests("integration.outgoing.list_deliveries").size(), 1);
}

} // namespace integration_requests_test
