/*
 * Carries voice commands over the WebSocket link and turns replies into results or typed
 * exceptions. Most methods build a JSON payload and await send, which uses exchange for the round
 * trip, unwraps the reply's "payload" and passes it to checkedPayload to sort out the error forms.
 * voiceSync calls exchange itself and reads errors by its own rules, so a change in checkedPayload
 * does not reach it. In both paths an ApiException passes through unchanged, while other standard
 * exceptions are logged and rethrown as UnknownApiException.
 */
#include "data/repositories/rtc_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"
#include "core/network/network_exception.h"
#include "data/datasources/web_socket_client.h"
#include "domain/events/voice_sync_mapper.h"

#include <QJsonArray>

#include <exception>

namespace {

// Reads a key only when it holds a JSON string. A missing, null or numeric value gives nullopt,
// but an empty string counts as present, so callers test isEmpty separately.
std::optional<QString> textOrNone(const QJsonObject &payload, const QString &key)
{
    const QJsonValue value = payload.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A refusal that names a permission code, in the common send's lenient form.
std::optional<PermissionException> permissionFailure(const std::optional<QString> &code, QString message)
{
    // Trimming and upper-casing let " forbidden " match FORBIDDEN, and the exception carries this
    // normalized form as its code.
    const QString upper = code ? code->trimmed().toUpper() : QString();
    // An empty message is replaced by the code as received: a grpc_code of "forbidden" without
    // grpc_error throws with the message "forbidden" and the code "FORBIDDEN".
    if (message.isEmpty())
        message = code ? *code : QStringLiteral("permission denied");
    if (upper == QLatin1String("PERMISSION_DENIED") || upper == QLatin1String("FORBIDDEN")
        || upper == QLatin1String("UNAUTHORIZED"))
        return PermissionException(message, QStringLiteral("voice"), QStringLiteral("command")).withCode(upper);
    return std::nullopt;
}

QJsonObject roomIdPayload(const QString &roomId)
{
    return QJsonObject { { QStringLiteral("room_id"), roomId } };
}

} // namespace

RtcRepositoryImpl::RtcRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _client(client)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

// Does one round trip for send and voiceSync. It returns the whole reply, with "payload" still
// wrapped inside, and leaves reading server errors to the caller.
QCoro::Task<QJsonObject> RtcRepositoryImpl::exchange(QString type, QJsonObject payload)
{
    // A QPointer turns null when its object is destroyed, so the check below covers a client that
    // was never given as well as one already gone.
    QPointer<WebSocketClient> client = _client;
    if (!client)
        throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
    QCoro::Task<QJsonObject> reply = client->send(type, payload, _config.requestTimeout);
    co_return co_await std::move(reply);
}

// Checks a non-empty "error" first, then a non-empty "grpc_code", and otherwise returns the
// payload as it is. The error branch always returns or throws, so grpc_code matters only when
// there is no error text. Two refusals count as usable replies: a busy one that names a room, and
// the text for a room that already exists.
QJsonObject RtcRepositoryImpl::checkedPayload(const QJsonObject &payload)
{
    const std::optional<QString> error = textOrNone(payload, QStringLiteral("error"));
    const std::optional<QString> code = textOrNone(payload, QStringLiteral("code"));
    if (error && !error->isEmpty()) {
        const bool busyText = error->startsWith(QLatin1String("BUSY:"));
        // These codes are compared as sent, without the trimming and upper-casing that
        // permissionFailure does. A missing code matches neither, which leaves the "BUSY:" prefix
        // as the other way in.
        if (code == QLatin1String("BUSY") || code == QLatin1String("ROOM_EXISTS") || busyText) {
            // A room_id in the payload wins over one in the text. Without it, "BUSY:r42" is split
            // at the colon and section 1 gives "r42".
            QString roomId = textOrNone(payload, QStringLiteral("room_id")).value_or(QString());
            if (roomId.isEmpty() && busyText)
                roomId = error->section(QLatin1Char(':'), 1, 1);
            // With no room id from either source there is no room to point the caller to, so the
            // reply goes on to the checks below.
            if (!roomId.isEmpty()) {
                // The copy keeps "error" and "code", so the caller can still tell a busy reply
                // from a plain success; insert puts the room under "room_id" even when it came
                // from the text.
                QJsonObject named = payload;
                named.insert(QStringLiteral("room_id"), roomId);
                return named;
            }
        }
        // This exact text returns the payload even when it names no room, so a caller cannot count
        // on "room_id" being there.
        if (*error == QLatin1String("Room already exists in this conversation"))
            return payload;
        // Tried before the generic failure below, which would otherwise hide a permission refusal
        // from callers that catch PermissionException.
        if (const std::optional<PermissionException> refused = permissionFailure(code, *error))
            throw *refused;
        // The code tells refusals apart where the text is the server's prose
        // ("NOT_FOUND" for someone who already left).
        throw UnknownApiException(*error).withCode(code && !code->isEmpty() ? code : std::nullopt);
    }
    const std::optional<QString> grpcCode = textOrNone(payload, QStringLiteral("grpc_code"));
    if (grpcCode && !grpcCode->isEmpty()) {
        const std::optional<QString> grpcError = textOrNone(payload, QStringLiteral("grpc_error"));
        // The grpc form shares the permission mapping, with grpc_code as the code and grpc_error
        // as the message.
        if (const std::optional<PermissionException> refused
            = permissionFailure(grpcCode, grpcError.value_or(QString())))
            throw *refused;
        if (*grpcCode == QLatin1String("RATE_LIMIT"))
            throw RateLimitException(grpcError.value_or(QStringLiteral("Rate limit exceeded")));
        // Without grpc_error, the code INTERNAL gives the message "Server error: INTERNAL".
        throw UnknownApiException(grpcError.value_or(QStringLiteral("Server error: ") + *grpcCode));
    }
    return payload;
}

// Runs one voice command and returns its inner payload after checkedPayload has accepted it. The
// methods below can therefore read the result without looking for thrown error forms again.
QCoro::Task<QJsonObject> RtcRepositoryImpl::send(QString type, QJsonObject payload)
{
    // Filled only by the std::exception handler. The other paths through the try block return or
    // throw, so the code after it runs for that case alone.
    QString failure;
    try {
        QCoro::Task<QJsonObject> request = exchange(type, payload);
        const QJsonObject reply = co_await std::move(request);
        const QJsonValue body = reply.value(QStringLiteral("payload"));
        // An absent or null payload is a success without data, which suits commands that have
        // nothing to report.
        if (body.isUndefined() || body.isNull())
            co_return QJsonObject();
        if (!body.isObject())
            throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), body);
        co_return checkedPayload(body.toObject());
    } catch (const ApiException &) {
        // Failures from checkedPayload keep their type and code this way. This handler has to stay
        // ahead of the std::exception one, because handlers are tried in order.
        throw;
    } catch (const std::exception &e) {
        failure = errorTextForm(e);
    }
    // A failed leaveRoom gives "Voice command voice.leave failed: <error text>", used for both the
    // log and the exception.
    const QString message = QStringLiteral("Voice command ") + type + QStringLiteral(" failed: ") + failure;
    _logger.error(message);
    throw UnknownApiException(message);
}

// Shares the "voice.join" type with joinRoom, and the payload tells them apart: this one sends no
// room_id, joinRoom sends nothing else. Unset options are left out instead of being sent as null.
// A busy refusal that names a room returns normally with "error" still in it, so callers must look
// at the payload before treating it as a new room.
QCoro::Task<QJsonObject> RtcRepositoryImpl::createRoom(std::optional<QString> conversationId, CreateRoom options)
{
    QJsonObject payload;
    if (conversationId)
        payload.insert(QStringLiteral("conversation_id"), *conversationId);
    if (options.targetUserId)
        payload.insert(QStringLiteral("target_user_id"), *options.targetUserId);
    if (options.spaceId)
        payload.insert(QStringLiteral("space_id"), *options.spaceId);
    if (options.maxParticipants)
        payload.insert(QStringLiteral("max_participants"), *options.maxParticipants);
    co_return co_await send(QStringLiteral("voice.join"), payload);
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::joinRoom(QString roomId)
{
    co_return co_await send(QStringLiteral("voice.join"), roomIdPayload(roomId));
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::leaveRoom(QString roomId)
{
    co_return co_await send(QStringLiteral("voice.leave"), roomIdPayload(roomId));
}

QCoro::Task<RtcRoom> RtcRepositoryImpl::getRoomState(QString roomId)
{
    const QJsonObject payload = co_await send(QStringLiteral("voice.state.get"), roomIdPayload(roomId));
    // The room may sit under "room" or be the payload itself; the fallback handles the flat form.
    const QJsonObject roomJson = json::objectIfAny(payload, QStringLiteral("room")).value_or(payload);
    const RtcRoom room = RtcRoom::fromJson(roomJson);
    const std::optional<QString> anchor = textOrNone(payload, QStringLiteral("call_thread_anchor_id"));
    const std::optional<QString> thread = textOrNone(payload, QStringLiteral("call_thread_conversation_id"));
    // The thread ids are read from the outer payload, not from roomJson, so a nested room gets
    // them only through this step. One non-empty id is enough, and the other is passed on as read,
    // possibly unset.
    if ((anchor && !anchor->isEmpty()) || (thread && !thread->isEmpty()))
        co_return room.withCallThread(anchor, thread);
    co_return room;
}

QCoro::Task<QList<QJsonObject>> RtcRepositoryImpl::listParticipants(QString roomId)
{
    QJsonObject request = roomIdPayload(roomId);
    // The method makes a single request with this limit and asks for no further page.
    request.insert(QStringLiteral("limit"), 200);
    const QJsonObject payload = co_await send(QStringLiteral("voice.participants.list"), request);
    co_return json::objectList(payload, QStringLiteral("participants"));
}

QCoro::Task<> RtcRepositoryImpl::connectTransport(QString roomId, QString transportId, QJsonObject dtlsParameters)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("transport_id"), transportId);
    request.insert(QStringLiteral("dtls_parameters"), dtlsParameters);
    co_await send(QStringLiteral("voice.transport.connect"), request);
}

QCoro::Task<QString> RtcRepositoryImpl::produce(
    QString roomId, QString transportId, QString kind, QJsonObject rtpParameters, std::optional<QJsonObject> appData)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("transport_id"), transportId);
    request.insert(QStringLiteral("kind"), kind);
    request.insert(QStringLiteral("rtp_parameters"), rtpParameters);
    // Unset app data leaves the key out, while an empty object is still sent.
    if (appData)
        request.insert(QStringLiteral("app_data"), *appData);
    const QJsonObject payload = co_await send(QStringLiteral("voice.produce"), request);
    // A reply without a string "producer_id" gives an empty string and no exception, so the caller
    // has to check for it.
    co_return textOrNone(payload, QStringLiteral("producer_id")).value_or(QString());
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::consume(
    QString roomId, QString transportId, QString producerId, QJsonObject rtpCapabilities)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("transport_id"), transportId);
    request.insert(QStringLiteral("producer_id"), producerId);
    request.insert(QStringLiteral("rtp_capabilities"), rtpCapabilities);
    co_return co_await send(QStringLiteral("voice.consume"), request);
}

QCoro::Task<> RtcRepositoryImpl::resumeConsumer(QString consumerId)
{
    const QJsonObject request { { QStringLiteral("consumer_id"), consumerId } };
    // Awaited for its outcome only: the returned object is dropped, but an exception from send
    // still reaches the caller. The other commands without a result work the same way.
    co_await send(QStringLiteral("voice.consumer.resume"), request);
}

QCoro::Task<> RtcRepositoryImpl::pauseProducer(QString producerId)
{
    const QJsonObject request { { QStringLiteral("producer_id"), producerId } };
    co_await send(QStringLiteral("voice.producer.pause"), request);
}

QCoro::Task<> RtcRepositoryImpl::resumeProducer(QString producerId)
{
    const QJsonObject request { { QStringLiteral("producer_id"), producerId } };
    co_await send(QStringLiteral("voice.producer.resume"), request);
}

QCoro::Task<> RtcRepositoryImpl::closeProducer(QString roomId, QString producerId)
{
    // Closing names the room as well, whereas pausing and resuming send the producer id alone.
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("producer_id"), producerId);
    co_await send(QStringLiteral("voice.producer.close"), request);
}

QCoro::Task<> RtcRepositoryImpl::updateProducerMetadata(QString producerId, QJsonObject appData)
{
    const QJsonObject request { { QStringLiteral("producer_id"), producerId },
        { QStringLiteral("app_data"), appData } };
    co_await send(QStringLiteral("voice.producer.update_metadata"), request);
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::applyModeration(QString roomId, QString targetUserId, QString action)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("target_user_id"), targetUserId);
    request.insert(QStringLiteral("action"), action);
    co_return co_await send(QStringLiteral("voice.moderation.apply"), request);
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::generateInviteLink(InviteLinkRequest link)
{
    QJsonObject request = roomIdPayload(link.roomId);
    request.insert(QStringLiteral("max_uses"), link.maxUses);
    request.insert(QStringLiteral("ttl_minutes"), link.ttlMinutes);
    // Fixed here and not taken from link, so callers cannot change it through this method.
    request.insert(QStringLiteral("auto_admit"), false);
    if (link.label)
        request.insert(QStringLiteral("label"), *link.label);
    // Each flag is sent whether true or false, so a denied permission is stated openly and not
    // implied by a missing key.
    request.insert(QStringLiteral("permissions"),
        QJsonObject {
            { QStringLiteral("can_audio"), link.canAudio },
            { QStringLiteral("can_video"), link.canVideo },
            { QStringLiteral("can_screen_share"), link.canScreenShare },
            { QStringLiteral("can_chat"), link.canChat },
        });
    co_return co_await send(QStringLiteral("voice.invite.generate"), request);
}

QCoro::Task<QList<QJsonObject>> RtcRepositoryImpl::listInviteLinks(QString roomId)
{
    const QJsonObject payload = co_await send(QStringLiteral("voice.invite.list"), roomIdPayload(roomId));
    co_return json::objectList(payload, QStringLiteral("invites"));
}

QCoro::Task<> RtcRepositoryImpl::revokeInviteLink(QString inviteToken)
{
    const QJsonObject request { { QStringLiteral("invite_token"), inviteToken } };
    co_await send(QStringLiteral("voice.invite.revoke"), request);
}

QCoro::Task<QList<WaitingGuest>> RtcRepositoryImpl::listWaitingGuests(QString roomId)
{
    const QJsonObject payload = co_await send(QStringLiteral("voice.guest.list"), roomIdPayload(roomId));
    QList<WaitingGuest> guests;
    for (const QJsonObject &item : json::objectList(payload, QStringLiteral("guests"))) {
        WaitingGuest guest = WaitingGuest::fromJson(item);
        // Entries without an id are skipped, because admitGuest and rejectGuest address a guest by
        // guest_id alone. Ids "a", "" and "b" leave two guests, in the server's order.
        if (!guest.guestId.isEmpty())
            guests.append(std::move(guest));
    }
    co_return guests;
}

QCoro::Task<QJsonObject> RtcRepositoryImpl::admitGuest(QString roomId, QString guestId)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("guest_id"), guestId);
    co_return co_await send(QStringLiteral("voice.guest.admit"), request);
}

QCoro::Task<> RtcRepositoryImpl::rejectGuest(QString roomId, QString guestId)
{
    QJsonObject request = roomIdPayload(roomId);
    request.insert(QStringLiteral("guest_id"), guestId);
    co_await send(QStringLiteral("voice.guest.reject"), request);
}

// Reads errors differently from send: a non-empty "code" is a failure here even without an error
// text, codes are compared exactly as sent, and grpc_code is not looked at.
QCoro::Task<VoiceSyncSnapshot> RtcRepositoryImpl::voiceSync(QString spaceId)
{
    QString failure;
    try {
        const QJsonObject requestPayload { { QStringLiteral("space_id"), spaceId } };
        QCoro::Task<QJsonObject> request = exchange(QStringLiteral("voice.sync"), requestPayload);
        const QJsonObject reply = co_await std::move(request);
        const QJsonValue body = reply.value(QStringLiteral("payload"));
        if (!body.isUndefined() && !body.isNull() && !body.isObject())
            throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), body);
        // An absent or null body becomes an empty object here, which has no error or code and so
        // goes to the mapper like any other success.
        const QJsonObject payload = body.toObject();
        const QString error = textOrNone(payload, QStringLiteral("error")).value_or(QString());
        const QString code = textOrNone(payload, QStringLiteral("code")).value_or(QString());
        if (error.isEmpty() && code.isEmpty())
            co_return VoiceSyncMapper::fromJson(payload);
        // Server refusals are logged at this point because the ApiException handler below rethrows
        // silently. send, by contrast, passes them on without logging.
        _logger.error(QStringLiteral("voice.sync failed for space ") + spaceId + QStringLiteral(": code=") + code
            + QStringLiteral(", error=") + error);
        // The text is preferred, and the code serves as the message when there is none: a bare
        // FORBIDDEN gives a PermissionException with the message "FORBIDDEN".
        const QString message = error.isEmpty() ? code : error;
        // The code differs from the RATE_LIMIT that checkedPayload expects in grpc_code, so the
        // two checks cannot simply be merged.
        if (code == QLatin1String("RATE_LIMITED"))
            throw RateLimitException(message).withCode(code);
        if (code == QLatin1String("UNAUTHORIZED") || code == QLatin1String("PERMISSION_DENIED")
            || code == QLatin1String("FORBIDDEN"))
            throw PermissionException(message, QStringLiteral("voice"), QStringLiteral("sync")).withCode(code);
        throw UnknownApiException(message).withCode(code);
    } catch (const ApiException &) {
        throw;
    } catch (const std::exception &e) {
        failure = errorTextForm(e);
    }
    _logger.error(QStringLiteral("voice.sync transport error: ") + failure);
    throw UnknownApiException(QStringLiteral("voice.sync failed: ") + failure);
}
