/*
 * Turns each outgoing webhook operation into one named WebSocket request and its JSON reply into a
 * typed result. An operation builds a payload and hands it to the shared IntegrationRequests
 * member with a request type, a wording for failure logs, a reply rule and, except for delete, a
 * reader. Readers run inside that helper's error handling, so a throw while parsing is handled
 * like a failed exchange. Create and update share one draft writer, but create drops some members
 * from the draft first.
 */
#include "data/repositories/integration_outgoing_webhook_repository_impl.h"

#include "core/json/json_read.h"

#include <QJsonArray>

namespace {
using Reply = IntegrationRequests::Reply;

// Accepts both reply shapes: {"webhook": {...}} is unwrapped, while a missing, null or non-object
// "webhook" makes the body itself the source.
OutgoingWebhook nestedOutgoing(const QJsonObject &body)
{
    const QJsonValue webhook = body.value(QStringLiteral("webhook"));
    return OutgoingWebhook::fromJson(webhook.isObject() ? webhook.toObject() : body);
}

// The members after the ids, each only when given.
void writeDraft(QJsonObject &payload, const OutgoingWebhookDraft &draft)
{
    // Presence is tested, not content: a name that is set but empty is still written, so an update
    // can send a blank value.
    if (draft.name)
        payload.insert(QStringLiteral("name"), *draft.name);
    if (draft.description)
        payload.insert(QStringLiteral("description"), *draft.description);
    if (draft.url)
        payload.insert(QStringLiteral("url"), *draft.url);
    if (draft.eventTypes)
        payload.insert(QStringLiteral("event_types"),
            QJsonArray::fromStringList(outgoing_event_type::toWireList(*draft.eventTypes)));
    // A list that is set but empty goes out as [], which differs from leaving the key out.
    if (draft.channelIds)
        payload.insert(QStringLiteral("channel_ids"), QJsonArray::fromStringList(*draft.channelIds));
    if (draft.trigger)
        payload.insert(QStringLiteral("trigger"), trigger_mode::wire(*draft.trigger));
    // The config does not depend on the trigger member: either may be sent without the other.
    if (draft.triggerConfig)
        payload.insert(QStringLiteral("trigger_config_json"), trigger_config::toJsonString(*draft.triggerConfig));
    // The test is on the option, so a given false is still written.
    if (draft.includeContext)
        payload.insert(QStringLiteral("include_context"), *draft.includeContext);
    if (draft.contextSize)
        payload.insert(QStringLiteral("context_size"), *draft.contextSize);
    if (draft.isActive)
        payload.insert(QStringLiteral("is_active"), *draft.isActive);
}
} // namespace

// The last argument is logged as the source of this repository's failures.
IntegrationOutgoingWebhookRepositoryImpl::IntegrationOutgoingWebhookRepositoryImpl(
    WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger), QStringLiteral("integration.outgoing"))
{
}

QCoro::Task<QList<OutgoingWebhook>> IntegrationOutgoingWebhookRepositoryImpl::listOutgoingWebhooks(QString spaceId)
{
    QCoro::Task<QList<OutgoingWebhook>> call = _requests.run<QList<OutgoingWebhook>>(
        QStringLiteral("integration.outgoing.list"), QJsonObject { { QStringLiteral("space_id"), spaceId } },
        QStringLiteral("list outgoing webhooks"), Reply::payload, [](const QJsonObject &body) {
            QList<OutgoingWebhook> webhooks;
            // If parsing one entry throws, the whole call fails; no partial list is returned.
            for (const QJsonObject &entry : json::objectList(body, QStringLiteral("webhooks")))
                webhooks.append(OutgoingWebhook::fromJson(entry));
            return webhooks;
        });
    co_return co_await std::move(call);
}

QCoro::Task<OutgoingWebhook> IntegrationOutgoingWebhookRepositoryImpl::getOutgoingWebhook(
    QString webhookId, QString spaceId)
{
    QCoro::Task<OutgoingWebhook> call = _requests.run<OutgoingWebhook>(QStringLiteral("integration.outgoing.get"),
        IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
        QStringLiteral("get outgoing webhook"), Reply::payload, &nestedOutgoing);
    co_return co_await std::move(call);
}

QCoro::Task<OutgoingWebhookCreationResult> IntegrationOutgoingWebhookRepositoryImpl::createOutgoingWebhook(
    QString spaceId, OutgoingWebhookDraft draft)
{
    QJsonObject payload { { QStringLiteral("space_id"), spaceId } };
    // An empty description is dropped on create, so a draft with name "CI" and description ""
    // sends just space_id and name. The draft is a by-value copy, so the caller's own stays as it
    // was.
    if (draft.description && draft.description->isEmpty())
        draft.description.reset();
    // The active flag is withheld here even when given; updateOutgoingWebhook does send it.
    draft.isActive.reset();
    writeDraft(payload, draft);
    QCoro::Task<OutgoingWebhookCreationResult> call
        = _requests.run<OutgoingWebhookCreationResult>(QStringLiteral("integration.outgoing.create"), payload,
            QStringLiteral("create outgoing webhook"), Reply::payload, &OutgoingWebhookCreationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<OutgoingWebhook> IntegrationOutgoingWebhookRepositoryImpl::updateOutgoingWebhook(
    QString webhookId, QString spaceId, OutgoingWebhookDraft draft)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId);
    // Unlike create, the draft goes out as given: an empty description is sent, and unset members
    // are absent from the request.
    writeDraft(payload, draft);
    QCoro::Task<OutgoingWebhook> call = _requests.run<OutgoingWebhook>(QStringLiteral("integration.outgoing.update"),
        payload, QStringLiteral("update outgoing webhook"), Reply::payload, &nestedOutgoing);
    co_return co_await std::move(call);
}

QCoro::Task<> IntegrationOutgoingWebhookRepositoryImpl::deleteOutgoingWebhook(QString webhookId, QString spaceId)
{
    // Delete accepts a reply with a missing or null payload, but an error text in the payload
    // still fails it.
    QCoro::Task<> call = _requests.runVoid(QStringLiteral("integration.outgoing.delete"),
        IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
        QStringLiteral("delete outgoing webhook"));
    co_await std::move(call);
}

QCoro::Task<OutgoingWebhookRotationResult> IntegrationOutgoingWebhookRepositoryImpl::rotateSigningSecret(
    QString webhookId, QString spaceId)
{
    QCoro::Task<OutgoingWebhookRotationResult> call
        = _requests.run<OutgoingWebhookRotationResult>(QStringLiteral("integration.outgoing.rotate_signing_secret"),
            IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
            QStringLiteral("rotate outgoing webhook signing secret"), Reply::payload,
            &OutgoingWebhookRotationResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<OutgoingWebhookTestResult> IntegrationOutgoingWebhookRepositoryImpl::testOutgoingWebhook(
    QString webhookId, QString spaceId)
{
    // payloadUnchecked lets a failed test come back as a result: an "error" text reaches fromJson
    // instead of being thrown. A missing payload still throws.
    QCoro::Task<OutgoingWebhookTestResult> call
        = _requests.run<OutgoingWebhookTestResult>(QStringLiteral("integration.outgoing.test"),
            IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId),
            QStringLiteral("test outgoing webhook"), Reply::payloadUnchecked, &OutgoingWebhookTestResult::fromJson);
    co_return co_await std::move(call);
}

QCoro::Task<QList<OutgoingWebhookDelivery>> IntegrationOutgoingWebhookRepositoryImpl::listDeliveries(
    QString webhookId, QString filter, QString spaceId)
{
    QJsonObject payload = IntegrationRequests::idPayload(spaceId, QStringLiteral("webhook_id"), webhookId);
    // The key is sent even when the filter is empty.
    payload.insert(QStringLiteral("filter"), filter);
    // The request carries a fixed limit, and nothing here asks for a further page.
    payload.insert(QStringLiteral("limit"), kDeliveryLimit);
    payload.insert(QStringLiteral("include_payload"), true);
    QCoro::Task<QList<OutgoingWebhookDelivery>> call
        = _requests.run<QList<OutgoingWebhookDelivery>>(QStringLiteral("integration.outgoing.list_deliveries"), payload,
            QStringLiteral("list outgoing deliveries"), Reply::payload, [](const QJsonObject &body) {
                QList<OutgoingWebhookDelivery> deliveries;
                for (const QJsonObject &entry : json::objectList(body, QStringLiteral("deliveries")))
                    deliveries.append(OutgoingWebhookDelivery::fromJson(entry));
                return deliveries;
            });
    co_return co_await std::move(call);
}
