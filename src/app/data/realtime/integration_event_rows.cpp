/*
 * Registers the decoders that turn integration and poll payloads into typed events on the router.
 * Created and updated rows read a nested object, while deleted and disabled rows need just an id.
 * A required value that is missing throws json::TypeError out of the row, and
 * ServerEventRouter::dispatch catches it, so the frame is dropped with a log line and listeners
 * don't get a half-filled event. The poll row is looser: with no id in the payload it still
 * delivers, with an empty pollId.
 */
#include "data/realtime/integration_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/poll_events.h"

namespace {

// Throwing here is what rejects the frame. The error carries the key, the expected type and the
// value found, which for an absent key is an undefined QJsonValue.
QJsonObject requiredObject(const QJsonObject &payload, const QString &key)
{
    const std::optional<QJsonObject> object = json::objectIfAny(payload, key);
    if (!object)
        throw json::TypeError(key, QStringLiteral("object"), payload.value(key));
    return *object;
}

QString requiredText(const QJsonObject &payload, const QString &key)
{
    const std::optional<QString> text = json::stringOrNone(payload, key);
    if (!text)
        throw json::TypeError(key, QStringLiteral("string"), payload.value(key));
    return *text;
}

// Gives a disabled event a reason even when the frame states none; the caller picks the fallback
// that fits its kind of webhook.
QString reasonOr(const QJsonObject &payload, const QString &fallback)
{
    return json::stringOrNone(payload, QStringLiteral("disabled_reason")).value_or(fallback);
}

} // namespace

void addIntegrationEventRows(ServerEventRouter &router)
{
    using namespace server;
    // The rows outlive this function, so the lambdas below capture these keys by value; a
    // reference would dangle by the time a frame arrives.
    const QString bot = QStringLiteral("bot");
    const QString webhook = QStringLiteral("webhook");
    const QString webhookId = QStringLiteral("webhook_id");

    router.add<IntegrationBotCreated>(QStringLiteral("integration.bot.created"),
        [bot](const QJsonObject &p) { return IntegrationBotCreated { BotAccount::fromJson(requiredObject(p, bot)) }; });
    // Two frame types become one event type and differ in its flag: the first pass maps
    // "integration.bot.updated" to false, the second maps "integration.bot.token_rotated" to true.
    // The webhook and outgoing loops below work the same way.
    for (const bool rotated : { false, true }) {
        router.add<IntegrationBotUpdated>(
            rotated ? QStringLiteral("integration.bot.token_rotated") : QStringLiteral("integration.bot.updated"),
            [bot, rotated](const QJsonObject &p) {
                return IntegrationBotUpdated { BotAccount::fromJson(requiredObject(p, bot)), rotated };
            });
    }
    router.add<IntegrationBotDeleted>(QStringLiteral("integration.bot.deleted"),
        [](const QJsonObject &p) { return IntegrationBotDeleted { requiredText(p, QStringLiteral("bot_id")) }; });

    router.add<IntegrationWebhookCreated>(
        QStringLiteral("integration.webhook.created"), [webhook](const QJsonObject &p) {
            return IntegrationWebhookCreated { Webhook::fromJson(requiredObject(p, webhook)) };
        });
    for (const bool rotated : { false, true }) {
        router.add<IntegrationWebhookUpdated>(rotated ? QStringLiteral("integration.webhook.token_rotated")
                                                      : QStringLiteral("integration.webhook.updated"),
            [webhook, rotated](const QJsonObject &p) {
                return IntegrationWebhookUpdated { Webhook::fromJson(requiredObject(p, webhook)), rotated };
            });
    }
    router.add<IntegrationWebhookDeleted>(QStringLiteral("integration.webhook.deleted"),
        [webhookId](const QJsonObject &p) { return IntegrationWebhookDeleted { requiredText(p, webhookId) }; });
    router.add<IntegrationWebhookDisabled>(
        QStringLiteral("integration.webhook.disabled"), [webhookId](const QJsonObject &p) {
            return IntegrationWebhookDisabled { requiredText(p, webhookId), reasonOr(p, Webhook::kAutoFailures) };
        });

    router.add<IntegrationOutgoingCreated>(
        QStringLiteral("integration.outgoing.created"), [webhook](const QJsonObject &p) {
            return IntegrationOutgoingCreated { OutgoingWebhook::fromJson(requiredObject(p, webhook)) };
        });
    // The object still sits under "webhook" here, although it is read as an OutgoingWebhook.
    for (const bool rotated : { false, true }) {
        router.add<IntegrationOutgoingUpdated>(rotated ? QStringLiteral("integration.outgoing.signing_secret_rotated")
                                                       : QStringLiteral("integration.outgoing.updated"),
            [webhook, rotated](const QJsonObject &p) {
                return IntegrationOutgoingUpdated { OutgoingWebhook::fromJson(requiredObject(p, webhook)), rotated };
            });
    }
    router.add<IntegrationOutgoingDeleted>(QStringLiteral("integration.outgoing.deleted"),
        [webhookId](const QJsonObject &p) { return IntegrationOutgoingDeleted { requiredText(p, webhookId) }; });
    router.add<IntegrationOutgoingDisabled>(
        QStringLiteral("integration.outgoing.disabled"), [webhookId](const QJsonObject &p) {
            return IntegrationOutgoingDisabled { requiredText(p, webhookId),
                reasonOr(p, QStringLiteral("auto_outgoing_consecutive_failures")) };
        });

    router.add<server::MessagePollUpdated>(QStringLiteral("message.poll.updated"), [](const QJsonObject &p) {
        server::MessagePollUpdated event;
        // "poll_id" comes first and "message_id" stands in when it is absent. The id goes through
        // textForm, so it is not required to be a JSON string.
        const QJsonValue id = json::firstPresent(p, { QStringLiteral("poll_id"), QStringLiteral("message_id") });
        event.pollId = id.isUndefined() ? QString() : json::textForm(id);
        event.result = PollVoteResult::fromJson(p);
        // Only "my_vote" speaks of our own vote in a broadcast.
        if (!p.contains(QStringLiteral("my_vote"))) {
            // This must follow fromJson, which assigns the whole result and would overwrite the
            // reset. Clearing the flag along with the value lets a listener tell "not mentioned"
            // from a vote that was given.
            event.result.myVoteGiven = false;
            event.result.myVote.reset();
        }
        return event;
    });
}
