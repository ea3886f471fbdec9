/*
 * Turns each incoming webhook operation into one WebSocket request and a typed result. Each method
 * builds its payload, passes it to the shared IntegrationRequests member with the request type,
 * failure wording and, except for delete, a reply rule and reader, then awaits the outcome. Create
 * sends a fixed set of keys plus the optional ones, whereas update sends the ids and just the
 * members given. Apart from delete, a reply must carry a payload object, and a non-blank error
 * text in it fails the call.
 */
#include "data/repositories/integration_webhook_repository_impl.h"

#include "core/json/json_read.h"

namespace {
using Reply = IntegrationRequests::Reply;

// Keeps unset and empty apart: nullopt leaves the key out, while an empty string is sent as "".
// The key must be null-terminated Latin-1 text.
void putIfGiven(QJsonObject &payload, const char *key, const std::optional<QString> &value)
{
    if (value)
        payload.insert(QLatin1String(key), *value);
}

// An update or toggle answers the webhook nested under "webhook" or as the payload itself.
Webhook nestedWebhook(const QJsonObject &body)
{
    // {"webhook": null} counts as not nested, so the outer body is parsed.
    const QJsonValue webhook = body.value(QStringLiteral("webhook"));
    return Webhook::fromJson(webhook.isObject() ? webhook.toObject() : body);
}
} // namespace

// The label is logged as the source of failures; it is not prefixed to the request types, which
// each call spells out in full.
IntegrationWebhookRepositoryImpl::IntegrationWebhookRepositoryImpl(
    WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger), QStringLiteral("integration.webhook"))
{
}

QCoro::Task<QList<Webhook>> IntegrationWebhookRepositoryImpl::listWebhooks(QString spaceId)
{
    QCoro::Task<QList<Webhook>> call = _requests.run<QList<Webhook>>(QStringLiteral("integration.webhook.list"),
        QJsonObject { { QStringLiteral("space_id"), spaceId } }, QStringLiteral("list webhooks"), Reply::payload,
        [](const QJsonObject &body) {
            QList<Webhook> webhooks;
            // A throw from one entry abandons the whole list.
            for (const QJsonObject &entry : json::objectList(body, QStringLiteral("webhooks")))
                webhooks.append(Webhook::fromJson(entry));
            return webhooks;
        });
    co_return co_await std::move(call);
}

QCoro::Task<WebhookCreationResult> IntegrationWebhookRepositoryImpl::createWebhook(QString spaceId, WebhookDraft draft)
{
    // Name and channel are sent even when unset, so a draft with neither still yields "name": ""
    // and "channel_id": "".
    QJsonObject payload { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("name"), draft.name.value_or(QString()) },
        { QStringLiteral("channel_id"), draft.channelId.value_or(QString()) } };
    putIfGiven(payload, "description", draft.description);
    putIfGiven(payload, "icon_url", draft.iconUrl);
    putIfGiven(payload, "icon_emoji", draft.iconEmoji);
    // Unlike the optional members, this flag goes out with each create whatever its value;
    // updateWebhook does not send it.
    payload.insert(QStringLiteral("require_signature"), draft.requireSignature);
    QCoro::Task<WebhookCreationResult> call
        = _requests.run<WebhookCreationResult>(QStringLiteral("integration.webhook.create"), payload,
            QStringLiteral("create webhook"), Reply::payload, &WebhookCreationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<Webhook> IntegrationWebhookRepositoryImpl::updateWebhook(
    QString webhookId, QString spaceId, WebhookDraft draft)
{
    // Starts from the ids alone. A draft with just the name "CI" adds that one key, so the request
    // does not mention the other settings.
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId);
    putIfGiven(payload, "name", draft.name);
    putIfGiven(payload, "channel_id", draft.channelId);
    putIfGiven(payload, "description", draft.description);
    putIfGiven(payload, "icon_url", draft.iconUrl);
    putIfGiven(payload, "icon_emoji", draft.iconEmoji);
    // Presence is tested, so a given false is sent too.
    if (draft.defaultPush)
        payload.insert(QStringLiteral("default_push"), *draft.defaultPush);
    QCoro::Task<Webhook> call = _requests.run<Webhook>(QStringLiteral("integration.webhook.update"), payload,
        QStringLiteral("update webhook"), Reply::payload, &nestedWebhook);
    co_return co_await std::move(call);
}

QCoro::Task<Webhook> IntegrationWebhookRepositoryImpl::toggleWebhook(QString webhookId, bool isActive, QString spaceId)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId);
    // The wanted state is sent outright, so repeating the call asks for the same state rather than
    // flipping it.
    payload.insert(QStringLiteral("is_active"), isActive);
    QCoro::Task<Webhook> call = _requests.run<Webhook>(QStringLiteral("integration.webhook.toggle"), payload,
        QStringLiteral("toggle webhook"), Reply::payload, &nestedWebhook);
    co_return co_await std::move(call);
}

QCoro::Task<WebhookTestResult> IntegrationWebhookRepositoryImpl::testWebhook(QString webhookId, QString spaceId)
{
    // Here an "error" text in the payload throws, unlike the outgoing webhook test, which hands it
    // to its result.
    QCoro::Task<WebhookTestResult> call = _requests.run<WebhookTestResult>(QStringLiteral("integration.webhook.test"),
        IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
        QStringLiteral("test webhook"), Reply::payload, &WebhookTestResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<WebhookTokenRotationResult> IntegrationWebhookRepositoryImpl::rotateToken(
    QString webhookId, QString spaceId)
{
    QCoro::Task<WebhookTokenRotationResult> call
        = _requests.run<WebhookTokenRotationResult>(QStringLiteral("integration.webhook.rotate_token"),
            IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
            QStringLiteral("rotate webhook token"), Reply::payload, &WebhookTokenRotationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<> IntegrationWebhookRepositoryImpl::deleteWebhook(QString webhookId, QString spaceId)
{
    // runVoid looks at the payload just for an error text, so a reply without a payload means
    // success.
    QCoro::Task<> call = _requests.runVoid(QStringLiteral("integration.webhook.delete"),
        IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
        QStringLiteral("delete webhook"));
    co_await std::move(call);
}

QCoro::Task<QList<WebhookDeliveryLog>> IntegrationWebhookRepositoryImpl::getDeliveryLogs(
    QString webhookId, QString filter, QString spaceId)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId);
    // Sent even when empty. No limit goes with it, unlike the outgoing delivery list.
    payload.insert(QStringLiteral("filter"), filter);
    QCoro::Task<QList<WebhookDeliveryLog>> call
        = _requests.run<QList<WebhookDeliveryLog>>(QStringLiteral("integration.webhook.logs"), payload,
            QStringLiteral("get delivery logs"), Reply::payload, [](const QJsonObject &body) {
                QList<WebhookDeliveryLog> logs;
                for (const QJsonObject &entry : json::objectList(body, QStringLiteral("logs")))
                    logs.append(WebhookDeliveryLog::fromJson(entry));
                return logs;
            });
    co_return co_await std::move(call);
}
