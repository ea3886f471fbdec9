// The local server's integrations: admins only, secrets handed out once,
// incoming webhooks that take a POST (signed or not) on the HTTP side, the
// delivery log and the switch-offs; outgoing deliveries of sent messages,
// posted only to a loopback receiver, recorded otherwise.
#include "local_server_harness.h"

#include "domain/entities/bot_account.h"
#include "domain/entities/message.h"
#include "domain/entities/outgoing_webhook.h"
#include "domain/entities/webhook.h"
#include "local_server/file_host.h"

#include "fake_http_server.h"

#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace local_server_test {

// Adds the HTTP side to the fixture: a file host that works on the same backend as the socket
// server. A hook created over a link can therefore be posted to over HTTP, and the resulting
// message seen on the link again.
class LocalServerIntegrationsTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        // Has to come first, since the file host is built on the backend that start() creates.
        start();
        files = std::make_unique<local_server::FileHost>(serverClock, *backend);
        ASSERT_TRUE(files->listen().isEmpty());
    }
    void TearDown() override
    {
        // The file host was built on the backend, which the base TearDown destroys, so it has to
        // go before that call.
        files.reset();
        LocalServerFixture::TearDown();
    }

    struct Http
    {
        // A request that got no HTTP answer has no status attribute, which reads as 0 and so
        // differs from any expected code.
        int status = 0;
        QJsonObject body;
    };
    // An empty signature sends no signature header at all, which is a different case from sending
    // a wrong one. The body goes out byte for byte, as a signature made over it requires.
    Http post(const QString &url, const QByteArray &body, const QByteArray &signature = {})
    {
        QNetworkRequest request { QUrl(url) };
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!signature.isEmpty())
            request.setRawHeader("X-Quorvelin-Signature", signature);
        QNetworkReply *reply = network.post(request, body);
        // The network manager works through the event loop, so the reply can finish only while
        // this waits.
        waitUntil([&] { return reply->isFinished(); }, kIoLimitMs);
        Http out { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object() };
        // Deleted later through the event loop, as Qt asks for network replies; status and body
        // have been copied out by now.
        reply->deleteLater();
        return out;
    }
    // HMAC-SHA256 over the exact body bytes, keyed with the secret's UTF-8 text, written as
    // "sha256=" and 64 lowercase hex digits. Signing a reformatted copy of the same JSON would
    // give another value.
    static QByteArray sign(const QByteArray &body, const QString &secret)
    {
        return "sha256=" + QMessageAuthenticationCode::hash(body, secret.toUtf8(), QCryptographicHash::Sha256).toHex();
    }
    // Puts the north space's id into the payload of each request. A space_id in `extra` would
    // replace it, because with() lets the later value win.
    QJsonObject hookRequest(TestLink &link, const QString &type, const QJsonObject &extra = {})
    {
        return link.request(type, with({ { "space_id", demo_seed::kNorthSpaceId } }, extra));
    }

    std::unique_ptr<local_server::FileHost> files;
    QNetworkAccessManager network;
};

// Checks who may manage integrations and where a bot's token shows up: in the reply to its
// creation, but neither in the event about it nor in a later list.
TEST_F(LocalServerIntegrationsTest, OnlyAdminsManageAndTokensComeBackOnce)
{
    auto alice = this->alice();
    auto boris = this->boris();
    // The same small payload serves list and create requests alike. The expected answer is the
    // permission error, so a create must be refused for the role before its missing fields are
    // complained about.
    for (const char *type : { "integration.bot.list", "integration.webhook.list", "integration.outgoing.list",
             "integration.bot.create", "integration.webhook.create" }) {
        SCOPED_TRACE(type);
        EXPECT_EQ(errorOf(hookRequest(*boris, type, { { "name", "x" } })), "permission denied");
    }
    const QList<BotAccount> seeded = [&] {
        QList<BotAccount> out;
        for (const QJsonValue &bot :
            TestLink::payloadOf(hookRequest(*alice, "integration.bot.list")).value("bots").toArray())
            out.append(BotAccount::fromJson(bot.toObject()));
        return out;
    }();
    // Asserted rather than expected, because at(0) below needs an element.
    ASSERT_EQ(seeded.size(), 1);
    EXPECT_EQ(seeded.at(0).resolvedDisplayName(), "Release Bot");

    // Taken before the request: the event may arrive ahead of the reply, and a later mark would
    // skip it.
    const qsizetype before = alice->frames.size();
    const BotCreationResult created = BotCreationResult::fromJson(TestLink::payloadOf(hookRequest(*alice,
        "integration.bot.create",
        { { "name", "ci" }, { "event_delivery_mode", "webhook" }, { "event_types", QJsonArray { "MESSAGE_CREATED" } },
            { "channel_ids", QJsonArray {} }, { "webhook_url", "https://ci.example/hook" } })));
    EXPECT_GE(created.token.size(), 32);
    // This bot has its events delivered by webhook, so its creation also yields a secret for
    // signing them.
    ASSERT_TRUE(created.webhookSigningSecret.has_value());
    const std::optional<QJsonObject> event = alice->waitForType("integration.bot.created", before);
    ASSERT_TRUE(event);
    // Searches the whole serialized event rather than one field, so the token would be found under
    // any key or nesting.
    EXPECT_FALSE(QJsonDocument(*event).toJson().contains(created.token.toUtf8())) << "events carry no token";
    const QJsonObject listed = TestLink::payloadOf(hookRequest(*alice, "integration.bot.list"));
    EXPECT_FALSE(QJsonDocument(listed).toJson().contains(created.token.toUtf8()));
    const BotTokenRegenerationResult rotated = BotTokenRegenerationResult::fromJson(
        TestLink::payloadOf(hookRequest(*alice, "integration.bot.regenerate_token", { { "bot_id", created.bot.id } })));
    // Shows that regenerating gives a different token; whether the old one still works is not
    // tested here.
    EXPECT_NE(rotated.token, created.token);
}

// Follows one webhook that requires signatures through its life: an accepted post, the message and
// events it causes, five kinds of rejected post, the failure log, and the switch-off. The steps
// share one failure count and one log, so adding or moving a post changes the numbers expected
// further down.
TEST_F(LocalServerIntegrationsTest, AnIncomingWebhookTakesSignedPostsAndLogsEveryDelivery)
{
    auto alice = this->alice();
    const WebhookCreationResult created
        = WebhookCreationResult::fromJson(TestLink::payloadOf(hookRequest(*alice, "integration.webhook.create",
            { { "name", "CI" }, { "channel_id", demo_seed::kNorthGeneralId }, { "icon_emoji", "🚀" },
                { "require_signature", true } })));
    // The address is the host, "/hooks/", the webhook's id and then the token as the last segment.
    // The wrong-token case below relies on this layout.
    ASSERT_TRUE(created.webhookUrl.startsWith(files->address() + "/hooks/" + created.webhook.id + "/"))
        << created.webhookUrl.toStdString();
    ASSERT_TRUE(created.webhook.tokenPrefix.has_value());

    // Carries a text, a rich member and an unknown key, so the test can tell which of them reach
    // the message.
    const QByteArray body = R"({"text": "Сборка **зелёная**", "attachments": [{"title": "main"}], "extra": 1})";
    const qsizetype before = alice->frames.size();
    const Http ok = post(created.webhookUrl, body, sign(body, created.signingSecret));
    EXPECT_EQ(ok.status, 200);
    EXPECT_FALSE(ok.body.value("message_id").toString().isEmpty());
    // The post came in over HTTP, yet its message has to appear on Alice's socket link, because
    // both servers share the backend.
    const std::optional<QJsonObject> posted = alice->waitForType("message.new", before);
    ASSERT_TRUE(posted);
    const Message shown = Message::fromJson(posted->value("payload").toObject().value("message").toObject());
    EXPECT_EQ(shown.text(), "Сборка **зелёная**");
    EXPECT_EQ(shown.authorDisplayName(), "🚀 CI") << "the webhook's emoji and name, not its author id";
    ASSERT_TRUE(shown.botMetadataJson().has_value());
    // Compared as parsed objects, so key order and spacing do not matter. Neither "text" nor
    // "extra" may appear; only the attachments remain.
    EXPECT_EQ(QJsonDocument::fromJson(shown.botMetadataJson()->toUtf8()).object(),
        QJsonObject({ { "attachments", QJsonArray { QJsonObject { { "title", "main" } } } } }))
        << "the rich members travel, nothing else";
    // The admins' lists hear of the delivery.
    const std::optional<QJsonObject> updated = alice->waitForType("integration.webhook.updated", before);
    // Searched from the same mark as the message, so the two events may arrive in either order.
    ASSERT_TRUE(updated);
    EXPECT_TRUE(Webhook::fromJson(updated->value("payload").toObject().value("webhook").toObject())
            .lastDeliveryAt.has_value());

    // Boris's reply quotes it under the webhook's name too.
    const QJsonObject reply = TestLink::payloadOf(this->boris()->request(QStringLiteral("message.send"),
        { { "conversation_id", demo_seed::kNorthGeneralId }, { "text", QStringLiteral("Отлично") },
            { "parent_message_id", shown.id() } }));
    const Message replied = Message::fromJson(reply.value("message").toObject());
    // Asserted because the next line dereferences the pointer.
    ASSERT_NE(replied.parentMessage(), nullptr);
    EXPECT_EQ(replied.parentMessage()->authorDisplayName(), "🚀 CI");

    struct Case
    {
        const char *name;
        QString url;
        QByteArray body;
        QByteArray signature;
        int status;
    };
    // Cuts the address at its last slash and appends another segment: ".../hooks/ID/TOKEN" becomes
    // ".../hooks/ID/nope". The id stays right, so only the token can be the cause of the refusal.
    const QString wrongToken = created.webhookUrl.left(created.webhookUrl.lastIndexOf('/')) + "/nope";
    // Each case isolates one reason. The empty object is signed correctly, so its 400 is about the
    // missing text. The large body is 1,048,577 bytes, one over 1 MiB, and unsigned, yet 413 is
    // expected, so size is judged before the signature. The wrong token comes with a valid
    // signature and still gives 404.
    const std::vector<Case> cases {
        { "wrong signature", created.webhookUrl, body, "sha256=00", 401 },
        { "no signature", created.webhookUrl, body, {}, 401 },
        { "no text", created.webhookUrl, "{}", sign("{}", created.signingSecret), 400 },
        { "too large", created.webhookUrl, QByteArray(1024 * 1024 + 1, 'x'), {}, 413 },
        { "wrong token", wrongToken, body, sign(body, created.signingSecret), 404 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post(c.url, c.body, c.signature).status, c.status);
    }
    const QJsonObject failed = TestLink::payloadOf(hookRequest(
        *alice, "integration.webhook.logs", { { "webhook_id", created.webhook.id }, { "filter", "failed" } }));
    // Four of the five cases count: two 401s, the 400 and the 413. The accepted post is left out
    // by the filter.
    EXPECT_EQ(failed.value("logs").toArray().size(), 4) << "an unknown token is not this webhook's delivery";
    // The log runs newest first: index 0 is the 413 and index 3 the oldest failure, the wrong
    // signature with its 401.
    EXPECT_EQ(WebhookDeliveryLog::fromJson(failed.value("logs").toArray().at(3).toObject()).httpStatus, 401);

    // Ten failures in a row switch it off; then it answers 410.
    const qsizetype beforeOff = alice->frames.size();
    // The four logged failures above plus these six make ten. The 404 did not count, and no
    // accepted post came in between.
    for (int i = 0; i < 6; ++i)
        post(created.webhookUrl, body, "sha256=00");
    const std::optional<QJsonObject> disabled = alice->waitForType("integration.webhook.disabled", beforeOff);
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->value("payload").toObject().value("disabled_reason").toString(), "auto_failures");
    // The signature is valid here, so the 410 comes from the switched-off state and not from the
    // post itself.
    EXPECT_EQ(post(created.webhookUrl, body, sign(body, created.signingSecret)).status, 410);
}

// Covers the webhook without signatures: its plain posts, its test request, and the change of
// address when the token is rotated.
TEST_F(LocalServerIntegrationsTest, AnUnsignedWebhookAndItsRotation)
{
    auto alice = this->alice();
    const WebhookCreationResult created
        = WebhookCreationResult::fromJson(TestLink::payloadOf(hookRequest(*alice, "integration.webhook.create",
            { { "name", "Alerts" }, { "channel_id", demo_seed::kNorthGeneralId }, { "require_signature", false } })));
    // No signature is passed, so no header is sent; the 200 shows that require_signature set to
    // false is honoured. An empty attachments list is accepted too.
    EXPECT_EQ(post(created.webhookUrl, R"({"text":"hi","attachments":[]})").status, 200);
    const WebhookTestResult tested = WebhookTestResult::fromJson(
        TestLink::payloadOf(hookRequest(*alice, "integration.webhook.test", { { "webhook_id", created.webhook.id } })));
    // A message id in the result means the test request posted a real message instead of only
    // checking the settings.
    EXPECT_FALSE(tested.messageId.isEmpty());
    const WebhookTokenRotationResult rotated = WebhookTokenRotationResult::fromJson(TestLink::payloadOf(
        hookRequest(*alice, "integration.webhook.rotate_token", { { "webhook_id", created.webhook.id } })));
    // The same kind of post was accepted a moment ago, so only the rotation can explain the 404.
    // It is the answer for an unknown token, not the 410 of a disabled webhook.
    EXPECT_EQ(post(created.webhookUrl, R"({"text":"old"})").status, 404) << "the old address is gone";
    EXPECT_EQ(post(rotated.webhookUrl, R"({"text":"new"})").status, 200);
}

// Drives deliveries through explicit test requests, so no message has to be sent. One target is
// recorded as delivered, the other fails until its webhook is switched off.
TEST_F(LocalServerIntegrationsTest, OutgoingTestsAreRecordedAndUnreachableTargetsSwitchOff)
{
    auto alice = this->alice();
    // Subscribes to created messages with the trigger "all" and an empty channel list. Only the
    // url differs between the two webhooks, so the different outcomes come from the target.
    const auto create = [&](const QString &url) {
        return OutgoingWebhookCreationResult::fromJson(
            TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.create",
                { { "name", "Out" }, { "url", url }, { "event_types", QJsonArray { "MESSAGE_CREATED" } },
                    { "channel_ids", QJsonArray {} }, { "trigger", "all" }, { "trigger_config_json", "" },
                    { "include_context", false }, { "context_size", 0 } })));
    };
    const OutgoingWebhookCreationResult good = create("https://ci.example/out");
    EXPECT_FALSE(good.signingSecret.isEmpty());
    const OutgoingWebhookTestResult delivered = OutgoingWebhookTestResult::fromJson(
        TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.test", { { "webhook_id", good.webhook.id } })));
    // Nothing is contacted at this host; the delivery is only recorded, and recorded as a 200
    // without an error.
    EXPECT_EQ(delivered.httpStatus, 200);
    EXPECT_FALSE(delivered.error.has_value());

    // The .invalid ending is reserved and never resolves, so this target stands for a host that
    // cannot be reached.
    const OutgoingWebhookCreationResult bad = create("https://down.invalid/out");
    const qsizetype before = alice->frames.size();
    // Five failed tests in a row are enough here, while the incoming webhook above takes ten
    // failures. The mark is taken before the loop so that the event is found whichever reply it
    // arrives next to.
    for (int i = 0; i < 5; ++i) {
        const OutgoingWebhookTestResult failed = OutgoingWebhookTestResult::fromJson(TestLink::payloadOf(
            hookRequest(*alice, "integration.outgoing.test", { { "webhook_id", bad.webhook.id } })));
        EXPECT_TRUE(failed.error.has_value());
    }
    ASSERT_TRUE(alice->waitForType("integration.outgoing.disabled", before));
    const QJsonObject deliveryLog = TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.list_deliveries",
        { { "webhook_id", bad.webhook.id }, { "filter", "failed" }, { "limit", 50 }, { "include_payload", true } }));
    // One entry per test request. The exact size shows that failed tests add no further attempts
    // of their own to the log.
    ASSERT_EQ(deliveryLog.value("deliveries").toArray().size(), 5);
    // The virtual clock has not moved, so a failed test delivery is given up at once, unlike the
    // delivery of a sent message, which is first held for a retry.
    EXPECT_EQ(OutgoingWebhookDelivery::fromJson(deliveryLog.value("deliveries").toArray().at(0).toObject()).status,
        OutgoingDeliveryStatus::deadLetter);
    const OutgoingWebhook listed = OutgoingWebhook::fromJson(
        TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.get", { { "webhook_id", bad.webhook.id } }))
            .value("webhook")
            .toObject());
    // Read back with a fresh request, so the switch-off is in the stored webhook and not just in
    // the event.
    EXPECT_TRUE(listed.isAutoDisabled());
}

// Sent messages reach a loopback receiver, signed with the webhook's secret;
// a receiver that rejects the signature (here: after a rotation it has not
// heard of) leaves a 401 in the log. Targets elsewhere are never contacted.
TEST_F(LocalServerIntegrationsTest, SentMessagesArePostedSignedToALoopbackReceiverAndItsAnswerIsLogged)
{
    auto alice = this->alice();
    auto boris = this->boris();
    FakeHttpServer receiver;
    QString knownSecret;
    // Checks each request as it arrives and sets the route's answer from the result, which relies
    // on the receiver choosing its response after this signal. knownSecret is captured by
    // reference, so the handler uses whatever the test has stored there by then.
    QObject::connect(&receiver, &FakeHttpServer::requestReceived, &receiver, [&](int index) {
        const FakeHttpServer::Request &request = receiver.requests().at(index);
        const bool signedRight = request.header("X-Quorvelin-Signature") == sign(request.body, knownSecret);
        receiver.route(QStringLiteral("/quorvelin"),
            signedRight ? FakeHttpServer::Response::bytes("ok")
                        : FakeHttpServer::Response::bytes("bad signature", 401));
    });
    // Binds the webhook to the general channel and leaves trigger and its config to the caller;
    // the planning channel is used later to show that the binding holds.
    const auto create = [&](const QString &url, const QString &trigger, const QString &config) {
        return OutgoingWebhookCreationResult::fromJson(
            TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.create",
                { { "name", "Out" }, { "url", url }, { "event_types", QJsonArray { "MESSAGE_CREATED" } },
                    { "channel_ids", QJsonArray { demo_seed::kNorthGeneralId } }, { "trigger", trigger },
                    { "trigger_config_json", config }, { "include_context", false }, { "context_size", 0 } })));
    };
    const QString target = QStringLiteral("https://127.0.0.1:%1/quorvelin").arg(receiver.port());
    // Three webhooks listen to the same channel, one for each way a delivery can go: posted to the
    // loopback receiver, recorded only, and failing to resolve. One message therefore exercises
    // them all.
    const OutgoingWebhookCreationResult created = create(target, "all", "");
    const OutgoingWebhookCreationResult keywords
        = create("https://ci.example/out", "keywords", R"({"keywords":["деплой"],"case_sensitive":false})");
    const OutgoingWebhookCreationResult unreachable = create("https://down.invalid/out", "all", "");
    // The secret exists only once the webhook is created. No message has been sent yet, so no
    // delivery can reach the receiver before it is known.
    knownSecret = created.signingSecret;
    // Asks the server again on each call, so it can be used inside a wait to follow a delivery's
    // progress. The list comes newest first, which is why first() below means the latest delivery.
    const auto deliveries = [&](const QString &webhookId) {
        QList<OutgoingWebhookDelivery> out;
        for (const QJsonValue &item : TestLink::payloadOf(hookRequest(*alice, "integration.outgoing.list_deliveries",
                                                              { { "webhook_id", webhookId }, { "filter", "all" },
                                                                  { "limit", 50 }, { "include_payload", true } }))
                                          .value("deliveries")
                                          .toArray())
            out.append(OutgoingWebhookDelivery::fromJson(item.toObject()));
        return out;
    };
    // Boris sends and Alice watches, which shows that deliveries do not depend on the sender being
    // an admin. Checking the reply type catches a refused message here and not as a missing
    // delivery later.
    const auto say = [&](const QString &conversationId, const QString &text) {
        EXPECT_EQ(typeOf(boris->request(
                      QStringLiteral("message.send"), { { "conversation_id", conversationId }, { "text", text } })),
            QStringLiteral("message.send.response"));
    };

    say(demo_seed::kNorthGeneralId, QStringLiteral("Деплой готов"));
    // The post and its answer take place after the message is acknowledged, so the log is polled
    // until the 200 is there. The empty check guards first().
    ASSERT_TRUE(waitUntil(
        [&] {
            return !deliveries(created.webhook.id).isEmpty()
                && deliveries(created.webhook.id).first().httpStatus == 200;
        },
        kIoLimitMs));
    // Exactly one request: the other two webhooks handled the same message without contacting the
    // receiver.
    ASSERT_EQ(receiver.requests().size(), 1);
    // Copied, so the later message's request cannot disturb it.
    const FakeHttpServer::Request posted = receiver.requests().first();
    EXPECT_EQ(posted.method, "POST");
    const QJsonObject event = QJsonDocument::fromJson(posted.body).object();
    EXPECT_EQ(event.value("type").toString(), "MESSAGE_CREATED");
    EXPECT_EQ(event.value("data").toObject().value("message").toObject().value("text").toString(), "Деплой готов");
    EXPECT_EQ(deliveries(created.webhook.id).first().status, OutgoingDeliveryStatus::delivered);
    // The configured keyword is lower case and the message starts with a capital; case_sensitive
    // is false, so they match.
    EXPECT_EQ(deliveries(keywords.webhook.id).size(), 1) << "the keyword matched, whatever its case";
    EXPECT_EQ(deliveries(keywords.webhook.id).first().httpStatus, 200) << "recorded, not sent";
    // A target that never answers is retried, and given up once its retry time has passed.
    const OutgoingWebhookDelivery retrying = deliveries(unreachable.webhook.id).first();
    EXPECT_EQ(retrying.status, OutgoingDeliveryStatus::retrying);
    EXPECT_TRUE(retrying.nextAttemptAt.has_value());
    // Moves virtual time by the whole retry delay in milliseconds, so the retry runs without real
    // waiting. The cast comes before the multiplication to keep it in 64 bits.
    clock.advance(qint64(messaging_server::Model::kOutgoingRetrySecs) * 1000);
    const OutgoingWebhookDelivery dead = deliveries(unreachable.webhook.id).first();
    EXPECT_EQ(dead.status, OutgoingDeliveryStatus::deadLetter);
    // The first try and the retry are counted on the same delivery, so the entry read before the
    // advance and this one show two stages of one record.
    EXPECT_EQ(dead.attemptCount, messaging_server::Model::kOutgoingAttempts);
    EXPECT_EQ(dead.errorReason, QStringLiteral("could not resolve host"));

    // Another channel, and a message without the keyword, cause nothing.
    say(demo_seed::kNorthPlanningId, QStringLiteral("Деплой завтра"));
    // The text does contain the keyword, so only the channel binding keeps the count at 1.
    EXPECT_EQ(deliveries(keywords.webhook.id).size(), 1);

    // A new secret the receiver does not know: its 401 is logged as a failure.
    TestLink::payloadOf(
        hookRequest(*alice, "integration.outgoing.rotate_signing_secret", { { "webhook_id", created.webhook.id } }));
    // The result of the rotation is dropped and knownSecret left alone, so the receiver goes on
    // checking with the old secret. The mark is taken after the rotation's reply, so an update
    // written before that reply is not mistaken for the one about the failure.
    const qsizetype before = alice->frames.size();
    say(demo_seed::kNorthGeneralId, QStringLiteral("Ещё одно сообщение"));
    // Waits for a second entry and for its answer. The size alone would not do, because an entry
    // can be listed before the receiver has replied.
    ASSERT_TRUE(waitUntil(
        [&] {
            return deliveries(created.webhook.id).size() == 2
                && deliveries(created.webhook.id).first().httpStatus == 401;
        },
        kIoLimitMs));
    const OutgoingWebhookDelivery rejected = deliveries(created.webhook.id).first();
    // The receiver did answer, so the delivery is marked failed; the unreachable target, which
    // gave no answer, went to retrying instead.
    EXPECT_EQ(rejected.status, OutgoingDeliveryStatus::failed);
    EXPECT_EQ(rejected.errorReason, std::optional<QString>("HTTP 401"));
    // The preview holds the body of the receiver's own answer, so an admin can see why it refused.
    EXPECT_EQ(rejected.bodyPreview, std::optional<QString>("bad signature"));
    EXPECT_EQ(deliveries(keywords.webhook.id).size(), 1) << "no keyword, no delivery";
    const std::optional<QJsonObject> updated = alice->waitForType("integration.outgoing.updated", before);
    ASSERT_TRUE(updated) << "the admins hear of the failure count";
    // The first delivery succeeded, so this rejection is the only one in the current run of
    // failures.
    EXPECT_EQ(
        OutgoingWebhook::fromJson(updated->value("payload").toObject().value("webhook").toObject()).consecutiveFailures,
        1);
}

} // namespace local_server_test
