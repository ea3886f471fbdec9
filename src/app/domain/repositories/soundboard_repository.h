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
    // The registered sound; a reply whose sound does not read gives one carrying only its id.
    [[nodiscard]] virtual QCoro::Task<SoundboardSound> registerSound(
        QString spaceId, QString mediaFileId, QString name, QString emoji, double volumeOffsetDb)
        = 0;
    // The sound as the reply tells it (fields it leaves out stay empty).
    [[nodiscard]] virtual QCoro::Task<SoundboardSound> updateSound(
        QString spaceId, QString soundId, QString name, QString emoji, std::optional<double> volumeOffsetDb)
        = 0;
    // The deleted sound's id.
    [[nodiscard]] virtual QCoro::Task<QString> deleteSound(QString spaceId, QString soundId) = 0;
};
