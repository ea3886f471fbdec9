#pragma once

#include "domain/entities/soundboard_sound.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The soundboard requests. Refusals are thrown as SoundboardException, other
// failures as the ApiException kinds.
class SoundboardRepository
{
public:
    virtual ~SoundboardRepository() = default;

    [[nodiscard]] virtual QCoro::Task<SoundboardCatalog> listCatalog(
        std::optional<QString> roomId, std::optional<QString> spaceId)
        = 0;
    [[nodiscard]] virtual QCoro::Task<SoundboardPlayback> playSound(
        QString roomId, QString soundId, std::optional<QString> spaceId)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> stopPlayback(QString roomId, std::optional<QString> spaceId) = 0;
    // The "sound" object of the reply.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> registerSound(
        QString spaceId, QString mediaFileId, QString name, QString emoji, double volumeOffsetDb)
        = 0;
    [[nodiscard]] virtual QCoro::Task<QJsonObject> updateSound(
        QString spaceId, QString soundId, QString name, QString emoji, std::optional<double> volumeOffsetDb)
        = 0;
    // The deleted sound's id.
    [[nodiscard]] virtual QCoro::Task<QString> deleteSound(QString spaceId, QString soundId) = 0;
};
