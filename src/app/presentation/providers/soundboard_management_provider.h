/*
 * Holds the state that the views of a space's custom sounds read: the catalogue, a status, an
 * error message, upload progress and the deletions under way. Views start one of the tasks and
 * read the getters again on changed(), which carries no data. The bool tasks return false for a
 * refused call as well as for a failed one.
 */
#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"
#include "domain/entities/soundboard_sound.h"
#include "domain/use_cases/soundboard/upload_soundboard_sound_use_case.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class Clock;
class DeleteSoundboardSoundUseCase;
class LoadSoundboardCatalogUseCase;
class Timer;
class UpdateSoundboardSoundUseCase;
struct SoundboardCatalogChangedEvent;

// Here empty means a successful load without custom sounds. A provider built without the right to
// manage starts as forbidden and never loads.
enum class SoundboardManagementStatus { loading, ready, empty, error, unavailable, forbidden };

// The custom sounds of one space for its administrators: loads them, watches
// the ones still processing, uploads, edits and deletes, and tells the rest of
// the client of every change. Never throws to the views.
class SoundboardManagementProvider : public QObject
{
    Q_OBJECT
public:
    // Milliseconds between two polls while a sound is pending.
    static constexpr qint64 kPendingPollMs = 3000;

    // Each task copies the pointer it needs before waiting, so a use case outlives the provider if
    // a request is still running.
    struct UseCases
    {
        std::shared_ptr<DeleteSoundboardSoundUseCase> remove;
        std::shared_ptr<LoadSoundboardCatalogUseCase> load;
        std::shared_ptr<UpdateSoundboardSoundUseCase> update;
        std::shared_ptr<UploadSoundboardSoundUseCase> upload;
    };

    // The poll for sounds still being processed runs on `clock`.
    SoundboardManagementProvider(
        Clock &clock, bool canManage, UseCases useCases, EventBus &bus, QString spaceId, QObject *parent = nullptr);
    ~SoundboardManagementProvider() override;

    [[nodiscard]] QCoro::Task<> loadCatalog(bool showLoading = true);
    // The last argument skips only the local limit check, and the server can still refuse.
    [[nodiscard]] QCoro::Task<bool> uploadSound(QString emoji, QByteArray bytes, QString fileName, QString mimeType,
        QString name, std::optional<double> volumeOffsetDb, bool bypassLocalQuota = false);
    [[nodiscard]] QCoro::Task<bool> replaceFailedSound(QString emoji, QByteArray bytes, QString fileName,
        QString mimeType, QString name, QString soundId, std::optional<double> volumeOffsetDb);
    [[nodiscard]] QCoro::Task<bool> updateSound(
        QString emoji, QString name, QString soundId, std::optional<double> volumeOffsetDb);
    [[nodiscard]] QCoro::Task<bool> deleteSound(QString soundId);

    const QString &spaceId() const { return _spaceId; }
    bool canManage() const { return _canManage; }
    const SoundboardCatalog &catalog() const { return _catalog; }
    SoundboardManagementStatus status() const { return _status; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    const std::optional<SoundboardUploadStage> &uploadStage() const { return _uploadStage; }
    double uploadProgress() const { return _uploadProgress; }
    bool isSaving() const { return _isSaving; }
    bool isDeleting(const QString &soundId) const { return _deleting.contains(soundId); }
    bool hasPendingCustomSounds() const;
    int activeCustomSoundCount() const;
    std::optional<qint64> maxCustomSounds() const;
    bool isCustomSoundLimitReached() const;
    bool hasVolumeRange() const;
    // The timer exists only while polling, so the pointer itself is the flag.
    bool pollerRunning() const { return _poller != nullptr; }

signals:
    void changed();

private:
    // The space's catalogue with the load marked in flight; none when the provider went meanwhile.
    QCoro::Task<std::optional<Result<SoundboardCatalog>>> fetchCatalog();
    QCoro::Task<> refreshPendingCatalog();
    QCoro::Task<> refreshCatalogPreservingError();
    void takeCatalog(SoundboardCatalog catalog);
    void syncPendingPoller();
    void emitChange(SoundboardCatalogChangeType change, const std::optional<SoundboardSound> &sound,
        const std::optional<QString> &soundId);
    void onCatalogChange(const SoundboardCatalogChangedEvent &event);
    void notify() { emit changed(); }

    // Held by reference, as is the bus, so both must outlive the provider.
    Clock &_clock;
    bool _canManage;
    UseCases _useCases;
    EventBus &_bus;
    QString _spaceId;
    SoundboardCatalog _catalog;
    SoundboardManagementStatus _status;
    std::optional<QString> _errorMessage;
    // Set by the upload's stage reports and cleared when it ends.
    std::optional<SoundboardUploadStage> _uploadStage;
    // Runs from 0 to 1 and goes back to 0 only when the next upload starts.
    double _uploadProgress = 0;
    // Shared by uploads and edits, which therefore exclude each other. Deletions use their own set
    // of ids.
    bool _isSaving = false;
    // Cleared once the fetch returns, whether it succeeded or failed.
    bool _loadInFlight = false;
    QSet<QString> _deleting;
    Timer *_poller = nullptr;
    std::vector<EventSubscription> _subscriptions;
};
