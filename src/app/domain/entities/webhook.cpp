/*
 * Reads webhooks, the replies that wrap them and their delivery records from JSON, and writes a
 * webhook back. The reply types parse the nested "webhook" object through Webhook::fromJson and
 * keep the address and secret beside it, so toJson on the webhook cannot leak them. Field checks
 * come from the shared JSON readers, except for two flags that are read by hand to tolerate odd
 * values. State changes are made on copies.
 */
#include "domain/entities/webhook.h"

#include "domain/entities/integration_json.h"

Webhook Webhook::fromJson(const QJsonObject &json)
{
    Webhook w;
    w.id = json::string(json, QStringLiteral("id"));
    w.spaceId = json::string(json, QStringLiteral("space_id"));
    w.name = json::string(json, QStringLiteral("name"));
    w.description = json::string(json, QStringLiteral("description"));
    w.channelId = json::string(json, QStringLiteral("channel_id"));
    w.iconUrl = json::optionalString(json, QStringLiteral("icon_url"));
    w.iconEmoji = json::optionalString(json, QStringLiteral("icon_emoji"));
    // A webhook sent without this flag counts as active, matching the default in the struct.
    w.isActive = json::boolean(json, QStringLiteral("is_active"), true);
    w.errorCount = json::wholeNumber(json, QStringLiteral("error_count"), 0);
    w.consecutiveFailures = json::wholeNumber(json, QStringLiteral("consecutive_failures"), 0);
    w.disabledReason = json::optionalString(json, QStringLiteral("disabled_reason"));
    w.createdBy = json::string(json, QStringLiteral("created_by"));
    w.tokenPrefix = json::optionalString(json, QStringLiteral("token_prefix"));
    w.createdAt = integration_json::timeOrNow(json, QStringLiteral("created_at"));
    w.updatedAt = integration_json::timeOrNow(json, QStringLiteral("updated_at"));
    w.lastDeliveryAt = integration_json::timeOrNone(json, QStringLiteral("last_delivery_at"));
    // Read directly, not through json::boolean, so a wrong type does not throw. A missing key,
    // null or "yes" all fail isBool and leave defaultPush at none; only true or false sets it.
    const QJsonValue push = json.value(QStringLiteral("default_push"));
    if (push.isBool())
        w.defaultPush = push.toBool();
    const QJsonValue signature = json.value(QStringLiteral("require_signature"));
    // Anything but a real flag falls to the stricter setting: a missing key or the number 0 gives
    // true, and only a JSON false turns the requirement off.
    w.requireSignature = signature.isBool() ? signature.toBool() : true;
    return w;
}

QJsonObject Webhook::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("space_id"), spaceId);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("description"), description);
    json.insert(QStringLiteral("channel_id"), channelId);
    // Optional members are left out when none, so reading the result back gives none again and not
    // an empty string.
    if (iconUrl)
        json.insert(QStringLiteral("icon_url"), *iconUrl);
    if (iconEmoji)
        json.insert(QStringLiteral("icon_emoji"), *iconEmoji);
    json.insert(QStringLiteral("is_active"), isActive);
    json.insert(QStringLiteral("error_count"), errorCount);
    json.insert(QStringLiteral("consecutive_failures"), consecutiveFailures);
    if (disabledReason)
        json.insert(QStringLiteral("disabled_reason"), *disabledReason);
    json.insert(QStringLiteral("created_by"), createdBy);
    if (tokenPrefix)
        json.insert(QStringLiteral("token_prefix"), *tokenPrefix);
    json.insert(QStringLiteral("created_at"), DateTimeParser::toIsoString(createdAt));
    json.insert(QStringLiteral("updated_at"), DateTimeParser::toIsoString(updatedAt));
    if (lastDeliveryAt)
        json.insert(QStringLiteral("last_delivery_at"), DateTimeParser::toIsoString(*lastDeliveryAt));
    // Left out when none, which keeps "not set" distinct from false. require_signature below has
    // no such third state and is written every time.
    if (defaultPush)
        json.insert(QStringLiteral("default_push"), *defaultPush);
    json.insert(QStringLiteral("require_signature"), requireSignature);
    return json;
}

// Works on a copy, and the original stays as it was. The copy keeps its id, so operator== still
// finds the two equal; compare isActive to notice the change. Passing kAutoFailures as the reason
// makes isAutoDisabled() true on the copy. The failure counters and updatedAt are carried over
// untouched.
Webhook Webhook::switchedOff(const QString &reason) const
{
    Webhook copy = *this;
    copy.isActive = false;
    copy.disabledReason = reason;
    return copy;
}

QString Webhook::toString() const
{
    // All three strings are filled in one pass, so a webhook named "%3" is printed as is and not
    // replaced by the active flag.
    return QStringLiteral("Webhook(id: %1, name: %2, active: %3)")
        .arg(id, name, isActive ? QStringLiteral("true") : QStringLiteral("false"));
}

WebhookCreationResult WebhookCreationResult::fromJson(const QJsonObject &payload)
{
    // The values fill the members by position. The address and the secret are both strings, so
    // swapping them would still compile.
    return { Webhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook"))),
        json::string(payload, QStringLiteral("webhook_url")), json::string(payload, QStringLiteral("signing_secret")) };
}

WebhookTokenRotationResult WebhookTokenRotationResult::fromJson(const QJsonObject &payload)
{
    return { Webhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook"))),
        json::string(payload, QStringLiteral("webhook_url")), json::string(payload, QStringLiteral("signing_secret")) };
}

WebhookTestResult WebhookTestResult::fromJson(const QJsonObject &payload)
{
    // Here the message id comes first, following the member order of this struct.
    return { json::string(payload, QStringLiteral("message_id")),
        Webhook::fromJson(integration_json::objectOrEmpty(payload, QStringLiteral("webhook"))) };
}

WebhookDeliveryLog WebhookDeliveryLog::fromJson(const QJsonObject &json)
{
    // The call stays for its type check alone: a preview of the wrong JSON type still throws and
    // rejects the record, though the text is dropped.
    json::optionalString(json, QStringLiteral("payload_preview")); // checked, not kept
    WebhookDeliveryLog log;
    log.timestamp = integration_json::timeOrNow(json, QStringLiteral("timestamp"));
    log.httpStatus = json::wholeNumber(json, QStringLiteral("http_status"), 0);
    log.responseMs = json::wholeNumber(json, QStringLiteral("response_ms"), 0);
    log.error = json::optionalString(json, QStringLiteral("error"));
    return log;
}

QString WebhookDeliveryLog::toString() const
{
    return QStringLiteral("WebhookDeliveryLog(status: %1, ms: %2)").arg(httpStatus).arg(responseMs);
}
