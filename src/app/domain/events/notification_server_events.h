#pragma once

#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"
#include "domain/entities/user_presence.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The notification and presence frames as the server event stream decodes them.
namespace server {

// "notify.mute.updated": a mute made or cleared in another session.
struct NotifyMuteUpdated
{
    MuteScope scope = MuteScope::conversation;
    QString scopeId;
    bool muted = false;
    std::optional<MuteState> mute;
};

// "notify.settings.updated": the settings of the account ("GLOBAL"), a space
// or a conversation.
struct NotifySettingsUpdated
{
    QString scope;
    std::optional<QString> scopeId;
    std::optional<QString> spaceId;
    std::optional<NotificationSettings> settings;
};

// "notify.dnd.updated"; a frame without a "dnd" object is dropped.
struct NotifyDndUpdated
{
    DndState dnd;
};

// One of the four "notification.push." frames, flattened into the map the
// push handler reads: a copy of "data", then "event_type", "title", "body",
// "sender_name", "sender_avatar_url", "conversation_name" and "caller_name".
struct NotificationPush
{
    enum class Kind { message, call, joinApproved, joinRejected };
    Kind kind = Kind::message;
    QVariantMap push;
};

// "user.presence_changed".
struct UserPresenceChanged
{
    UserPresence presence;
};

} // namespace server
