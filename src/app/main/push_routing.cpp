/*
 * Turns notification maps from the platform into calls on the push handler, a pending deep link or
 * a bus event. Each route checks for an invite-join type first, because those carry no
 * conversation to open and go straight to the handler. What remains is split by moment: a received
 * push becomes a call or a message, a tap publishes an event, and a launch stores a link for
 * later. The helpers in the unnamed namespace flatten the nested "data" map into the payloads the
 * handler takes, and keep no state.
 */
#include "main/push_routing.h"

#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "data/services/push_notification_handler.h"
#include "domain/events/notification_events.h"
#include "presentation/services/push_deep_link_handler.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using push_payload::optionalText;
using push_payload::text;

QString eventTypeOf(const QVariantMap &push)
{
    return text(push, QStringLiteral("event_type"));
}

// A fresh copy of the push's "data".
QVariantMap dataOf(const QVariantMap &push)
{
    const QVariant data = push.value(QStringLiteral("data"));
    // Only a map or a hash counts as data. A string, a list or a missing value falls through both
    // checks and gives the empty map, so callers need no test of their own.
    if (data.typeId() == QMetaType::QVariantMap)
        return data.toMap();
    QVariantMap copy;
    if (data.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = data.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            copy.insert(it.key(), it.value());
    }
    return copy;
}

// Leaves the target key untouched when the source is missing or null, so the reader can tell "not
// sent" from a value, and an entry already in the target survives.
void copyIfPresent(QVariantMap &to, const QString &toKey, const QVariantMap &from, const QString &fromKey)
{
    const QVariant value = from.value(fromKey);
    if (value.isValid() && !value.isNull())
        to.insert(toKey, value);
}

// Both ids must be non-empty texts for a link to be worth keeping.
bool hasConversationAndSpace(const QVariantMap &map)
{
    return !text(map, QStringLiteral("conversation_id")).isEmpty() && !text(map, QStringLiteral("space_id")).isEmpty();
}

void setPendingLinkFrom(const QVariantMap &map, PushDeepLinkHandler &deepLinks)
{
    // The parent stays optional so that a conversation without one is not confused with a parent
    // whose id is empty. Callers check hasConversationAndSpace first.
    deepLinks.setPendingDeepLink(text(map, QStringLiteral("conversation_id")),
        optionalText(map, QStringLiteral("parent_conversation_id")), text(map, QStringLiteral("space_id")));
}

// An invite-join decision carries its kind inside the copied data.
QVariantMap inviteJoinPayload(const QVariantMap &push, bool withTexts)
{
    QVariantMap payload = dataOf(push);
    // Inserted after the copy, so the push's own type replaces any "event_type" that came inside
    // the data.
    payload.insert(QStringLiteral("event_type"), eventTypeOf(push));
    // Received pushes ask for the texts; taps and launches do not. A text found on the push
    // replaces the one in the data, otherwise the data's stays.
    if (withTexts) {
        copyIfPresent(payload, QStringLiteral("title"), push, QStringLiteral("title"));
        copyIfPresent(payload, QStringLiteral("body"), push, QStringLiteral("body"));
    }
    return payload;
}

// Starts from all of the data, so extra fields reach the handler, then overwrites the title, the
// body, the three ids and the caller's name.
QVariantMap callPayload(const QVariantMap &push)
{
    const QVariantMap data = dataOf(push);
    QVariantMap call = data;
    const QString title = text(push, QStringLiteral("title"));
    call.insert(QStringLiteral("title"), title);
    call.insert(QStringLiteral("body"), text(push, QStringLiteral("body")));
    // Writing the ids back through text() makes each of the three keys present in the result, even
    // when the data lacks it.
    for (const QString &key :
        { QStringLiteral("room_id"), QStringLiteral("conversation_id"), QStringLiteral("space_id") })
        call.insert(key, text(data, key));
    // The caller's name is taken from the push title and replaces any "caller_name" in the data.
    call.insert(QStringLiteral("caller_name"), title);
    return call;
}

// Unlike callPayload this starts from an empty map, so a data field reaches the handler only if it
// is named here. A new field needs its own line.
QVariantMap messagePayload(const QVariantMap &push)
{
    const QVariantMap data = dataOf(push);
    const std::optional<QString> title = optionalText(push, QStringLiteral("title"));
    QVariantMap message;
    // The title falls back to the conversation's name and then to an empty string.
    message.insert(QStringLiteral("title"),
        title.value_or(optionalText(data, QStringLiteral("conversation_name")).value_or(QString())));
    message.insert(QStringLiteral("body"), text(push, QStringLiteral("body")));
    message.insert(QStringLiteral("conversation_id"), text(data, QStringLiteral("conversation_id")));
    message.insert(QStringLiteral("space_id"), text(data, QStringLiteral("space_id")));
    copyIfPresent(message, QStringLiteral("message_id"), data, QStringLiteral("message_id"));
    // The fallback here is the push's own title, not the one computed above. With no title, no
    // actor name and a conversation named "Team", the title becomes "Team" but the sender stays
    // empty.
    message.insert(QStringLiteral("sender_name"),
        optionalText(data, QStringLiteral("actor_display_name")).value_or(title.value_or(QString())));
    copyIfPresent(message, QStringLiteral("sender_avatar_url"), data, QStringLiteral("actor_avatar_url"));
    copyIfPresent(message, QStringLiteral("conversation_name"), data, QStringLiteral("conversation_name"));
    copyIfPresent(message, QStringLiteral("conversation_is_direct"), data, QStringLiteral("conversation_is_direct"));
    copyIfPresent(message, QStringLiteral("parent_conversation_id"), data, QStringLiteral("parent_conversation_id"));
    copyIfPresent(message, QStringLiteral("mention"), data, QStringLiteral("mention"));
    return message;
}

} // namespace

void routeLaunchNotification(const std::optional<LocalNotificationLaunchDetails> &details,
    PushNotificationHandler &handler, PushDeepLinkHandler &deepLinks)
{
    // The order matters: details and payload are each tested before they are dereferenced.
    if (!details || !details->didNotificationLaunchApp || !details->payload || details->payload->isEmpty())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(details->payload->toUtf8(), &error);
    // Valid JSON can still be an array, which has no fields to read. It parses without an error,
    // so the log line needs a reason of its own for that case.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason
            = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        consolePrint(lcMain(), QStringLiteral("Cold start deep link parse error: ") + reason);
        return;
    }
    const QVariantMap payload = document.object().toVariantMap();
    // This payload is flat: the type and the ids are read from its top level, so it goes to the
    // handler as it is, without inviteJoinPayload.
    if (PushNotificationHandler::isInviteJoinType(eventTypeOf(payload))) {
        handler.handleInviteJoinPush(payload, true);
        return;
    }
    if (hasConversationAndSpace(payload))
        setPendingLinkFrom(payload, deepLinks);
}

void routeReceivedPush(const QVariantMap &push, PushNotificationHandler &handler)
{
    const QString eventType = eventTypeOf(push);
    if (PushNotificationHandler::isInviteJoinType(eventType))
        handler.handleInviteJoinPush(inviteJoinPayload(push, true), true);
    else if (eventType == QLatin1String("call"))
        handler.handlePushCall(callPayload(push));
    else
        handler.handlePushMessage(messagePayload(push));
}

void routeTappedPush(const QVariantMap &push, PushNotificationHandler &handler, EventBus &bus)
{
    if (PushNotificationHandler::isInviteJoinType(eventTypeOf(push))) {
        handler.handleInviteJoinPush(inviteJoinPayload(push, false), true);
        return;
    }
    const QVariantMap data = dataOf(push);
    // A tap without both ids has nowhere to lead and is dropped silently.
    if (!hasConversationAndSpace(data))
        return;
    bus.publish<PushNotificationTappedEvent>(text(data, QStringLiteral("conversation_id")),
        text(data, QStringLiteral("space_id")), optionalText(data, QStringLiteral("message_id")),
        optionalText(data, QStringLiteral("parent_conversation_id")));
}

// Makes the same decisions as routeTappedPush, but stores the conversation as a pending link
// instead of publishing an event. The message id is not part of that link.
void routeLaunchPush(const QVariantMap &push, PushNotificationHandler &handler, PushDeepLinkHandler &deepLinks)
{
    if (PushNotificationHandler::isInviteJoinType(eventTypeOf(push))) {
        handler.handleInviteJoinPush(inviteJoinPayload(push, false), true);
        return;
    }
    const QVariantMap data = dataOf(push);
    if (hasConversationAndSpace(data))
        setPendingLinkFrom(data, deepLinks);
}
