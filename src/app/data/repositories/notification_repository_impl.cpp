#include "data/repositories/notification_repository_impl.h"

#include "core/json/json_read.h"

namespace {
const QString kMuteSet = QStringLiteral("notify.mute.set");
const QString kMuteClear = QStringLiteral("notify.mute.clear");
const QString kEndpointDeactivate = QStringLiteral("notify.push.endpoint.deactivate");

ServerRequest::Spec specFor(const QString &type, std::optional<QJsonObject> payload, const char *failure)
{
    ServerRequest::Spec spec { type, std::move(payload), QString::fromUtf8(failure) };
    spec.refuse = [type](const ServerRefusal &refusal) -> ApiExceptionPtr {
        return std::make_shared<UnknownApiException>(
            type + QStringLiteral(" error: ") + refusal.error.value_or(ServerRequest::genericRefusal));
    };
    return spec;
}
} // namespace

NotificationRepositoryImpl::NotificationRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, std::move(config), std::move(logger))
{
}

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
        return MuteState::fromJson(json::optionalObject(body, QStringLiteral("mute")).value_or(body));
    });
    co_return co_await std::move(request);
}

QCoro::Task<> NotificationRepositoryImpl::clearMute(MuteScope scope, QString scopeId)
{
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
    const ServerRequest::Spec spec = specFor(kEndpointDeactivate, QJsonObject(), "Failed to deactivate push endpoint");
    QCoro::Task<QJsonObject> request = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(request);
    Q_UNUSED(reply)
}
