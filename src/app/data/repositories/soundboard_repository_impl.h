/*
 * Declares the repository that turns soundboard calls into WebSocket commands. Every public method
 * is a coroutine built on the private send(), which returns the reply's body or throws, so callers
 * handle failures as exceptions from the awaited task.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "domain/repositories/soundboard_repository.h"

#include <QJsonObject>
#include <QPointer>

class WebSocketClient;

// The soundboard requests over the WebSocket link.
class SoundboardRepositoryImpl : public SoundboardRepository
{
public:
    SoundboardRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<SoundboardCatalog> listCatalog(std::optional<QString> roomId, std::optional<QString> spaceId) override;
    QCoro::Task<SoundboardPlayback> playSound(QString roomId, QString soundId, std::optional<QString> spaceId) override;
    QCoro::Task<> stopPlayback(QString roomId, std::optional<QString> spaceId) override;
    QCoro::Task<SoundboardSound> registerSound(
        QString spaceId, QString mediaFileId, QString name, QString emoji, double volumeOffsetDb) override;
    QCoro::Task<SoundboardSound> updateSound(
        QString spaceId, QString soundId, QString name, QString emoji, std::optional<double> volumeOffsetDb) override;
    QCoro::Task<QString> deleteSound(QString spaceId, QString soundId) override;

private:
    // The reply's payload once it is known not to be a refusal.
    QCoro::Task<QJsonObject> send(QString type, QJsonObject payload);

    // Not owned. It turns null when the client is destroyed, and send() then fails with a network
    // error instead of using a dead pointer.
    QPointer<WebSocketClient> _client;
    ApiConfig _config;
    ApiLogger _logger;
};
