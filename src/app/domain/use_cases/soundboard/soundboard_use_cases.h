/*
 * Declares the soundboard operations, one class each, all working on a SoundboardRepository passed
 * in at construction. The execute methods are virtual, so a subclass can stand in for a real
 * operation. They return lazily inspected outcomes: a task to await, holding a Result that is
 * either a value or an error.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/soundboard_repository.h"

#include <memory>

// The soundboard's use cases: inputs are checked first (a refusal sends
// nothing); they never throw.

class LoadSoundboardCatalogUseCase
{
public:
    explicit LoadSoundboardCatalogUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~LoadSoundboardCatalogUseCase() = default;
    // Both ids may be absent and neither is checked here; they go to the repository as given.
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardCatalog>> execute(
        std::optional<QString> spaceId, std::optional<QString> roomId = std::nullopt);

private:
    // Shared, because a running execute holds its own copy and may outlast this object.
    std::shared_ptr<SoundboardRepository> _repository;
};

// Room and sound must not be blank, or the Result fails with the name of the missing field; the
// space may be left out.
class PlaySoundboardSoundUseCase
{
public:
    explicit PlaySoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~PlaySoundboardSoundUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardPlayback>> execute(
        QString roomId, QString soundId, std::optional<QString> spaceId);

private:
    std::shared_ptr<SoundboardRepository> _repository;
};

// Needs a room but no sound id: the request is for the room's playback as a whole.
class StopSoundboardPlaybackUseCase
{
public:
    explicit StopSoundboardPlaybackUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~StopSoundboardPlaybackUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString roomId, std::optional<QString> spaceId);

private:
    std::shared_ptr<SoundboardRepository> _repository;
};

// Expects a media file id that already exists, so the audio must have been uploaded before. All
// strings are trimmed, and none may end up empty.
class RegisterSoundboardSoundUseCase
{
public:
    explicit RegisterSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~RegisterSoundboardSoundUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardSound>> execute(
        QString emoji, QString mediaFileId, QString name, QString spaceId, double volumeOffsetDb);

private:
    std::shared_ptr<SoundboardRepository> _repository;
};

// Replaces name and emoji together, as both are required; only the volume offset may be left out.
class UpdateSoundboardSoundUseCase
{
public:
    explicit UpdateSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~UpdateSoundboardSoundUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SoundboardSound>> execute(
        QString emoji, QString name, QString soundId, QString spaceId, std::optional<double> volumeOffsetDb);

private:
    std::shared_ptr<SoundboardRepository> _repository;
};

// The success value is a string supplied by the repository.
class DeleteSoundboardSoundUseCase
{
public:
    explicit DeleteSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository);
    virtual ~DeleteSoundboardSoundUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<QString>> execute(QString soundId, QString spaceId);

private:
    std::shared_ptr<SoundboardRepository> _repository;
};
