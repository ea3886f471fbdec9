/*
 * Keeps one space's sound catalogue in step with the server and announces changes on the event
 * bus. Loads go through fetchCatalog, and a successful load lands in takeCatalog, which sets the
 * status and starts or stops the poller for pending sounds. Uploads, edits and deletions patch the
 * local catalogue from the server's reply, emit an event and then notify the views. The tasks are
 * coroutines, so a QPointer taken before a wait tells afterwards whether the provider still
 * exists, and no member may be touched before that check.
 */
#include "presentation/providers/soundboard_management_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/time/clock.h"
#include "domain/errors/soundboard_exception.h"
#include "domain/events/soundboard_events.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"

#include <QPointer>

#include <algorithm>

namespace {

// Compares two states of a sound already matched by id. Fields left out here, such as the checksum
// and the asset key, cause no event when they alone differ.
bool sameForBroadcast(const SoundboardSound &a, const SoundboardSound &b)
{
    return a.status == b.status && a.audioUrl == b.audioUrl && a.durationMs == b.durationMs
        && a.failReason == b.failReason && a.name == b.name && a.emoji == b.emoji
        && a.volumeOffsetDb == b.volumeOffsetDb && a.type == b.type;
}

} // namespace

SoundboardManagementProvider::SoundboardManagementProvider(
    Clock &clock, bool canManage, UseCases useCases, EventBus &bus, QString spaceId, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _canManage(canManage)
    , _useCases(std::move(useCases))
    , _bus(bus)
    , _spaceId(std::move(spaceId))
    , _status(canManage ? SoundboardManagementStatus::loading : SoundboardManagementStatus::forbidden)
{
    // The provider both emits and hears this event. Its handler only patches the local catalogue
    // and never emits again, so the two cannot feed each other.
    _subscriptions.push_back(bus.on<SoundboardCatalogChangedEvent>(
        [this](const SoundboardCatalogChangedEvent &event) { onCatalogChange(event); }, this));
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // Only a reconnect reloads, because changes may have been missed while the socket was
            // down. Passing false keeps the list on screen instead of showing the loading state.
            if (event.isReconnected && _canManage)
                launchTask(this, loadCatalog(false), "reload sounds");
        },
        this));
}

SoundboardManagementProvider::~SoundboardManagementProvider()
{
    // The handlers capture this, so they have to go before the members they use.
    _subscriptions.clear();
    delete _poller;
}

bool SoundboardManagementProvider::hasPendingCustomSounds() const
{
    return std::any_of(_catalog.custom.begin(), _catalog.custom.end(),
        [](const SoundboardSound &s) { return s.status == SoundboardSoundStatus::pending; });
}

// Pending sounds count as well as ready ones: 3 ready, 1 pending and 2 failed give 4.
int SoundboardManagementProvider::activeCustomSoundCount() const
{
    return int(std::count_if(_catalog.custom.begin(), _catalog.custom.end(),
        [](const SoundboardSound &s) { return s.status != SoundboardSoundStatus::failed; }));
}

// None means no maximum is known, either because no limits were loaded or because they name none.
std::optional<qint64> SoundboardManagementProvider::maxCustomSounds() const
{
    return _catalog.limits ? _catalog.limits->maxCustomSounds : std::nullopt;
}

// An unknown maximum never blocks here. With a maximum of 5, the fifth active sound reaches the
// limit.
bool SoundboardManagementProvider::isCustomSoundLimitReached() const
{
    const std::optional<qint64> maximum = maxCustomSounds();
    return maximum && activeCustomSoundCount() >= *maximum;
}

// Without both ends of the range, uploadSound sends an offset of 0.0 and updateSound sends none.
bool SoundboardManagementProvider::hasVolumeRange() const
{
    return _catalog.limits && _catalog.limits->volumeOffsetDbMin && _catalog.limits->volumeOffsetDbMax;
}

void SoundboardManagementProvider::takeCatalog(SoundboardCatalog catalog)
{
    _catalog = std::move(catalog);
    // Only custom sounds decide this, so a catalogue with nothing but bundled sounds counts as
    // empty.
    _status = _catalog.custom.isEmpty() ? SoundboardManagementStatus::empty : SoundboardManagementStatus::ready;
    // Runs after the catalogue is replaced, since the poller depends on whether the new one has
    // pending sounds.
    syncPendingPoller();
}

QCoro::Task<> SoundboardManagementProvider::loadCatalog(bool showLoading)
{
    if (!_canManage) {
        _status = SoundboardManagementStatus::forbidden;
        notify();
        co_return;
    }
    // Checked before the status is touched, so a second call leaves the running load to finish and
    // report.
    if (_loadInFlight)
        co_return;
    if (showLoading) {
        _status = SoundboardManagementStatus::loading;
        notify();
    }
    _errorMessage.reset();
    const std::optional<Result<SoundboardCatalog>> fetched = co_await fetchCatalog();
    // No result means the provider was destroyed during the wait, so not even notify may be
    // called.
    if (!fetched)
        co_return;
    const Result<SoundboardCatalog> &result = *fetched;
    if (result.isSuccess()) {
        takeCatalog(*result.data());
    } else {
        _errorMessage = result.error().message();
        // The pointer is null for errors that are not soundboard refusals, and those end in the
        // plain error status.
        const SoundboardException *refusal = SoundboardException::of(result.error());
        _status = refusal && refusal->unavailable() ? SoundboardManagementStatus::unavailable
                                                    : SoundboardManagementStatus::error;
    }
    notify();
}

QCoro::Task<std::optional<Result<SoundboardCatalog>>> SoundboardManagementProvider::fetchCatalog()
{
    QPointer<SoundboardManagementProvider> self(this);
    // Shared by full loads, polls and the refresh after a refused upload, so that only one of them
    // fetches at a time.
    _loadInFlight = true;
    // The local pointer keeps the use case alive through the wait even if the provider and its own
    // pointers are destroyed.
    const std::shared_ptr<LoadSoundboardCatalogUseCase> load = _useCases.load;
    Result<SoundboardCatalog> result = co_await load->execute(_spaceId, std::nullopt);
    if (!self)
        co_return std::nullopt; // the screen has gone
    _loadInFlight = false;
    co_return std::optional<Result<SoundboardCatalog>>(std::move(result));
}

// Makes the poller match the catalogue: running while a custom sound is pending, gone otherwise.
// It can be called repeatedly, because a running poller is left alone and its next tick is not
// pushed back.
void SoundboardManagementProvider::syncPendingPoller()
{
    if (_canManage && hasPendingCustomSounds()) {
        if (_poller)
            return;
        _poller = new Timer(_clock, this);
        _poller->setSingleShot(false);
        _poller->setInterval(kPendingPollMs);
        connect(_poller, &Timer::timeout, this, [this] { launchTask(this, refreshPendingCatalog(), "poll sounds"); });
        _poller->start();
        return;
    }
    if (_poller) {
        _poller->stop();
        // This can be reached from the poller's own timeout, where deleting it at once would
        // destroy the sender in the middle of its signal.
        _poller->deleteLater();
        // Cleared at once, so pollerRunning turns false and a later pending sound gets a new
        // timer.
        _poller = nullptr;
    }
}

// One poll tick. It fetches the catalogue, compares it with the previous one and emits an event
// for each custom sound that differs.
QCoro::Task<> SoundboardManagementProvider::refreshPendingCatalog()
{
    if (_loadInFlight || !_canManage || !hasPendingCustomSounds()) {
        syncPendingPoller();
        co_return;
    }
    const std::optional<Result<SoundboardCatalog>> fetched = co_await fetchCatalog();
    if (!fetched)
        co_return;
    // A failed poll keeps the old catalogue and shows no error, since the next tick tries again.
    if (fetched->isFailure()) {
        syncPendingPoller();
        co_return;
    }
    // Copied before takeCatalog overwrites it, because both comparisons below need the earlier
    // state.
    const SoundboardCatalog old = _catalog;
    takeCatalog(*fetched->data());
    // With A pending and B before, and A ready and C now, this loop emits updated for A and for C,
    // and the next one emits deleted for B. A sound not seen before is also sent as updated.
    for (const SoundboardSound &sound : _catalog.custom) {
        const std::optional<SoundboardSound> before = old.find(sound.id);
        if (!before || !sameForBroadcast(*before, sound))
            emitChange(SoundboardCatalogChangeType::updated, sound, std::nullopt);
    }
    for (const SoundboardSound &sound : old.custom) {
        if (!_catalog.find(sound.id))
            emitChange(SoundboardCatalogChangeType::deleted, std::nullopt, sound.id);
    }
    notify();
}

// Reloads the catalogue after a refusal without losing the message that explains it. A failure of
// the reload itself is dropped, and the caller is left to notify.
QCoro::Task<> SoundboardManagementProvider::refreshCatalogPreservingError()
{
    const std::optional<QString> kept = _errorMessage;
    if (!_loadInFlight) {
        const std::optional<Result<SoundboardCatalog>> fetched = co_await fetchCatalog();
        if (!fetched)
            co_return;
        if (fetched->isSuccess())
            takeCatalog(*fetched->data());
    }
    _errorMessage = kept;
}

QCoro::Task<bool> SoundboardManagementProvider::uploadSound(QString emoji, QByteArray bytes, QString fileName,
    QString mimeType, QString name, std::optional<double> volumeOffsetDb, bool bypassLocalQuota)
{
    // One upload or edit at a time. This refusal leaves the current error message as it is.
    if (!_canManage || _isSaving || _uploadStage)
        co_return false;
    // The local check saves a request that the last known limits already rule out. A replacement
    // skips it.
    if (!bypassLocalQuota && isCustomSoundLimitReached()) {
        _errorMessage = QStringLiteral("Достигнут лимит звуков");
        notify();
        co_return false;
    }
    QPointer<SoundboardManagementProvider> self(this);
    _isSaving = true;
    _uploadProgress = 0;
    _errorMessage.reset();
    notify();
    const double volume = hasVolumeRange() && volumeOffsetDb ? *volumeOffsetDb : 0.0;
    // The callbacks hold a guarded pointer, not this, because the upload can still report after
    // the provider has gone.
    const auto onProgress = [self](double fraction) {
        if (!self)
            return;
        // Keeps the fraction within 0 to 1, so a report of 1.2 is shown as 1.0.
        self->_uploadProgress = std::clamp(fraction, 0.0, 1.0);
        self->notify();
    };
    const auto onStage = [self](SoundboardUploadStage stage) {
        if (!self)
            return;
        self->_uploadStage = stage;
        self->notify();
    };
    const std::shared_ptr<UploadSoundboardSoundUseCase> upload = _useCases.upload;
    const Result<SoundboardSound> result
        = co_await upload->execute(emoji, bytes, fileName, mimeType, name, volume, onProgress, onStage, _spaceId);
    if (!self)
        co_return false;
    // Both are cleared before the result is looked at. Left set after a failure, either one would
    // block every later upload.
    _uploadStage.reset();
    _isSaving = false;
    if (result.isSuccess()) {
        const SoundboardSound sound = *result.data();
        _catalog = _catalog.upsert(sound);
        _status = SoundboardManagementStatus::ready;
        // A new sound that is still pending has to start the poller here, as no full load follows.
        syncPendingPoller();
        emitChange(SoundboardCatalogChangeType::added, sound, std::nullopt);
        notify();
        co_return true;
    }
    _errorMessage = result.error().message();
    const SoundboardException *refusal = SoundboardException::of(result.error());
    // The server counted more sounds than the local catalogue did, so the list is fetched again
    // while the refusal stays on screen.
    if (refusal && refusal->soundboardCode() == QLatin1String("SOUNDBOARD_LIMIT_REACHED")) {
        co_await refreshCatalogPreservingError();
        // A second wait has passed, so the earlier check no longer holds.
        if (!self)
            co_return false;
    }
    notify();
    co_return false;
}

// Deletes the old sound, then uploads the new one. If the deletion fails, nothing is uploaded and
// its error message stays.
QCoro::Task<bool> SoundboardManagementProvider::replaceFailedSound(QString emoji, QByteArray bytes, QString fileName,
    QString mimeType, QString name, QString soundId, std::optional<double> volumeOffsetDb)
{
    QPointer<SoundboardManagementProvider> self(this);
    // A sound no longer in the catalogue needs no deletion, so the upload starts at once.
    if (_catalog.find(soundId)) {
        const bool deleted = co_await deleteSound(soundId);
        if (!self || !deleted)
            co_return false;
    }
    // The true at the end skips the local limit and leaves that decision to the server.
    const bool uploaded = co_await uploadSound(emoji, bytes, fileName, mimeType, name, volumeOffsetDb, true);
    co_return uploaded;
}

QCoro::Task<bool> SoundboardManagementProvider::updateSound(
    QString emoji, QString name, QString soundId, std::optional<double> volumeOffsetDb)
{
    if (!_canManage || _isSaving)
        co_return false;
    // This snapshot is also what the reply is completed from later. An unknown id is not refused
    // here, and the server decides about it.
    const std::optional<SoundboardSound> known = _catalog.find(soundId);
    if (known && !known->isReady()) {
        _errorMessage = QStringLiteral("Можно редактировать только готовый звук");
        notify();
        co_return false;
    }
    QPointer<SoundboardManagementProvider> self(this);
    _isSaving = true;
    _errorMessage.reset();
    notify();
    const std::shared_ptr<UpdateSoundboardSoundUseCase> update = _useCases.update;
    const Result<SoundboardSound> result
        = co_await update->execute(emoji, name, soundId, _spaceId, hasVolumeRange() ? volumeOffsetDb : std::nullopt);
    if (!self)
        co_return false;
    _isSaving = false;
    if (result.isFailure()) {
        _errorMessage = result.error().message();
        notify();
        co_return false;
    }
    const SoundboardSound &reply = *result.data();
    SoundboardSound merged = reply;
    // Fills the reply's gaps from the sound as it was before the edit: a reply with duration 0 and
    // a known 2400 keeps 2400. Status, type and volume offset are taken from the reply as they
    // are.
    if (known) {
        merged.id = !reply.id.isEmpty() ? reply.id : known->id;
        merged.name = !reply.name.isEmpty() ? reply.name : known->name;
        merged.emoji = !reply.emoji.isEmpty() ? reply.emoji : known->emoji;
        merged.durationMs = reply.durationMs >= 1 ? reply.durationMs : known->durationMs;
        merged.audioAssetKey = reply.audioAssetKey ? reply.audioAssetKey : known->audioAssetKey;
        merged.audioUrl = reply.audioUrl ? reply.audioUrl : known->audioUrl;
        merged.spaceId = reply.spaceId ? reply.spaceId : known->spaceId;
        merged.checksum = reply.checksum ? reply.checksum : known->checksum;
    }
    // Without an id the sound could not be found again in the catalogue, so the requested one is
    // used.
    if (merged.id.isEmpty())
        merged.id = soundId;
    _catalog = _catalog.upsert(merged);
    emitChange(SoundboardCatalogChangeType::updated, merged, std::nullopt);
    notify();
    co_return true;
}

QCoro::Task<bool> SoundboardManagementProvider::deleteSound(QString soundId)
{
    // The guard is per sound: different sounds can be deleted side by side, while a second request
    // for the same one is refused.
    if (!_canManage || _deleting.contains(soundId))
        co_return false;
    QPointer<SoundboardManagementProvider> self(this);
    _deleting.insert(soundId);
    _errorMessage.reset();
    notify();
    const std::shared_ptr<DeleteSoundboardSoundUseCase> remove = _useCases.remove;
    const Result<QString> result = co_await remove->execute(soundId, _spaceId);
    if (!self)
        co_return false;
    _deleting.remove(soundId);
    const SoundboardException *refusal = result.isFailure() ? SoundboardException::of(result.error()) : nullptr;
    // A sound the server no longer knows is treated as deleted, since the wanted state has been
    // reached.
    if (result.isSuccess() || (refusal && refusal->isNotFound())) {
        // A success carries the id in its reply, whereas a not-found refusal has none and falls
        // back to the requested one.
        const QString gone = result.isSuccess() ? *result.data() : soundId;
        _catalog = _catalog.remove(gone);
        // Run on the shortened catalogue to renew the status and stop the poller if the last
        // pending sound has gone.
        takeCatalog(_catalog);
        emitChange(SoundboardCatalogChangeType::deleted, std::nullopt, gone);
        notify();
        co_return true;
    }
    _errorMessage = result.error().message();
    notify();
    co_return false;
}

// Callers pass a sound for an addition or update and only an id for a deletion. The sound travels
// as JSON, which receivers lay over their own copy.
void SoundboardManagementProvider::emitChange(SoundboardCatalogChangeType change,
    const std::optional<SoundboardSound> &sound, const std::optional<QString> &soundId)
{
    SoundboardCatalogChangedEvent event;
    event.change = change;
    event.spaceId = _spaceId;
    if (sound)
        event.sound = sound->toJson();
    event.soundId = soundId;
    _bus.emitEvent(event);
}

void SoundboardManagementProvider::onCatalogChange(const SoundboardCatalogChangedEvent &event)
{
    if (event.spaceId != _spaceId)
        return;
    if (event.change == SoundboardCatalogChangeType::deleted) {
        if (!event.soundId)
            return;
        _catalog = _catalog.remove(*event.soundId);
    } else {
        if (!event.sound)
            return;
        // The incoming JSON may be partial, so it is applied on top of the known sound. Without an
        // id there is no base to look up.
        const QString id = SoundboardSound::idIn(*event.sound);
        try {
            _catalog = _catalog.upsert(
                SoundboardSound::fromJsonPatch(*event.sound, id.isEmpty() ? std::nullopt : _catalog.find(id)));
        } catch (const std::exception &) {
            // A sound that cannot be read leaves the catalogue as it was, and the views are not
            // notified.
            return;
        }
    }
    notify();
}

#include "moc_soundboard_management_provider.cpp"
