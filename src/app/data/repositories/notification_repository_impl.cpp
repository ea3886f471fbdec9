/*
 * Reads and changes notification settings, mutes and the push endpoint through requests over the
 * server link. The methods build a payload and pass it to the local specFor, which attaches the
 * failure text and one common form of refusal error. Those that return data use _requests.call
 * with a reader, while the rest await _requests.exchange and drop the reply. No settings or mutes
 * are cached here, so what a caller gets comes from the latest reply.
 */
#include "data/repositories/notification_repository_impl.h"

#include "core/json/json_read.h"

namespace {
const QString kMuteSet = QStringLiteral("notify.mute.set");
const QString kMuteClear = QStringLiteral("notify.mute.clear");
const QString kSettingsGet = QStringLiteral("notify.settings.get");
const QString kSettingsUpdate = QStringLiteral("notify.settings.update");
const QString kMuteList = QStringLiteral("notify.mute.list");
const QString kEndpointUpsert = QStringLiteral("notify.push.endpoint.upsert");
const QString kEndpointDeactivate = QStringLiteral("notify.push.endpoint.deactivate");

// Gives all requests in this file the same refusal handling; `failure` is a UTF-8 literal that
// becomes the Spec's failure text.
ServerRequest::Spec specFor(const QString &type, std::optional<QJsonObject> payload, const char *failure)
{
    ServerRequest::Spec spec { type, std::move(payload), QString::fromUtf8(failure) };
    // The type is captured by copy because the hook outlives this call. A refused mute reads
    // "notify.mute.set error: " and then the server's text, or the generic one if it sent none.
    spec.refuse = [type](const ServerRefusal &refusal) -> ApiExceptionPtr {
        return std::make_shared<UnknownApiException>(
            type + QStringLiteral(" error: ") + refusal.error.value_or(ServerRequest::genericRefusal));
    };
    return spec;
}
NotificationSettings settingsOf(const QJsonObject &body)
{
    // Accepts both shapes of reply: {"settings": {...}} is unwrapped, and without that object the
    // body itself is read as the settings.
    return NotificationSettings::fromJson(json::optionalObject(body, QStringLiteral("settings")).value_or(body));
}
} // namespace

// Both arguments can be moved, since this class keeps no copy of its own.
NotificationRepositoryImpl::NotificationRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger))
{
}

QCoro::Task<NotificationSettings> NotificationRepositoryImpl::getSettings(
    std::optional<QString> conversationId, std::optional<QString> spaceId)
{
    // An id that is not given is left out altogether, so with neither the request carries an empty
    // object.
    QJsonObject payload;
    if (spaceId)
        payload.insert(QStringLiteral("space_id"), *spaceId);
    if (conversationId)
        payload.insert(QStringLiteral("conversation_id"), *conversationId);
    const ServerRequest::Spec spec = specFor(kSettingsGet, payload, "Failed to get notification settings");
    QCoro::Task<NotificationSettings> request = _requests.call<NotificationSettings>(spec, settingsOf);
    co_return co_await std::move(request);
}

QCoro::Task<NotificationSettings> NotificationRepositoryImpl::updateSettings(LevelChange level, QString scope,
    QString scopeId, std::optional<QString> spaceId, std::optional<bool> suppressMentionsWhenMuted)
{
    // Here a missing space id is sent as an explicit null, whereas getSettings leaves the key out.
    QJsonObject payload {
        { QStringLiteral("scope"), scope },
        { QStringLiteral("scope_id"), scopeId },
        { QStringLiteral("space_id"), spaceId ? QJsonValue(*spaceId) : QJsonValue(QJsonValue::Null) },
    };
    // The level has three states. An empty outer optional leaves the key out, so the request says
    // nothing about the level; a set outer with an empty inner one sends null; a set inner one
    // sends that level's wire value.
    if (level)
        payload.insert(QStringLiteral("level"),
            *level ? QJsonValue(notificationLevelWireValue(**level)) : QJsonValue(QJsonValue::Null));
    // Tests presence, not value, so an explicit false is sent.
    if (suppressMentionsWhenMuted)
        payload.insert(QStringLiteral("suppress_mentions_when_muted"), *suppressMentionsWhenMuted);
    const ServerRequest::Spec spec = specFor(kSettingsUpdate, payload, "Failed to update notification settings");
    QCoro::Task<NotificationSettings> request = _requests.call<NotificationSettings>(spec, settingsOf);
    co_return co_await std::move(request);
}

QCoro::Task<QList<MuteState>> NotificationRepositoryImpl::listMutes()
{
    // Takes no arguments, yet sends an empty object as the payload rather than no payload.
    const ServerRequest::Spec spec = specFor(kMuteList, QJsonObject(), "Failed to list mutes");
    QCoro::Task<QList<MuteState>> request = _requests.call<QList<MuteState>>(spec, [](const QJsonObject &body) {
        QList<MuteState> mutes;
        for (const QJsonObject &mute : json::objectList(body, QStringLiteral("mutes")))
            mutes.append(MuteState::fromJson(mute));
        return mutes;
    });
    co_return co_await std::move(request);
}

QCoro::Task<> NotificationRepositoryImpl::upsertPushEndpoint(QString platform, QString token, QString transport)
{
    const QJsonObject payload {
        { QStringLiteral("platform"), platform },
        { QStringLiteral("transport"), transport },
        { QStringLiteral("token"), token },
    };
    const ServerRequest::Spec spec = specFor(kEndpointUpsert, payload, "Failed to upsert push endpoint");
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    // The reply's content is not needed, but the await is: it is how a refusal or link failure
    // reaches the caller as an exception.
    const QJsonObject reply = co_await std::move(request);
    Q_UNUSED(reply)
}

// The duration is passed on in seconds without a range check, so the server decides what zero or a
// negative number means.
QCoro::Task<MuteState> NotificationRepositoryImpl::setMute(
    qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted)
{
    const QJsonObject payload {
        { QStringLiteral("scope"), muteScopeWireValue(scope) },
        { QStringLiteral("scope_id"), scopeId },
        { QStringLiteral("duration_seconds"), durationSeconds },
        { QStringLiteral("suppress_mentions_when_muted"), suppressMentionsWhenMuted },
    };
    const ServerRequest::Spec spec = specFor(kMuteSet, payload, "Failed to set mute");
    QCoro::Task<MuteState> request = _requests.call<MuteState>(spec, [](const QJsonObject &body) {
        // As with the settings, the mute may be wrapped in "mute" or be the body itself.
        return MuteState::fromJson(json::optionalObject(body, QStringLiteral("mute")).value_or(body));
    });
    co_return co_await std::move(request);
}

QCoro::Task<> NotificationRepositoryImpl::clearMute(MuteScope scope, QString scopeId)
{
    // Scope and id together name the mute to clear, with the same wire values that setMute sends.
    const QJsonObject payload {
        { QStringLiteral("scope"), muteScopeWireValue(scope) },
        { QStringLiteral("scope_id"), scopeId },
    };
    const ServerRequest::Spec spec = specFor(kMuteClear, payload, "Failed to clear mute");
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    Q_UNUSED(reply)
}

QCoro::Task<> NotificationRepositoryImpl::deactivatePushEndpoint()
{
    // The request names no token or platform, so the choice of endpoint is left to the server.
    const ServerRequest::Spec spec = specFor(kEndpointDeactivate, QJsonObject(), "Failed to deactivate push endpoint");
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    Q_UNUSED(reply)
}
