#pragma once

#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "domain/events/voice_server_events.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class RtcMediaStream;

using RtcStatus = RtcCallStatus;

// One audio output of the call: its Pulse sink name and its description.
struct RtcAudioOutput
{
    QString deviceId;
    QString label;

    bool operator==(const RtcAudioOutput &) const = default;
};

// What the user is taking part in: a private call, a voice channel, or nothing.
enum class MediaActivityType { none, privateCall, voiceChannel };

// A participant who left, for the call screen's notice.
struct LeftParticipantInfo
{
    QString userId;
    QString displayName;
    QDateTime leftAt;
};

// Everything the call session knows of the current call, the held incoming
// call and the running rooms of conversations. The session's parts share it;
// the UI reads it through the session.
struct CallSessionState
{
    RtcCallState call;
    std::optional<RtcRoom> room;
    QList<RtcParticipant> participants;
    QHash<QString, RtcProducer> remoteProducers;
    QHash<QString, std::shared_ptr<RtcMediaStream>> remoteStreams;
    std::optional<QString> recvTransportId;
    // Failed consumes in a row, by producer id; the receive side of a room is
    // rebuilt once when they go on.
    QHash<QString, int> consumeFailures;
    std::optional<QString> receiveRebuiltRoom;
    QHash<QString, LeftParticipantInfo> leftParticipants;
    QHash<QString, QDateTime> participantJoinTimes;
    // Voice events that came while the call was being set up.
    QList<server::VoiceEvent> pendingEvents;
    bool isInitializing = false;
    bool isRejoining = false;
    std::optional<QDateTime> callStartTime;
    QHash<QString, ActiveRoomInfo> activeRooms;
    std::optional<PendingMediaInteraction> pendingInteraction;
    QSet<QString> voiceChannelIds;
    bool voiceChannelsInitialized = false;
    QList<server::VoiceRoomCreated> bufferedRoomCreated;
    QSet<QString> knownConversationIds;
    bool conversationsLoaded = false;
    bool directChatsLoaded = false;
    // Username → display name of people no longer in the roster.
    QHash<QString, QString> knownNames;
    std::optional<QString> pendingVoiceRejoin;
    // Which reconnect the pending rejoin belongs to, for its 5 s fallback.
    quint64 voiceRejoinGeneration = 0;
    QHash<QString, double> speakingLevels;
};
