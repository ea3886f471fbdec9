#pragma once

#include "core/events/app_event.h"
#include "domain/entities/voice_runtime.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// A voice channel's room is running.
struct VoiceRoomActiveEvent
{
    QString conversationId;
    QString roomId;
};

// A voice channel's room has ended.
struct VoiceRoomEndedEvent
{
    QString conversationId;
};

// Who is in a voice channel's room now.
struct VoicePresenceUpdatedEvent
{
    struct Fields
    {
        QString conversationId {};
        std::optional<QString> roomId {};
        int participantsCount = 0;
        int speakersCount = 0;
        int screenSharesCount = 0;
        QList<VoiceRuntimePreview> preview {};
        QString profile = QStringLiteral("conference");
    };
    Fields presence;
};

// One running room of a voice snapshot; its runtime carries the snapshot's
// time as its local update time.
struct VoiceSyncActiveRoom
{
    QString conversationId;
    QString roomId;
    bool isCurrentUserParticipant = false;
    VoiceRuntime runtime;
};

// The running rooms of a space as the server saw them at `ts` (UTC).
struct VoiceSyncSnapshot
{
    QList<VoiceSyncActiveRoom> activeRooms;
    QSet<QString> allActiveConversationIds;
    QDateTime ts;
};

// A fresh voice snapshot of a space.
struct VoiceSyncedEvent
{
    QString spaceId;
    VoiceSyncSnapshot snapshot;
};

inline QString textForm(const VoiceSyncedEvent &event)
{
    return QStringLiteral("VoiceSyncedEvent(spaceId: %1, activeRooms: %2, ts: %3)")
        .arg(event.spaceId)
        .arg(event.snapshot.activeRooms.size())
        .arg(event.snapshot.ts.toString(Qt::ISODateWithMs));
}

// The camera was switched; the camera effect state re-reads its flags.
struct VideoInputDeviceChangedEvent
{
    std::optional<QString> deviceId;
};

inline QString textForm(const VideoInputDeviceChangedEvent &event)
{
    return QStringLiteral("VideoInputDeviceChangedEvent(deviceId: %1)")
        .arg(event.deviceId.value_or(QStringLiteral("null")));
}

// A video view saw the first frame, or a new size, of a stream.
struct VideoRotationDetectedEvent
{
    int rotation = 0;
    QString streamId;
};

inline QString textForm(const VideoRotationDetectedEvent &event)
{
    return QStringLiteral("VideoRotationDetectedEvent(rotation: %1, streamId: %2)")
        .arg(event.rotation)
        .arg(event.streamId);
}

// A remote screen share arrived in the call, by its sharer's display name.
struct ScreenShareStartedEvent
{
    QString participantName;
};

inline QString textForm(const ScreenShareStartedEvent &event)
{
    return QStringLiteral("ScreenShareStartedEvent(participantName: %1)").arg(event.participantName);
}

// A remote screen share of the call closed.
struct ScreenShareStoppedEvent
{
    QString participantName;
};

inline QString textForm(const ScreenShareStoppedEvent &event)
{
    return QStringLiteral("ScreenShareStoppedEvent(participantName: %1)").arg(event.participantName);
}
