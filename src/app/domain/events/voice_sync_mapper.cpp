/*
 * Turns the JSON reply of a voice sync into a VoiceSyncSnapshot. The time is settled first,
 * because every room's runtime is stamped with it; the rooms and the set of active conversation
 * ids follow.
 */
#include "domain/events/voice_sync_mapper.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

namespace VoiceSyncMapper {

VoiceSyncSnapshot fromJson(const QJsonObject &json)
{
    VoiceSyncSnapshot snapshot;
    const QJsonValue stamp = json.value(QStringLiteral("sync_timestamp"));
    std::optional<QDateTime> ts;
    if (stamp.isString() && !stamp.toString().isEmpty())
        ts = DateTimeParser::parseIso(stamp.toString());
    // The clock is read once here, so with a missing stamp the snapshot and its rooms still share
    // one and the same time.
    snapshot.ts = ts ? ts->toUTC() : QDateTime::currentDateTimeUtc();

    for (const QJsonObject &room : json::objectList(json, QStringLiteral("active_rooms"))) {
        // Read for their kinds only: nothing keeps them.
        json::optionalString(room, QStringLiteral("created_by"));
        VoiceSyncActiveRoom active;
        active.conversationId = json::string(room, QStringLiteral("conversation_id"));
        active.roomId = json::string(room, QStringLiteral("room_id"));
        active.isCurrentUserParticipant = json::boolean(room, QStringLiteral("is_current_user_participant"), false);
        const std::optional<QJsonObject> runtime = json::optionalObject(room, QStringLiteral("voice_runtime"));
        // A room without a runtime object gets a default one, which is stamped below like the
        // others.
        const VoiceRuntime parsed = runtime ? VoiceRuntime::fromJson(*runtime) : VoiceRuntime();
        active.runtime = parsed.copyWith(VoiceRuntime::Changes { .localUpdatedAt = snapshot.ts });
        snapshot.activeRooms.append(active);
    }
    // A set, so an id listed twice counts once.
    for (const QString &id : json::textList(json, QStringLiteral("all_active_conversation_ids")))
        snapshot.allActiveConversationIds.insert(id);
    return snapshot;
}

} // namespace VoiceSyncMapper
