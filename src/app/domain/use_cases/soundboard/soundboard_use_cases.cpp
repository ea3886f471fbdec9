/*
 * Checks the input of the soundboard operations, calls the repository and returns the outcome as a
 * Result. The execute methods share one path: refuse bad input, copy the repository pointer, then
 * await the call through use_case::guarded or guardedVoid. Playing and stopping report a missing
 * field by its name, while registering, updating and deleting trim their input and answer with a
 * text from firstEmpty. Loading the catalog checks nothing.
 */
#include "domain/use_cases/soundboard/soundboard_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace {

// T can't be deduced from the field name, so callers spell out the value type of the Result they
// return.
template <typename T> Result<T> missing(const QString &field)
{
    return Result<T>::failure(ValidationException::missingField(field));
}

// The text of the first empty value, in the order given.
std::optional<QString> firstEmpty(std::initializer_list<std::pair<const QString &, const char *>> checks)
{
    // The pairs refer to the caller's strings instead of copying them. That holds because the list
    // lives until the call has ended and the returned text is a new string.
    for (const auto &[value, text] : checks) {
        // Only truly empty strings count, so callers must trim first; a value of three spaces
        // would otherwise pass.
        if (value.isEmpty())
            return QString::fromUtf8(text);
    }
    // No value means nothing to refuse, which is why callers can test the result directly in an
    // if.
    return std::nullopt;
}

} // namespace

LoadSoundboardCatalogUseCase::LoadSoundboardCatalogUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SoundboardCatalog>> LoadSoundboardCatalogUseCase::execute(
    std::optional<QString> spaceId, std::optional<QString> roomId)
{
    // Sharing ownership in the coroutine frame keeps the repository alive until the task ends,
    // even if the use case is destroyed while suspended. The other execute methods below do the
    // same.
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    // The repository takes the room before the space, the reverse of execute. Both are optional
    // strings, so a swap would compile unnoticed.
    QCoro::Task<Result<SoundboardCatalog>> guarded
        = use_case::guarded(repository->listCatalog(std::move(roomId), std::move(spaceId)), QString());
    co_return co_await std::move(guarded);
}

PlaySoundboardSoundUseCase::PlaySoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SoundboardPlayback>> PlaySoundboardSoundUseCase::execute(
    QString roomId, QString soundId, std::optional<QString> spaceId)
{
    // Trimming serves the test only: an id of blanks is refused, and one that passes is sent as it
    // was given.
    if (roomId.trimmed().isEmpty())
        co_return missing<SoundboardPlayback>(QStringLiteral("room_id"));
    if (soundId.trimmed().isEmpty())
        co_return missing<SoundboardPlayback>(QStringLiteral("sound_id"));
    // From here on the optional space id goes through unchecked; only the room and the sound are
    // required.
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    QCoro::Task<Result<SoundboardPlayback>> guarded
        = use_case::guarded(repository->playSound(roomId, soundId, spaceId), QString());
    co_return co_await std::move(guarded);
}

StopSoundboardPlaybackUseCase::StopSoundboardPlaybackUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> StopSoundboardPlaybackUseCase::execute(QString roomId, std::optional<QString> spaceId)
{
    // Unit is the value type behind a VoidResult, which lets the same helper serve an operation
    // that returns nothing.
    if (roomId.trimmed().isEmpty())
        co_return missing<Unit>(QStringLiteral("room_id"));
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    QCoro::Task<VoidResult> guarded = use_case::guardedVoid(repository->stopPlayback(roomId, spaceId), QString());
    co_return co_await std::move(guarded);
}

RegisterSoundboardSoundUseCase::RegisterSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SoundboardSound>> RegisterSoundboardSoundUseCase::execute(
    QString emoji, QString mediaFileId, QString name, QString spaceId, double volumeOffsetDb)
{
    // Trimmed in place, so the checks and the request see the same values: "  " becomes empty and
    // is refused, " Horn " is registered as "Horn".
    emoji = emoji.trimmed();
    mediaFileId = mediaFileId.trimmed();
    name = name.trimmed();
    spaceId = spaceId.trimmed();
    // The order sets which text wins. If the name and the emoji are both blank, the refusal names
    // the name; a blank space id comes before everything else.
    if (const std::optional<QString> refusal
        = firstEmpty({ { spaceId, "space_id обязателен" }, { mediaFileId, "media_file_id обязателен" },
            { name, "Название звука обязательно" }, { emoji, "Эмодзи обязательна" } }))
        co_return use_case::refused<SoundboardSound>(*refusal);
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    // registerSound takes its four strings in another order than execute does. As they share a
    // type, the compiler won't catch a mix-up.
    QCoro::Task<Result<SoundboardSound>> guarded
        = use_case::guarded(repository->registerSound(spaceId, mediaFileId, name, emoji, volumeOffsetDb),
            QStringLiteral("Unexpected error registering sound: "));
    co_return co_await std::move(guarded);
}

UpdateSoundboardSoundUseCase::UpdateSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SoundboardSound>> UpdateSoundboardSoundUseCase::execute(
    QString emoji, QString name, QString soundId, QString spaceId, std::optional<double> volumeOffsetDb)
{
    // Trimming must come before firstEmpty, which treats blanks as content.
    emoji = emoji.trimmed();
    name = name.trimmed();
    soundId = soundId.trimmed();
    spaceId = spaceId.trimmed();
    // Name and emoji are required even when only the volume changes, so a caller has to pass the
    // current ones along.
    if (const std::optional<QString> refusal
        = firstEmpty({ { spaceId, "space_id обязателен" }, { soundId, "sound_id обязателен" },
            { name, "Название звука обязательно" }, { emoji, "Эмодзи обязательна" } }))
        co_return use_case::refused<SoundboardSound>(*refusal);
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    // The volume offset stays optional all the way to the repository, so "not given" remains
    // distinct from 0.
    QCoro::Task<Result<SoundboardSound>> guarded
        = use_case::guarded(repository->updateSound(spaceId, soundId, name, emoji, volumeOffsetDb),
            QStringLiteral("Unexpected error updating sound: "));
    co_return co_await std::move(guarded);
}

DeleteSoundboardSoundUseCase::DeleteSoundboardSoundUseCase(std::shared_ptr<SoundboardRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QString>> DeleteSoundboardSoundUseCase::execute(QString soundId, QString spaceId)
{
    soundId = soundId.trimmed();
    spaceId = spaceId.trimmed();
    // Both ids are needed; with both blank, the space id is the one reported.
    if (const std::optional<QString> refusal
        = firstEmpty({ { spaceId, "space_id обязателен" }, { soundId, "sound_id обязателен" } }))
        co_return use_case::refused<QString>(*refusal);
    const std::shared_ptr<SoundboardRepository> repository = _repository;
    // The QString in a successful Result is what the repository's deleteSound returned, not the
    // soundId passed in.
    QCoro::Task<Result<QString>> guarded = use_case::guarded(
        repository->deleteSound(spaceId, soundId), QStringLiteral("Unexpected error deleting sound: "));
    co_return co_await std::move(guarded);
}
