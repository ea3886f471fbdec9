/*
 * Routes incoming pushes and notification taps to bus events and desktop notifications. What a tap
 * will need is packed into a small map, written as JSON into the notification, and parsed again
 * when the tap comes back, so the keys written on the push side must match those read on the tap
 * side. The open conversation, the window checks and the suppression rule are set from outside and
 * decide whether a push is shown.
 */
#include "data/services/push_notification_handler.h"

#include "core/async/task_launcher.h"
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

PushNotificationHandler::PushNotificationHandler(EventBus &bus, std::shared_ptr<LocalNotificationPlugin> notifications)
    : _bus(bus)
    , _notifications(std::move(notifications))
{
}

int PushNotificationHandler::takeNotificationId()
{
    // Hands out the current value and advances: after 99999 the counter stands at 0 again.
    const int id = _counter % kNotificationIdCycle;
    _counter = (_counter + 1) % kNotificationIdCycle;
    return id;
}

void PushNotificationHandler::show(int id, const QString &title, const QString &body, const QVariantMap &payload)
{
    // Without a plugin only the desktop notification is lost; the message and call handlers have
    // published their events by now.
    if (!_notifications)
        return;
    // The plugin stores a payload as plain text, so the map travels as compact JSON and
    // onNotificationTapped() parses it back.
    const QString text
        = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(payload)).toJson(QJsonDocument::Compact));
    // A failed Notify fails only itself: the plugin has logged it.
    launchTask(_notifications.get(), _notifications->show(id, title, body, text), "show notification");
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
    // A JSON array parses without an error yet has no fields to read, hence the second test and
    // its own reason text.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason
            = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        consolePrint(lcData(), QStringLiteral("PushNotificationHandler: failed to parse tap payload: ") + reason);
        return;
    }
    const QVariantMap payload = document.object().toVariantMap();
    // Tested first because a join payload carries no conversation id and would be dropped by the
    // check further down.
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
    // In the foreground the event replaces the notification; otherwise the event is published only
    // once the notification is tapped.
    if (isForeground) {
        publishJoinEvent(payload);
        return;
    }
    // Only the fields for the later tap are carried over. The event type must be among them, or
    // the tap would be taken for a conversation.
    QVariantMap tapPayload { { QStringLiteral("event_type"), text(payload, QStringLiteral("event_type")) },
        { QStringLiteral("space_id"), text(payload, QStringLiteral("space_id")) } };
    for (const QString &key : { QStringLiteral("space_name"), QStringLiteral("request_id"), QStringLiteral("reason"),
             QStringLiteral("reason_code") }) {
        const QVariant value = payload.value(key);
        // A key missing from the push gives an invalid QVariant and is left out rather than stored
        // as null.
        if (value.isValid() && !value.isNull())
            tapPayload.insert(key, value);
    }
    show(takeNotificationId(), text(payload, QStringLiteral("title")), text(payload, QStringLiteral("body")),
        tapPayload);
}

void PushNotificationHandler::handlePushCall(const QVariantMap &payload)
{
    const QString roomId = text(payload, QStringLiteral("room_id"));
    const QString conversationId = text(payload, QStringLiteral("conversation_id"));
    const QString spaceId = text(payload, QStringLiteral("space_id"));
    // Ids only: the push's texts carry names and message words.
    consoleDebug(lcData(),
        QStringLiteral("\U0001F4DE PushNotificationHandler.handlePushCall: payload={room_id: %1, conversation_id: %2, "
                       "space_id: %3}")
            .arg(roomId, conversationId, spaceId));
    // Published before the focus check, so listeners hear of the call whether or not a
    // notification follows.
    _bus.publish<IncomingPushCallEvent>(roomId, text(payload, QStringLiteral("caller_name")), conversationId);
    // With no check set the window counts as unfocused and the notification is shown.
    if (_isWindowFocused && _isWindowFocused())
        return;
    // A fresh id keeps one call from replacing another. The payload has no event type, so a tap
    // takes the conversation path, which needs both the conversation and the space id.
    show(takeNotificationId(), text(payload, QStringLiteral("title")), text(payload, QStringLiteral("body")),
        { { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("space_id"), spaceId },
            { QStringLiteral("room_id"), roomId } });
}

void PushNotificationHandler::handlePushMessage(const QVariantMap &payload)
{
    const QString conversationId = text(payload, QStringLiteral("conversation_id"));
    // A tap needs both ids to open anything, so a push lacking either is neither announced nor
    // shown.
    if (conversationId.isEmpty() || text(payload, QStringLiteral("space_id")).isEmpty()) {
        consoleDebug(
            lcData(), QStringLiteral("PushNotificationHandler: skipped \u2014 empty conversationId or spaceId"));
        return;
    }
    const std::optional<QString> parentId = optionalText(payload, QStringLiteral("parent_conversation_id"));
    // The third case is a thread message whose parent conversation is open. Two empty optionals
    // compare equal, so without the parentId test a push with no parent would count as on screen
    // whenever no conversation is open.
    const bool onScreen = conversationId == _activeConversationId || conversationId == _activeThreadId
        || (parentId && !parentId->isEmpty() && parentId == _activeConversationId);
    // With no check set the window counts as active, the reverse of the default for calls.
    if (onScreen && (!_isWindowActive || _isWindowActive())) {
        consoleDebug(lcData(), QStringLiteral("PushNotificationHandler: suppressed \u2014 active conversation/thread"));
        return;
    }
    // The mention flag counts only as the text "true"; a boolean true reads as empty text and
    // passes false to the rule.
    if (_suppression
        && _suppression(conversationId, text(payload, QStringLiteral("mention")) == QLatin1String("true"))) {
        consoleDebug(lcData(), QStringLiteral("PushNotificationHandler: suppressed \u2014 notification settings"));
        return;
    }
    // Reached only after the filters, so a suppressed message raises no event either.
    _bus.publish<IncomingPushMessageEvent>();
    auto known = _messageNotificationIds.constFind(conversationId);
    // The first message of a conversation takes a new id, say 7; later ones reuse 7, so the plugin
    // replaces the notification instead of stacking another.
    const int id = known != _messageNotificationIds.cend() ? *known : takeNotificationId();
    _messageNotificationIds.insert(conversationId, id);
    QVariantMap tapPayload { { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("space_id"), text(payload, QStringLiteral("space_id")) } };
    if (parentId && !parentId->isEmpty())
        tapPayload.insert(QStringLiteral("parent_conversation_id"), *parentId);
    if (const std::optional<QString> messageId = optionalText(payload, QStringLiteral("message_id")))
        tapPayload.insert(QStringLiteral("message_id"), *messageId);
    show(id, text(payload, QStringLiteral("title")), text(payload, QStringLiteral("body")), tapPayload);
}

void PushNotificationHandler::publishJoinEvent(const QVariantMap &payload)
{
    const QString spaceId = text(payload, QStringLiteral("space_id"));
    if (spaceId.isEmpty())
        return;
    const QString requestId = text(payload, QStringLiteral("request_id"));
    // Both callers have passed isInviteJoinType(), so the else branch can only be a rejection.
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
    // There is no conversion: a number 5 gives nullopt, not "5", while an empty text is still
    // returned as a value.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString push_payload::text(const QVariantMap &map, const QString &key)
{
    return optionalText(map, key).value_or(QString());
}
