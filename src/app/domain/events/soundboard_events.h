#pragma once

#include "core/events/app_event.h"
#include "domain/entities/soundboard_sound.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

// A sound of a space was added, changed or deleted: by the server's
// catalogue events or by this client's own management changes.
struct SoundboardCatalogChangedEvent
{
    SoundboardCatalogChangeType change = SoundboardCatalogChangeType::added;
    QString spaceId;
    std::optional<QJsonObject> sound; // added, updated (an update may be partial)
    std::optional<QString> soundId; // deleted
};

// "voice.soundboard.play": someone in a call played a sound.
struct SoundboardPlayReceivedEvent
{
    QString roomId;
    std::optional<QString> spaceId;
    QString soundId;
    QString triggeredByUserId;
    QString soundType = QStringLiteral("bundled");
    QString name;
    QString emoji;
    qint64 durationMs = 0;
    std::optional<QString> audioAssetKey;
    std::optional<QString> audioUrl;
    std::optional<QString> checksum;
    double volumeOffsetDb = 0.0;
};

// "voice.soundboard.room_busy": the room plays too many sounds for now.
struct SoundboardRoomBusyEvent
{
    QString roomId;
    std::chrono::milliseconds retryAfter { 0 };
};

// "voice.soundboard.stop": someone stopped the sounds of a room.
struct SoundboardStopReceivedEvent
{
    QString roomId;
};

inline QString textForm(const SoundboardPlayReceivedEvent &event)
{
    return QStringLiteral("SoundboardPlayReceivedEvent(roomId: %1, soundId: %2, by: %3)")
        .arg(event.roomId, event.soundId, event.triggeredByUserId);
}

inline QString textForm(const SoundboardCatalogChangedEvent &event)
{
    return QStringLiteral("SoundboardCatalogChangedEvent(change: %1, spaceId: %2)")
        .arg(int(event.change))
        .arg(event.spaceId);
}
