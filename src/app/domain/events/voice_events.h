#pragma once

#include "core/events/app_event.h"
#include "domain/entities/voice_runtime.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// A voice channel's room is running.
class VoiceRoomActiveEvent : public AppEvent
{
    QV_EVENT(VoiceRoomActiveEvent)
public:
    VoiceRoomActiveEvent(QString conversation, QString room)
        : conversationId(std::move(conversation))
        , roomId(std::move(room))
    {
    }
    const QString conversationId;
    const QString roomId;
};

// A voice channel's room has ended.
class VoiceRoomEndedEvent : public AppEvent
{
    QV_EVENT(VoiceRoomEndedEvent)
public:
    explicit VoiceRoomEndedEvent(QString conversation)
        : conversationId(std::move(conversation))
    {
    }
    const QString conversationId;
};

// Who is in a voice channel's room now.
class VoicePresenceUpdatedEvent : public AppEvent
{
    QV_EVENT(VoicePresenceUpdatedEvent)
public:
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
    explicit VoicePresenceUpdatedEvent(Fields fields)
        : presence(std::move(fields))
    {
    }
    const Fields presence;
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
class VoiceSyncedEvent : public AppEvent
{
    QV_EVENT(VoiceSyncedEvent)
public:
    VoiceSyncedEvent(QString space, VoiceSyncSnapshot synced)
        : spaceId(std::move(space))
        , snapshot(std::move(synced))
    {
    }
    const QString spaceId;
    const VoiceSyncSnapshot snapshot;
    QString toString() const override
    {
        return QStringLiteral("VoiceSyncedEvent(spaceId: %1, activeRooms: %2, ts: %3)")
            .arg(spaceId)
            .arg(snapshot.activeRooms.size())
            .arg(snapshot.ts.toString(Qt::ISODateWithMs));
    }
};
