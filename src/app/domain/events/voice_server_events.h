#pragma once

#include "domain/entities/rtc_room.h"
#include "domain/events/voice_events.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The "voice." frames of calls as the server event stream decodes them. A
// frame without a key its row needs is dropped by the router.
namespace server {

// "voice.room_created_notification" and "voice.room_active_notification".
struct VoiceRoomCreated
{
    QString roomId;
    QString conversationId;
    QString createdBy; // empty when an active-room notice does not say
    std::optional<QString> createdByUsername;
    bool isDirect = false;
};

// "voice.joined".
struct VoiceParticipantJoined
{
    QString roomId;
    QString userId;
    std::optional<QString> username;
    std::optional<QString> avatarUrl;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    bool isGuest = false;
};

// "voice.left".
struct VoiceParticipantLeft
{
    QString roomId;
    QString userId;
    std::optional<QString> username;
};

// "voice.room_ended_notification".
struct VoiceRoomEnded
{
    QString roomId;
    std::optional<QString> endedByUsername;
};

// "voice.new_producer": the producer, and the room when the frame names it.
struct VoiceNewProducer
{
    RtcProducer producer;
    std::optional<QString> roomId;
};

// "voice.producer_closed".
struct VoiceProducerClosed
{
    QString producerId;
};

// "voice.producer_paused" and "voice.producer_resumed".
struct VoiceProducerPaused
{
    QString producerId;
    bool paused = true;
};

// "voice.producer_metadata_updated".
struct VoiceProducerMetadataUpdated
{
    QString producerId;
    QJsonObject appData;
};

// "voice.presence_updated".
struct VoicePresence
{
    VoicePresenceUpdatedEvent::Fields presence;
    // The channel's space; empty when the frame does not say.
    QString spaceId;
};

// "voice.call_missed_notification".
struct VoiceCallMissed
{
    QString roomId;
    QString conversationId;
    QString callerId;
};

// "voice.invite.claimed".
struct VoiceInviteClaimed
{
    QString inviteToken;
    int usesCount = 0;
    QString status = QStringLiteral("used");
};

// "voice.guest.waiting_notification".
struct VoiceGuestWaiting
{
    QString roomId;
    QString guestId;
    QString displayName;
    std::optional<QString> inviteLabel;
};

// "voice.guest.admitted_notification".
struct VoiceGuestAdmitted
{
    QString roomId;
    QString guestId;
};

// "voice.guest.lobby_updated_notification".
struct VoiceGuestLobbyUpdated
{
    QString roomId;
};

// "voice.moderation_applied".
struct VoiceModerationApplied
{
    QString roomId;
    QString targetUserId;
    QString moderatorUsername;
    QString action;
    QStringList closedProducerIds;
};

// "voice.kicked".
struct VoiceKicked
{
    QString roomId;
    std::optional<QString> reason;
    std::optional<QString> moderatorUsername;
};

// One decoded voice frame, as the call state holder buffers and replays them.
using VoiceEvent = std::variant<VoiceRoomCreated, VoiceParticipantJoined, VoiceParticipantLeft, VoiceRoomEnded,
    VoiceNewProducer, VoiceProducerClosed, VoiceProducerPaused, VoiceProducerMetadataUpdated, VoicePresence,
    VoiceCallMissed, VoiceInviteClaimed, VoiceGuestWaiting, VoiceGuestAdmitted, VoiceGuestLobbyUpdated,
    VoiceModerationApplied, VoiceKicked>;

} // namespace server

// Posted on the bus by the voice dispatch, for the screens and the lobby.
struct InviteClaimedEvent
{
    QString inviteToken;
    int usesCount = 0;
    QString status;
};

struct GuestWaitingEvent
{
    QString roomId;
    QString guestId;
    QString displayName;
    std::optional<QString> inviteLabel;
};

struct GuestAdmittedEvent
{
    QString roomId;
};

struct GuestLobbyUpdatedEvent
{
    QString roomId;
};

// The call connected but plays into nothing: no output device or sound server.
struct CallPlaybackUnavailableEvent
{
    QString roomId;
};

// The call connected without a microphone: it listens only. `reason` is the
// Russian notice that says what is missing.
struct CallMicrophoneUnavailableEvent
{
    QString roomId;
    QString reason;
};

struct ModerationAppliedEvent
{
    QString roomId;
    QString targetUserId;
    QString moderatorUsername;
    QString action;
    QStringList closedProducerIds;
};

struct ParticipantKickedEvent
{
    QString roomId;
    std::optional<QString> reason;
    std::optional<QString> moderatorUsername;
};
