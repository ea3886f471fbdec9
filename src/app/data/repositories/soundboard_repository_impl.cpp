/*
 * Sends the soundboard commands and reads the answers into domain objects. Each public method
 * builds a payload, passes it with its request type to send(), and parses the body that comes
 * back. send() alone touches the connection: it logs and sorts failures and throws on a refusal,
 * so parsing starts only after those checks.
 */
#include "data/repositories/soundboard_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/network/network_exception.h"
#include "data/datasources/web_socket_client.h"
#include "domain/errors/soundboard_exception.h"

#include <exception>

namespace {

const QString kSpaceId = QStringLiteral("space_id");
const QString kRoomId = QStringLiteral("room_id");
const QString kSoundId = QStringLiteral("sound_id");

// Leaves the key out for an empty string as well as for no value, so the server never sees "" as
// an id from here.
void insertIfAny(QJsonObject &payload, const QString &key, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        payload.insert(key, *value);
}

// Without this check a missing or mistyped "sound" would become an empty object and be read as if
// it were a sound.
QJsonObject soundOf(const QJsonObject &payload)
{
    const QJsonValue sound = payload.value(QStringLiteral("sound"));
    if (!sound.isObject())
        throw UnknownApiException(QStringLiteral("Soundboard response missing sound")).withKind(ErrorKind::badReply);
    return sound.toObject();
}

} // namespace

SoundboardRepositoryImpl::SoundboardRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _client(client)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

// The arguments are taken by value so that they live in the coroutine's frame across the wait. The
// logger is used after the wait, so this object must outlive a running request.
QCoro::Task<QJsonObject> SoundboardRepositoryImpl::send(QString type, QJsonObject payload)
{
    QPointer<WebSocketClient> client = _client;
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        if (!client)
            throw NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
        reply = co_await client->send(type, payload, _config.requestTimeout);
    } catch (...) {
        // A missing client and a failed exchange both end up here, which gives them one log line
        // and one sorting step.
        failure = std::current_exception();
    }
    if (failure) {
        const QString line
            = QStringLiteral("Soundboard command ") + type + QStringLiteral(" failed: ") + errorTextForm(failure);
        _logger.error(line);
        // Rethrown to sort it by type: an ApiException goes on unchanged, anything else is wrapped
        // with the logged line as its message, such as "Soundboard command voice.soundboard.stop
        // failed: ..." for stopPlayback().
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &) {
            throw;
        } catch (...) {
            throw UnknownApiException(line, errorTextForm(failure));
        }
    }
    // A payload that is absent or no object becomes an empty body. The refusal check stands
    // outside the try block, so a refusal is neither logged nor rewrapped here.
    const QJsonObject body = reply.value(QStringLiteral("payload")).toObject();
    SoundboardException::throwIfError(body);
    co_return body;
}

QCoro::Task<SoundboardCatalog> SoundboardRepositoryImpl::listCatalog(
    std::optional<QString> roomId, std::optional<QString> spaceId)
{
    QJsonObject payload;
    insertIfAny(payload, kSpaceId, spaceId);
    insertIfAny(payload, kRoomId, roomId);
    const QJsonObject body = co_await send(QStringLiteral("voice.soundboard.list"), payload);
    co_return SoundboardCatalog::fromJson(body);
}

QCoro::Task<SoundboardPlayback> SoundboardRepositoryImpl::playSound(
    QString roomId, QString soundId, std::optional<QString> spaceId)
{
    QJsonObject payload;
    insertIfAny(payload, kSpaceId, spaceId);
    payload.insert(kRoomId, roomId);
    payload.insert(kSoundId, soundId);
    const QJsonObject body = co_await send(QStringLiteral("voice.soundboard.play"), payload);
    co_return SoundboardPlayback::fromJson(body);
}

QCoro::Task<> SoundboardRepositoryImpl::stopPlayback(QString roomId, std::optional<QString> spaceId)
{
    QJsonObject payload;
    insertIfAny(payload, kSpaceId, spaceId);
    payload.insert(kRoomId, roomId);
    // The body is dropped, but a refusal still throws from send().
    co_await send(QStringLiteral("voice.soundboard.stop"), payload);
}

QCoro::Task<SoundboardSound> SoundboardRepositoryImpl::registerSound(
    QString spaceId, QString mediaFileId, QString name, QString emoji, double volumeOffsetDb)
{
    const QJsonObject payload { { kSpaceId, spaceId }, { QStringLiteral("media_file_id"), mediaFileId },
        { QStringLiteral("name"), name }, { QStringLiteral("emoji"), emoji },
        { QStringLiteral("volume_offset_db"), volumeOffsetDb } };
    const QJsonObject body = co_await send(QStringLiteral("voice.soundboard.sound.register"), payload);
    const QJsonObject sound = soundOf(body);
    co_return SoundboardSound::fromReply(sound);
}

QCoro::Task<SoundboardSound> SoundboardRepositoryImpl::updateSound(
    QString spaceId, QString soundId, QString name, QString emoji, std::optional<double> volumeOffsetDb)
{
    QJsonObject payload { { kSpaceId, spaceId }, { kSoundId, soundId }, { QStringLiteral("name"), name },
        { QStringLiteral("emoji"), emoji } };
    // Presence is tested, not the number: 0.0 is sent, and no value leaves the key out.
    if (volumeOffsetDb)
        payload.insert(QStringLiteral("volume_offset_db"), *volumeOffsetDb);
    const QJsonObject body = co_await send(QStringLiteral("voice.soundboard.sound.update"), payload);
    const QJsonObject sound = soundOf(body);
    co_return SoundboardSound::fromReply(sound);
}

QCoro::Task<QString> SoundboardRepositoryImpl::deleteSound(QString spaceId, QString soundId)
{
    const QJsonObject payload { { kSpaceId, spaceId }, { kSoundId, soundId } };
    const QJsonObject body = co_await send(QStringLiteral("voice.soundboard.sound.delete"), payload);
    const QJsonValue deleted = body.value(kSoundId);
    // Falls back to the requested id when the reply does not name one as a string.
    co_return deleted.isString() ? deleted.toString() : soundId;
}
