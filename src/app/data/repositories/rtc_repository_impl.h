/*
 * Declares the coroutine interface for voice rooms, from joining and media transport to
 * moderation, invite links, waiting guests and sync. Some replies are mapped to types such as
 * RtcRoom or WaitingGuest, while others come back as JSON for the caller to read. Arguments are
 * taken by value so that a suspended call owns them. The repository itself must outlive its
 * running calls, since they may use _logger after a suspension.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "domain/repositories/rtc_repository.h"

#include <QPointer>

class WebSocketClient;

// The voice requests over the WebSocket link, all through one send that reads
// the server's two error forms.
class RtcRepositoryImpl : public RtcRepository
{
public:
    RtcRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QJsonObject> createRoom(std::optional<QString> conversationId, CreateRoom options) override;
    QCoro::Task<QJsonObject> joinRoom(QString roomId) override;
    QCoro::Task<QJsonObject> leaveRoom(QString roomId) override;
    QCoro::Task<RtcRoom> getRoomState(QString roomId) override;
    QCoro::Task<QList<QJsonObject>> listParticipants(QString roomId) override;
    QCoro::Task<> connectTransport(QString roomId, QString transportId, QJsonObject dtlsParameters) override;
    // The returned producer id is empty when the reply holds none.
    QCoro::Task<QString> produce(QString roomId, QString transportId, QString kind, QJsonObject rtpParameters,
        std::optional<QJsonObject> appData) override;
    QCoro::Task<QJsonObject> consume(
        QString roomId, QString transportId, QString producerId, QJsonObject rtpCapabilities) override;
    QCoro::Task<> resumeConsumer(QString consumerId) override;
    QCoro::Task<> pauseProducer(QString producerId) override;
    QCoro::Task<> resumeProducer(QString producerId) override;
    QCoro::Task<> closeProducer(QString roomId, QString producerId) override;
    QCoro::Task<> updateProducerMetadata(QString producerId, QJsonObject appData) override;
    QCoro::Task<QJsonObject> applyModeration(QString roomId, QString targetUserId, QString action) override;
    QCoro::Task<QJsonObject> generateInviteLink(InviteLinkRequest request) override;
    QCoro::Task<QList<QJsonObject>> listInviteLinks(QString roomId) override;
    QCoro::Task<> revokeInviteLink(QString inviteToken) override;
    QCoro::Task<QList<WaitingGuest>> listWaitingGuests(QString roomId) override;
    QCoro::Task<QJsonObject> admitGuest(QString roomId, QString guestId) override;
    QCoro::Task<> rejectGuest(QString roomId, QString guestId) override;
    QCoro::Task<VoiceSyncSnapshot> voiceSync(QString spaceId) override;

    // The reply payload of a voice command read for its error forms: the
    // payload to use, or the failure to throw. Public for the mapping tests.
    static QJsonObject checkedPayload(const QJsonObject &payload);

private:
    // Returns the checked inner payload of the reply.
    QCoro::Task<QJsonObject> send(QString type, QJsonObject payload);
    // Returns the unchecked reply with its wrapper, and throws NetworkException if the client is
    // gone.
    QCoro::Task<QJsonObject> exchange(QString type, QJsonObject payload);

    // Does not own the client; it reads as null once the client is destroyed, and exchange tests
    // it before each send.
    QPointer<WebSocketClient> _client;
    ApiConfig _config;
    ApiLogger _logger;
};
