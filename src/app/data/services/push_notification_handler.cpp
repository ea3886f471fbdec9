#include "data/services/push_notification_handler.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_invite_events.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {
const QString kJoinApproved = QStringLiteral("join_approved");
const QString kJoinRejected = QStringLiteral("join_rejected");

using push_payload::optionalText;
using push_payload::text;
} // namespace

PushNotificationHandler::PushNotificationHandler(EventBus &bus)
    : _bus(bus)
{
}

PushNotificationHandler::~PushNotificationHandler() = default;

bool PushNotificationHandler::isInviteJoinType(const QString &eventType)
{
    return eventType == kJoinApproved || eventType == kJoinRejected;
}

void PushNotificationHandler::onNotificationTapped(const LocalNotificationResponse &response)
{
    if (!response.payload || response.payload->isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.payload->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason
            = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        consolePrint(lcData(), QStringLiteral("PushNotificationHandler: failed to parse tap payload: ") + reason);
        return;
    }
    const QVariantMap payload = document.object().toVariantMap();
    if (isInviteJoinType(text(payload, QStringLiteral("event_type")))) {
        publishJoinEvent(payload);
        return;
    }
    const QString conversationId = text(payload, QStringLiteral("conversation_id"));
    const QString spaceId = text(payload, QStringLiteral("space_id"));
    if (conversationId.isEmpty() || spaceId.isEmpty())
        return;
    _bus.publish<PushNotificationTappedEvent>(conversationId, spaceId,
        optionalText(payload, QStringLiteral("message_id")),
        optionalText(payload, QStringLiteral("parent_conversation_id")));
}

void PushNotificationHandler::handleInviteJoinPush(const QVariantMap &payload, bool isForeground)
{
    if (!isInviteJoinType(text(payload, QStringLiteral("event_type"))))
        return;
    if (isForeground) {
        publishJoinEvent(payload);
        return;
    }
    // In the background the decision is meant for a local notification; the
    // handler does not show notifications of its own yet.
    consolePrint(lcData(),
        QStringLiteral("PushNotificationHandler: no local notification for the join decision on space ")
            + text(payload, QStringLiteral("space_id")));
}

void PushNotificationHandler::handlePushCall(const QVariantMap &payload)
{
    consoleDebug(lcData(),
        QStringLiteral("\U0001F4DE PushNotificationHandler.handlePushCall: payload=")
            + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact)));
}

void PushNotificationHandler::handlePushMessage(const QVariantMap &payload)
{
    const QString conversationId = text(payload, QStringLiteral("conversation_id"));
    if (conversationId.isEmpty() || text(payload, QStringLiteral("space_id")).isEmpty()) {
        consoleDebug(
            lcData(), QStringLiteral("PushNotificationHandler: skipped \u2014 empty conversationId or spaceId"));
        return;
    }
    if (conversationId == _activeConversationId || conversationId == _activeThreadId) {
        consoleDebug(lcData(), QStringLiteral("PushNotificationHandler: suppressed \u2014 active conversation/thread"));
        return;
    }
    consoleDebug(lcData(), QStringLiteral("PushNotificationHandler: message push for conversation ") + conversationId);
}

void PushNotificationHandler::publishJoinEvent(const QVariantMap &payload)
{
    const QString spaceId = text(payload, QStringLiteral("space_id"));
    if (spaceId.isEmpty())
        return;
    const QString requestId = text(payload, QStringLiteral("request_id"));
    if (text(payload, QStringLiteral("event_type")) == kJoinApproved) {
        _bus.publish<SpaceJoinApprovedEvent>(spaceId, requestId);
    } else {
        _bus.publish<SpaceJoinRejectedEvent>(
            spaceId, requestId, text(payload, QStringLiteral("reason")), text(payload, QStringLiteral("reason_code")));
    }
}

std::optional<QString> push_payload::optionalText(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString push_payload::text(const QVariantMap &map, const QString &key)
{
    return optionalText(map, key).value_or(QString());
}
