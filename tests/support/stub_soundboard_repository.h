/*
 * Serves a soundboard from a catalog that only the test changes: registering, updating or deleting
 * returns a plausible answer but leaves the catalog as it was, so a later list shows the same
 * sounds. Requests are recorded before any scripted failure is raised, and so appear in the calls
 * even when they fail.
 */
#pragma once

#include "domain/repositories/soundboard_repository.h"

#include <QStringList>

// Answers the soundboard requests at once from what the test set; records
// each request as "list room space", "play room sound", "stop room",
// "register name volume", "update name volume", "delete id". A registered
// sound is a pending custom one named "new-" + its file id.
class StubSoundboardRepository : public SoundboardRepository
{
public:
    QCoro::Task<SoundboardCatalog> listCatalog(std::optional<QString> roomId, std::optional<QString> spaceId) override
    {
        // An absent id is written as "-": listing for space "s1" without a room gives "list - s1".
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
        // A sound id the catalog lacks still plays, as a default-made sound.
        co_return SoundboardPlayback { catalog.find(soundId).value_or(SoundboardSound {}) };
    }
    QCoro::Task<> stopPlayback(QString roomId, std::optional<QString>) override
    {
        calls << QStringLiteral("stop ") + roomId;
        co_return;
    }
    QCoro::Task<SoundboardSound> registerSound(
        QString, QString fileId, QString name, QString emoji, double volume) override
    {
        calls << QStringLiteral("register %1 %2").arg(name).arg(volume);
        if (registerFailure)
            registerFailure->raise();
        SoundboardSound sound;
        sound.id = "new-" + fileId;
        sound.name = name;
        sound.emoji = emoji;
        sound.type = SoundboardSoundType::custom;
        sound.status = SoundboardSoundStatus::pending;
        co_return sound;
    }
    QCoro::Task<SoundboardSound> updateSound(
        QString, QString soundId, QString name, QString emoji, std::optional<double> volume) override
    {
        // A volume left out is recorded as "-", which tells it apart from a volume of 0.
        calls << QStringLiteral("update %1 %2").arg(name, volume ? QString::number(*volume) : "-");
        SoundboardSound sound;
        sound.id = soundId;
        sound.name = name;
        sound.emoji = emoji;
        sound.type = SoundboardSoundType::custom;
        co_return sound;
    }
    QCoro::Task<QString> deleteSound(QString, QString soundId) override
    {
        calls << "delete " + soundId;
        if (deleteFailure)
            deleteFailure->raise();
        co_return soundId;
    }

    SoundboardCatalog catalog;
    // Null means success. A failure stays set after it is raised, so the same kind of request
    // keeps failing until the test clears it.
    ApiExceptionPtr listFailure;
    ApiExceptionPtr playFailure;
    ApiExceptionPtr registerFailure;
    ApiExceptionPtr deleteFailure;
    QStringList calls;
};
