/*
 * Declares the notification settings, mute and push endpoint calls as coroutines behind the
 * repository interface, with one ServerRequest as their shared state. Request arguments are taken
 * by value, so each coroutine frame owns its copies while suspended; a reference could dangle once
 * the caller's temporary is gone.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/notification_repository.h"

class WebSocketClient;

// The notification requests over the WebSocket link. A reply with an "error"
// text fails as UnknownApiException "<request type> error: <text>".
class NotificationRepositoryImpl : public NotificationRepository
{
public:
    NotificationRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    // The two ids are optional independently of each other, so an implementation has to cope with
    // both, either one or neither being set.
    QCoro::Task<NotificationSettings> getSettings(
        std::optional<QString> conversationId, std::optional<QString> spaceId) override;
    QCoro::Task<NotificationSettings> updateSettings(LevelChange level, QString scope, QString scopeId,
        std::optional<QString> spaceId, std::optional<bool> suppressMentionsWhenMuted) override;
    QCoro::Task<QList<MuteState>> listMutes() override;
    QCoro::Task<> upsertPushEndpoint(QString platform, QString token, QString transport) override;
    QCoro::Task<MuteState> setMute(
        qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted) override;
    QCoro::Task<> clearMute(MuteScope scope, QString scopeId) override;
    QCoro::Task<> deactivatePushEndpoint() override;

private:
    ServerRequest _requests;
};
