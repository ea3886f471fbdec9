/*
 * Decodes mute, settings, do-not-disturb, push and presence payloads into typed events. The
 * settings-like rows fill in defaults for absent values, except for "dnd", whose event has nothing
 * to say without its object. Push rows share addPushRow, which settles the event type and then
 * lets flattenPush merge the nested data with the push's own texts into one map. Read errors are
 * not kept per field here: an exception from a row makes the router drop the frame.
 */
#include "data/realtime/notification_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/notification_server_events.h"

namespace {
using server::NotificationPush;

// An invalid QVariant marks a missing text, so the key still exists in the map and can be told
// from an empty string.
QVariant textOrNull(const QJsonObject &object, const QString &key)
{
    const std::optional<QString> text = json::stringOrNone(object, key);
    return text ? QVariant(*text) : QVariant();
}

// The push as one map: the data's keys, then the texts of the push itself.
QVariantMap flattenPush(const QJsonObject &payload, const QString &eventType)
{
    const QJsonObject data = json::objectIfAny(payload, QStringLiteral("data")).value_or(QJsonObject());
    // The data goes in first because the inserts below replace equal keys. With data {"title":"a"}
    // and a push title "b", the map ends with "b"; without a push title it ends with an empty
    // string, not "a".
    QVariantMap push = data.toVariantMap();
    const QString title = json::stringOrNone(payload, QStringLiteral("title")).value_or(QString());
    push.insert(QStringLiteral("event_type"), eventType);
    push.insert(QStringLiteral("title"), title);
    push.insert(QStringLiteral("body"), json::stringOrNone(payload, QStringLiteral("body")).value_or(QString()));
    // The title doubles as the sender's name when the data names no actor.
    push.insert(
        QStringLiteral("sender_name"), json::stringOrNone(data, QStringLiteral("actor_display_name")).value_or(title));
    push.insert(QStringLiteral("sender_avatar_url"), textOrNull(data, QStringLiteral("actor_avatar_url")));
    push.insert(QStringLiteral("conversation_name"), textOrNull(data, QStringLiteral("conversation_name")));
    push.insert(QStringLiteral("caller_name"), title);
    return push;
}

// With a joinType the event type is fixed and the payload's own is ignored. `joinType` is captured
// as a bare pointer, so it must outlive the router's rows; string literals do.
void addPushRow(ServerEventRouter &router, const char *type, NotificationPush::Kind kind, const char *joinType)
{
    router.add<NotificationPush>(QLatin1String(type), [kind, joinType](const QJsonObject &p) {
        QString eventType;
        if (joinType) {
            eventType = QLatin1String(joinType);
        } else {
            const QJsonObject data = json::objectIfAny(p, QStringLiteral("data")).value_or(QJsonObject());
            // The frame's own "event_type" wins over the one inside "data"; with neither, the type
            // is empty.
            eventType = json::stringOrNone(p, QStringLiteral("event_type"))
                            .value_or(json::stringOrNone(data, QStringLiteral("event_type")).value_or(QString()));
        }
        return NotificationPush { kind, flattenPush(p, eventType) };
    });
}
} // namespace

void addNotificationEventRows(ServerEventRouter &router)
{
    using namespace server;
    router.add<NotifyMuteUpdated>(QStringLiteral("notify.mute.updated"), [](const QJsonObject &p) {
        NotifyMuteUpdated event;
        event.scopeId = json::stringOrNone(p, QStringLiteral("scope_id")).value_or(QString());
        event.scope = muteScopeFromWire(json::stringOrNone(p, QStringLiteral("scope")).value_or(QString()));
        // A frame that doesn't say counts as not muted. `mute` is set just when its object is
        // there, so a listener must be ready for its default.
        event.muted = json::optionalBool(p, QStringLiteral("muted")).value_or(false);
        if (const std::optional<QJsonObject> mute = json::objectIfAny(p, QStringLiteral("mute")))
            event.mute = MuteState::fromJson(*mute);
        return event;
    });
    router.add<NotifySettingsUpdated>(QStringLiteral("notify.settings.updated"), [](const QJsonObject &p) {
        NotifySettingsUpdated event;
        // The scope stays raw text here, whereas the mute row converts it with muteScopeFromWire.
        event.scope = json::stringOrNone(p, QStringLiteral("scope")).value_or(QString());
        event.scopeId = json::stringOrNone(p, QStringLiteral("scope_id"));
        event.spaceId = json::stringOrNone(p, QStringLiteral("space_id"));
        if (const std::optional<QJsonObject> settings = json::objectIfAny(p, QStringLiteral("settings")))
            event.settings = NotificationSettings::fromJson(*settings);
        return event;
    });
    router.add<NotifyDndUpdated>(QStringLiteral("notify.dnd.updated"), [](const QJsonObject &p) {
        const std::optional<QJsonObject> dnd = json::objectIfAny(p, QStringLiteral("dnd"));
        // Throwing makes the router log and drop the frame; a default state would look like a real
        // change to the listeners.
        if (!dnd)
            throw json::TypeError(QStringLiteral("dnd"), QStringLiteral("object"), p.value(QStringLiteral("dnd")));
        return NotifyDndUpdated { DndState::fromJson(*dnd) };
    });
    addPushRow(router, "notification.push.message", NotificationPush::Kind::message, nullptr);
    addPushRow(router, "notification.push.call", NotificationPush::Kind::call, nullptr);
    addPushRow(router, "notification.push.join_approved", NotificationPush::Kind::joinApproved, "join_approved");
    addPushRow(router, "notification.push.join_rejected", NotificationPush::Kind::joinRejected, "join_rejected");
    router.add<UserPresenceChanged>(QStringLiteral("user.presence_changed"),
        [](const QJsonObject &p) { return UserPresenceChanged { UserPresence::fromJson(p) }; });
}
