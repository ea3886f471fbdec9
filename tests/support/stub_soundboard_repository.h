#pragma once

#include "domain/repositories/soundboard_repository.h"

#include <QStringList>

// Answers the soundboard requests at once from what the test set; records
// each request as "list room space", "play room sound", "stop room".
class StubSoundboardRepository : public SoundboardRepository
{
public:
    QCoro::Task<SoundboardCatalog> listCatalog(std::optional<QString> roomId, std::optional<QString> spaceId) override
    {
        calls << QStringLiteral("list %1 %2").arg(roomId.value_or("-"), spaceId.value_or("-"));
        if (listFailure)
            listFailure->raise();
        co_return catalog;
    }
    QCoro::Task<SoundboardPlayback> playSound(QString roomId, QString soundId, std::optional<QString>) override
    {
        calls << QStringLiteral("play %1 %2").arg(roomId, soundId);
        if (playFailure)
            playFailure->raise();
        co_return SoundboardPlayback { catalog.find(soundId).value_or(SoundboardSound {}) };
    }
    QCoro::Task<> stopPlayback(QString roomId, std::optional<QString>) override
    {
        calls << QStringLiteral("stop ") + roomId;
        co_return;
    }
    QCoro::Task<QJsonObject> registerSound(QString, QString, QString, QString, double) override { co_return {}; }
    QCoro::Task<QJsonObject> updateSound(QString, QString, QString, QString, std::optional<double>) override
    {
        co_return {};
    }
    QCoro::Task<QString> deleteSound(QString, QString soundId) override { co_return soundId; }

    SoundboardCatalog catalog;
    ApiExceptionPtr listFailure;
    ApiExceptionPtr playFailure;
    QStringList calls;
};
