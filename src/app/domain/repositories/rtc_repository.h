/*
 * Defines the asynchronous calls around a voice room: entering and leaving, sending and receiving
 * media, moderation, invite links and waiting guests. Ids tie the calls together:
 * connectTransport, produce and consume take a room id with a transport id, while pausing or
 * resuming needs only the producer or consumer id. Some results arrive as domain types, others
 * stay raw QJsonObject for the caller to read. Arguments are taken by value because a coroutine
 * may suspend, and a reference could then outlive what it refers to.
 */
#pragma once

#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "domain/events/voice_events.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Every "voice." request. Operations return the reply's payload or a value
// read from it, or throw an ApiException kind.
class RtcRepository
{
public:
    virtual ~RtcRepository() = default;

    // An unset optional is distinct from zero or an empty string, so leave a field unset when
    // there is no value to give.
    struct CreateRoom
    {
        std::optional<int> maxParticipants;
        std::optional<QString> spaceId;
        std::optional<QString> targetUserId;
    };
    [[nodiscard]] virtual QCoro::Task<QJsonObject> createRoom(std::optional<QString> conversationId, CreateRoom options)
        = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> joinRoom(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> leaveRoom(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<RtcRoom> getRoomState(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<QJsonObject>> listParticipants(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<> connectTransport(
        QString roomId, QString transportId, QJsonObject dtlsParameters)
        = 0;
    // `appData` may be left out here, whereas updateProducerMetadata needs an object.
    [[nodiscard]] virtual QCoro::Task<QString> produce(QString roomId, QString transportId, QString kind,
        QJsonObject rtpParameters, std::optional<QJsonObject> appData)
        = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> consume(
        QString roomId, QString transportId, QString producerId, QJsonObject rtpCapabilities)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> resumeConsumer(QString consumerId) = 0;
    [[nodiscard]] virtual QCoro::Task<> pauseProducer(QString producerId) = 0;
    [[nodiscard]] virtual QCoro::Task<> resumeProducer(QString producerId) = 0;
    // Both ids are QStrings, so swapping them still compiles; the room comes first.
    [[nodiscard]] virtual QCoro::Task<> closeProducer(QString roomId, QString producerId) = 0;
    [[nodiscard]] virtual QCoro::Task<> updateProducerMetadata(QString producerId, QJsonObject appData) = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> applyModeration(QString roomId, QString targetUserId, QString action)
        = 0;

    // With only `roomId` set, a request grants audio, video and chat but no screen sharing, for
    // one use and 60 minutes.
    struct InviteLinkRequest
    {
        QString roomId;
        bool canAudio = true;
        bool canVideo = true;
        bool canScreenShare = false;
        bool canChat = true;
        std::optional<QString> label;
        int maxUses = 1;
        int ttlMinutes = 60;
    };
    [[nodiscard]] virtual QCoro::Task<QJsonObject> generateInviteLink(InviteLinkRequest request) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<QJsonObject>> listInviteLinks(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<> revokeInviteLink(QString inviteToken) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<WaitingGuest>> listWaitingGuests(QString roomId) = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> admitGuest(QString roomId, QString guestId) = 0;
    [[nodiscard]] virtual QCoro::Task<> rejectGuest(QString roomId, QString guestId) = 0;
    [[nodiscard]] virtual QCoro::Task<VoiceSyncSnapshot> voiceSync(QString spaceId) = 0;
};

// Guest sign-in belongs to guest clients; this client never acts as one.
class GuestRepository
{
public:
    virtual ~GuestRepository() = default;
};
