/*
 * Turns the JSON payloads of the soundboard frames into typed events. The registering function
 * gives the router one converter per frame name, and each converter reads its fields and returns a
 * filled event. The three catalogue frames share one event type and one helper, so a listener
 * tells them apart by the change kind inside the event. The converters capture nothing and keep no
 * state between frames.
 */
#include "data/realtime/soundboard_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/events/soundboard_events.h"

namespace {

// Insists on an object under "sound". If none can be read, the error carries the key, the expected
// kind and the value found, which is Undefined when the key is missing.
QJsonObject soundObject(const QJsonObject &payload)
{
    const QString key = QStringLiteral("sound");
    const std::optional<QJsonObject> sound = json::optionalObject(payload, key);
    if (!sound)
        throw json::TypeError(key, QStringLiteral("object"), payload.value(key));
    return *sound;
}

// Fills either soundId or sound, depending on the change. A deleted frame with sound_id "s1" gives
// soundId "s1" and leaves sound at its default, while added and updated frames carry the full
// object. Readers must check change before using either field.
SoundboardCatalogChangedEvent changed(SoundboardCatalogChangeType change, const QJsonObject &payload)
{
    SoundboardCatalogChangedEvent event;
    event.change = change;
    event.spaceId = json::string(payload, QStringLiteral("space_id"));
    if (change == SoundboardCatalogChangeType::deleted)
        event.soundId = json::string(payload, QStringLiteral("sound_id"));
    else
        event.sound = soundObject(payload);
    return event;
}

} // namespace

void addSoundboardEventRows(ServerEventRouter &router)
{
    router.add<SoundboardPlayReceivedEvent>(QStringLiteral("voice.soundboard.play"), [](const QJsonObject &p) {
        SoundboardPlayReceivedEvent event;
        event.roomId = json::string(p, QStringLiteral("room_id"));
        event.spaceId = json::optionalString(p, QStringLiteral("space_id"));
        event.soundId = json::string(p, QStringLiteral("sound_id"));
        event.triggeredByUserId = json::string(p, QStringLiteral("triggered_by_user_id"));
        event.soundType = json::string(p, QStringLiteral("sound_type"), QStringLiteral("bundled"));
        event.name = json::string(p, QStringLiteral("name"));
        event.emoji = json::string(p, QStringLiteral("emoji"));
        // A frame without a length gives 0, so 0 here can also mean that the length was not sent.
        event.durationMs = json::optionalInteger(p, QStringLiteral("duration_ms")).value_or(0);
        event.audioAssetKey = json::optionalString(p, QStringLiteral("audio_asset_key"));
        event.audioUrl = json::optionalString(p, QStringLiteral("audio_url"));
        event.checksum = json::optionalString(p, QStringLiteral("checksum"));
        // 0.0 dB is unity gain, so a missing offset plays the sound at its plain level.
        event.volumeOffsetDb = json::optionalNumber(p, QStringLiteral("volume_offset_db")).value_or(0.0);
        return event;
    });
    router.add<SoundboardRoomBusyEvent>(QStringLiteral("voice.soundboard.room_busy"), [](const QJsonObject &p) {
        // The number is taken as milliseconds: 1500 becomes a wait of 1.5 s, and a missing value
        // becomes no wait.
        return SoundboardRoomBusyEvent { json::string(p, QStringLiteral("room_id")),
            std::chrono::milliseconds(json::optionalInteger(p, QStringLiteral("retry_after_ms")).value_or(0)) };
    });
    router.add<SoundboardStopReceivedEvent>(QStringLiteral("voice.soundboard.stop"), [](const QJsonObject &p) {
        return SoundboardStopReceivedEvent { json::string(p, QStringLiteral("room_id")) };
    });
    router.add<SoundboardCatalogChangedEvent>(QStringLiteral("voice.soundboard.sound_added"),
        [](const QJsonObject &p) { return changed(SoundboardCatalogChangeType::added, p); });
    router.add<SoundboardCatalogChangedEvent>(QStringLiteral("voice.soundboard.sound_updated"),
        [](const QJsonObject &p) { return changed(SoundboardCatalogChangeType::updated, p); });
    router.add<SoundboardCatalogChangedEvent>(QStringLiteral("voice.soundboard.sound_deleted"),
        [](const QJsonObject &p) { return changed(SoundboardCatalogChangeType::deleted, p); });
}
