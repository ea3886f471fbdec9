/*
 * Runs the soundboard of the call the user is in: it loads the catalogue, plays sounds here and
 * through the server, and shows a short-lived burst for each play. attachCall and detachCall set
 * the room and space that everything else depends on. A task copies both before it waits and
 * compares them afterwards, so a late result cannot alter a different call. Plays by others arrive
 * over the event bus and take the same local playback path. The guard holds the locks between
 * plays, and a ticker refreshes the views while they run down.
 */
#include "presentation/providers/soundboard_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/time/clock.h"
#include "domain/errors/soundboard_exception.h"
#include "domain/events/soundboard_events.h"
#include "domain/services/soundboard_audio_preferences.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "presentation/providers/soundboard_playback_guard.h"

#include <QCoro/QCoroSignal>

#include <cmath>

namespace {

const QString kDelayed = QStringLiteral("Звук отправлен, ответ сервера задерживается");
const QString kPlayFailed = QStringLiteral("Не удалось проиграть звук");

} // namespace

SoundboardProvider::SoundboardProvider(Clock &clock, SoundboardAudio *audio, SoundboardAudioPreferences *settings,
    SoundboardPlaybackGuard *guard, UseCases useCases, EventBus &bus, OwnUserId ownUserId, QObject *parent)
    : QObject(parent)
    , _audio(audio)
    , _settings(settings)
    , _guard(guard)
    , _useCases(std::move(useCases))
    , _ownUserId(std::move(ownUserId))
    , _clock(clock)
{
    if (_settings) {
        // Connected before load, so that a change reported while loading reaches the views too.
        connect(_settings, &SoundboardAudioPreferences::changed, this, &SoundboardProvider::notify);
        _settings->load();
    }
    _subscriptions.push_back(
        bus.on<SoundboardPlayReceivedEvent>([this](const SoundboardPlayReceivedEvent &event) { onPlay(event); }, this));
    _subscriptions.push_back(
        bus.on<SoundboardRoomBusyEvent>([this](const SoundboardRoomBusyEvent &event) { onRoomBusy(event); }, this));
    _subscriptions.push_back(bus.on<SoundboardCatalogChangedEvent>(
        [this](const SoundboardCatalogChangedEvent &event) { onCatalogChange(event); }, this));
    _subscriptions.push_back(bus.on<SoundboardStopReceivedEvent>(
        [this](const SoundboardStopReceivedEvent &event) {
            // Events for other rooms are ignored, and so is everything outside a call.
            if (!_roomId || event.roomId != *_roomId)
                return;
            if (_audio)
                _audio->stopAll();
            clearBursts();
            notify();
        },
        this));
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // Events may have been missed while the socket was down, so the catalogue is fetched
            // again, but only during a call.
            if (event.isReconnected && _roomId)
                loadCatalog();
        },
        this));
}

SoundboardProvider::~SoundboardProvider()
{
    // The handlers capture this, so they go first, before the ticker, the burst timers and the
    // playback are taken down.
    _subscriptions.clear();
    delete _ticker;
    _ticker = nullptr;
    clearBursts();
    if (_audio)
        _audio->stopAll();
}

double SoundboardProvider::volume() const
{
    return _settings ? _settings->volume() : SoundboardAudioPreferences::kDefaultVolume;
}

bool SoundboardProvider::muted() const
{
    return _settings && _settings->muted();
}

void SoundboardProvider::setVolume(double volume)
{
    if (_settings)
        _settings->setVolume(volume);
}

void SoundboardProvider::setMuted(bool muted)
{
    if (_settings)
        _settings->setMuted(muted);
}

void SoundboardProvider::attachCall(bool canPlay, const QString &roomId, const std::optional<QString> &spaceId)
{
    // An empty space id is treated as none, so that both forms compare as the same call.
    const std::optional<QString> space = spaceId && !spaceId->isEmpty() ? spaceId : std::nullopt;
    // Compared before the members are overwritten below, as afterwards every call would look the
    // same.
    const bool same = isSameCall(roomId, space);
    const bool canPlayChanged = canPlay != _canPlay;
    _roomId = roomId;
    _spaceId = space;
    _canPlay = canPlay;
    // Attaching again to the same call loads nothing unless the state is idle. A changed right to
    // play only needs a redraw.
    if (!same || _status == SoundboardUiStatus::idle)
        loadCatalog();
    else if (canPlayChanged)
        notify();
}

void SoundboardProvider::detachCall()
{
    // Already detached, so repeated calls do not notify the views.
    if (!_roomId && _status == SoundboardUiStatus::idle && _catalog.isEmpty())
        return;
    // Tasks still waiting compare their own room and space with these, which is how they learn
    // that their call has ended.
    _roomId.reset();
    _spaceId.reset();
    _canPlay = false;
    _catalog = SoundboardCatalog();
    _status = SoundboardUiStatus::idle;
    _errorMessage.reset();
    _outputUnconfirmed = false;
    _guard->reset();
    clearBursts();
    if (_audio)
        _audio->stopAll();
    notify();
}

void SoundboardProvider::updateAudioRoute(
    const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId)
{
    if (!_audio)
        return;
    // The audio side decides whether the output is confirmed. The result is mirrored here because
    // it blocks playing, and the views hear of it only when it changes.
    _audio->updatePreferredOutput(outputs, selectedId);
    if (_audio->outputUnconfirmed() != _outputUnconfirmed) {
        _outputUnconfirmed = _audio->outputUnconfirmed();
        notify();
    }
}

void SoundboardProvider::loadCatalog()
{
    if (!_roomId)
        return;
    _status = SoundboardUiStatus::loading;
    _errorMessage.reset();
    notify();
    launchTask(this, loadTask(), "load soundboard");
}

QCoro::Task<> SoundboardProvider::loadTask()
{
    // Needs an active room, which loadCatalog has checked. The copies identify the call this load
    // belongs to.
    const QString room = *_roomId;
    const std::optional<QString> space = _spaceId;
    QPointer<SoundboardProvider> self(this);
    const std::shared_ptr<LoadSoundboardCatalogUseCase> load = _useCases.load;
    const Result<SoundboardCatalog> result = co_await load->execute(space, room);
    // The provider may have gone or the user may have moved to another call during the request. In
    // both cases the result is dropped.
    if (!self || !isSameCall(room, space))
        co_return;
    if (result.isSuccess()) {
        _catalog = *result.data();
        _status = _catalog.isEmpty() ? SoundboardUiStatus::empty : SoundboardUiStatus::ready;
        _errorMessage.reset();
        notify();
        // Runs after the views are told, since the list can be shown before its audio has been
        // fetched.
        prefetchReady(_catalog.all());
    } else {
        handleLoadError(result.error());
        notify();
    }
}

void SoundboardProvider::handleLoadError(const ApiException &error)
{
    if (const SoundboardException *refusal = SoundboardException::of(error)) {
        // When only the room context is missing, sounds loaded earlier stay usable and the status
        // remains ready. Other errors empty the catalogue.
        if (refusal->isRoomContextUnavailable()) {
            _status = _catalog.isEmpty() ? SoundboardUiStatus::error : SoundboardUiStatus::ready;
        } else {
            _catalog = SoundboardCatalog();
            _status = refusal->unavailable() ? SoundboardUiStatus::unavailable : SoundboardUiStatus::error;
        }
    } else {
        _catalog = SoundboardCatalog();
        _status = SoundboardUiStatus::error;
    }
    // Set on every path, so a message can accompany a ready status.
    _errorMessage = error.message();
}

void SoundboardProvider::prefetchReady(const QList<SoundboardSound> &sounds)
{
    if (!_audio)
        return;
    for (const SoundboardSound &sound : sounds) {
        // Each ready sound gets its own task, so one prefetch does not wait for another.
        if (sound.isReady())
            launchTask(this, _audio->prefetch(sound), "prefetch sound");
    }
}

// Has to agree with disabledReason, which gives the user the text for the same conditions.
bool SoundboardProvider::isPlayDisabled(const SoundboardSound &sound) const
{
    if (!_roomId || !_canPlay || _outputUnconfirmed)
        return true;
    if (!_audio || !_audio->canResolve(sound) || !sound.isReady())
        return true;
    return _guard->isInFlight(*_roomId) || _guard->isCoolingDown(*_roomId) || _guard->isRoomBusy(*_roomId);
}

QString SoundboardProvider::formatSeconds(std::chrono::milliseconds remaining)
{
    if (remaining.count() < 1)
        return QStringLiteral("0с");
    // Rounds up, so a running lock does not read as 0: 1200 ms gives 2199 / 1000, shown as 2,
    // while exactly 1000 ms gives 1.
    return QString::number((remaining.count() + 999) / 1000) + QStringLiteral("с");
}

// The first matching reason wins, from the call as a whole down to the single sound and then the
// temporary locks. An empty string means nothing stands in the way. The room comes first because
// the guard lookups below dereference it.
QString SoundboardProvider::disabledReason(const SoundboardSound &sound) const
{
    if (!_roomId)
        return QStringLiteral("Нет активного звонка");
    if (_outputUnconfirmed)
        return QStringLiteral("Проверьте аудиовыход в настройках звонка");
    if (!_canPlay)
        return QStringLiteral("Нет прав играть звуки");
    if (!_audio || !_audio->canResolve(sound))
        return QStringLiteral("Не настроен адрес звуков");
    if (sound.status == SoundboardSoundStatus::pending)
        return QStringLiteral("Звук обрабатывается");
    if (sound.status == SoundboardSoundStatus::failed)
        return sound.failReason ? QStringLiteral("Ошибка: ") + *sound.failReason : QStringLiteral("Ошибка обработки");
    if (_guard->isRoomBusy(*_roomId))
        return QStringLiteral("Слишком много звуков");
    if (_guard->isCoolingDown(*_roomId))
        return QStringLiteral("Подождите ") + formatSeconds(_guard->cooldownRemaining(*_roomId));
    if (_guard->isInFlight(*_roomId))
        return QStringLiteral("Звук отправляется");
    return QString();
}

QString SoundboardProvider::controlTooltip() const
{
    // An output problem outranks the load status, as it blocks playing even when the catalogue is
    // ready.
    if (_outputUnconfirmed)
        return QStringLiteral("Проверьте аудиовыход");
    switch (_status) {
    case SoundboardUiStatus::idle:
    case SoundboardUiStatus::loading:
        return QStringLiteral("Звуки загружаются");
    case SoundboardUiStatus::unavailable:
        return QStringLiteral("Звуки недоступны");
    case SoundboardUiStatus::error:
        return QStringLiteral("Не удалось загрузить звуки");
    case SoundboardUiStatus::ready:
    case SoundboardUiStatus::empty:
        break;
    }
    return QStringLiteral("Звуки в звонке");
}

std::chrono::milliseconds SoundboardProvider::cooldownRemaining(const QString &roomId) const
{
    return _guard->cooldownRemaining(roomId);
}

std::chrono::milliseconds SoundboardProvider::roomBusyRemaining(const QString &roomId) const
{
    return _guard->roomBusyRemaining(roomId);
}

void SoundboardProvider::play(const SoundboardSound &sound)
{
    // Checked again at the moment of the click, because a lock may have been set since the button
    // was last drawn.
    if (!_roomId || isPlayDisabled(sound))
        return;
    launchTask(this, playTask(sound), "play sound");
}

// Starts the sound here and sends the request side by side, then waits for the server's answer or
// a time-out. The sound is taken by value because the task outlives the caller's reference.
QCoro::Task<> SoundboardProvider::playTask(SoundboardSound sound)
{
    const QString room = *_roomId;
    const std::optional<QString> space = _spaceId;
    QPointer<SoundboardProvider> self(this);
    // Set before notify, so the views already find the buttons disabled when they redraw.
    _guard->markInFlight(room);
    notify();
    // Shown without waiting for the server, as onPlay skips the user's own plays. Without a known
    // user id the burst is filed under "local".
    addBurst(sound, _ownUserId ? _ownUserId().value_or(QStringLiteral("local")) : QStringLiteral("local"));

    const auto local = std::make_shared<SoundboardPending>();
    launchTask(this, startLocally(sound, local), "start sound locally");
    const auto answer = std::make_shared<SoundboardPending>();
    launchTask(this, requestPlay(room, sound.id, space, answer), "send sound play");
    // The timer holds only a weak pointer: once the request and this task are done, the lock fails
    // and the timer does nothing. That is why it is never cancelled.
    const std::weak_ptr<SoundboardPending> weakAnswer = answer;
    _clock.schedule(kAnswerWaitMs, [weakAnswer] {
        if (const auto pending = weakAnswer.lock(); pending && !pending->settled) {
            pending->timedOut = true;
            pending->settle();
        }
    });
    // The answer may have settled before this point. Its signal would then already be past, and
    // waiting for it would never end.
    if (!answer->settled)
        co_await qCoro(answer.get(), &SoundboardPending::done);
    if (!self)
        co_return;
    // Uses the copied room, so the lock is lifted on the room it was set for even if the user has
    // changed calls.
    _guard->clearInFlight(room);
    if (!isSameCall(room, space)) {
        notify();
        co_return;
    }
    // The request may still succeed on the server, so this is reported as a delay and not as a
    // failure.
    if (answer->timedOut) {
        _errorMessage = kDelayed;
        notify();
        co_return;
    }
    // Settled without a time-out means that requestPlay has stored a reply.
    const Result<SoundboardPlayback> &reply = *answer->reply;
    if (reply.isFailure()) {
        handlePlayError(reply.error());
        // The server no longer has this sound, so it leaves the local list too.
        if (const SoundboardException *refusal = SoundboardException::of(reply.error());
            refusal && refusal->isNotFound())
            _catalog = _catalog.remove(sound.id);
        notify();
        co_return;
    }
    // The outcome of the local start has to be known before deciding on a second attempt.
    if (!local->settled)
        co_await qCoro(local.get(), &SoundboardPending::done);
    if (!self || !isSameCall(room, space))
        co_return;
    const SoundboardSound played = reply.data()->sound;
    // The first attempt used the catalogue's data, which may be out of date. This one uses the
    // sound the server has just sent.
    if (!local->localStarted) {
        const bool started = co_await playSoundLocally(played);
        Q_UNUSED(started)
        if (!self || !isSameCall(room, space))
            co_return;
    }
    // A sound without an id cannot be matched to a catalogue entry, so the catalogue is left
    // alone.
    if (played.id.isEmpty()) {
        notify();
        co_return;
    }
    _catalog = _catalog.upsert(played);
    notify();
    if (played.isReady())
        prefetchReady({ played });
}

// After the wait it uses only its own copies and the shared pending object, so it needs no check
// that the provider still exists.
QCoro::Task<> SoundboardProvider::requestPlay(
    QString roomId, QString soundId, std::optional<QString> spaceId, std::shared_ptr<SoundboardPending> pending)
{
    const std::shared_ptr<PlaySoundboardSoundUseCase> play = _useCases.play;
    Result<SoundboardPlayback> result = co_await play->execute(roomId, soundId, spaceId);
    if (pending->settled)
        co_return; // too late: the time-out spoke first
    // Stored before settling, because playTask reads the reply as soon as it wakes.
    pending->reply = std::move(result);
    pending->settle();
}

QCoro::Task<> SoundboardProvider::startLocally(SoundboardSound sound, std::shared_ptr<SoundboardPending> pending)
{
    // playSoundLocally turns playback exceptions into false, so the settle below is reached and
    // playTask does not wait forever.
    pending->localStarted = co_await playSoundLocally(sound);
    pending->settle();
}

// Plays one sound with the current volume and mute setting. It returns true if playback raised no
// exception; a failure is turned into a message, but only while the same call is active.
QCoro::Task<bool> SoundboardProvider::playSoundLocally(SoundboardSound sound)
{
    const std::optional<QString> room = _roomId;
    const std::optional<QString> space = _spaceId;
    QPointer<SoundboardProvider> self(this);
    QPointer<SoundboardAudio> audio = _audio;
    if (!audio)
        co_return false;
    // Kept for later, because the provider and the call must be checked before the error may
    // change any state.
    std::exception_ptr failure;
    try {
        co_await audio->play(sound, muted(), volume());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    const bool same = room && isSameCall(*room, space);
    if (!failure) {
        // A sound that played shows that the output works, so the block on playing is lifted.
        if (same)
            _outputUnconfirmed = false;
        co_return true;
    }
    // An error from a call that has since been left is not shown in the new one.
    if (!same)
        co_return false;
    try {
        std::rethrow_exception(failure);
    } catch (const SoundboardAudioException &e) {
        // An unconfirmed output blocks further plays, a 403 reloads the catalogue to renew the
        // links, and a 404 removes the sound.
        if (e.outputUnconfirmed()) {
            _outputUnconfirmed = true;
            _errorMessage = QStringLiteral("Звуковая панель отключена: проверьте аудиовыход");
        } else if (e.httpStatus() == 403) {
            _errorMessage = QStringLiteral("Обновляем ссылку на звук");
            loadCatalog();
        } else if (e.httpStatus() == 404) {
            _catalog = _catalog.remove(sound.id);
            _errorMessage = QStringLiteral("Звук удалён");
        } else {
            _errorMessage = kPlayFailed;
        }
    } catch (...) {
        _errorMessage = kPlayFailed;
    }
    notify();
    co_return false;
}

// Turns a refused play into locks and rights as well as a message. Errors that are not soundboard
// refusals only set the message.
void SoundboardProvider::handlePlayError(const ApiException &error)
{
    if (const SoundboardException *refusal = SoundboardException::of(error)) {
        // Without a wait time from the server there is no deadline to set, so no lock is applied.
        if (refusal->retryAfter() && _roomId) {
            if (refusal->isCooldown())
                _guard->applyCooldown(*_roomId, *refusal->retryAfter());
            else if (refusal->isRoomBusy())
                _guard->applyRoomBusy(*_roomId, *refusal->retryAfter());
            ensureCountdownTimer();
        }
        // Stays off until attachCall passes the right to play again.
        if (refusal->isForbidden())
            _canPlay = false;
        if (refusal->unavailable())
            _status = SoundboardUiStatus::unavailable;
    }
    _errorMessage = error.message();
}

void SoundboardProvider::ensureCountdownTimer()
{
    // One ticker serves both kinds of deadline, so a second lock joins the one already running.
    if (_ticker)
        return;
    _ticker = new Timer(_clock, this);
    _ticker->setSingleShot(false);
    _ticker->setInterval(kTickMs);
    connect(_ticker, &Timer::timeout, this, [this] {
        // Once no deadline lies ahead the ticker retires itself, and the notify below still runs
        // so the views can unlock their buttons. It uses deleteLater because this is its own
        // signal handler.
        if (!_guard->hasActiveTimers()) {
            _ticker->deleteLater();
            _ticker->stop();
            _ticker = nullptr;
        }
        notify();
    });
    _ticker->start();
}

void SoundboardProvider::stop()
{
    if (!_roomId)
        return;
    // The sound stops here at once, without waiting for the server to answer.
    if (_audio)
        _audio->stopAll();
    clearBursts();
    notify();
    launchTask(this, stopTask(*_roomId, _spaceId), "stop sounds");
}

QCoro::Task<> SoundboardProvider::stopTask(QString roomId, std::optional<QString> spaceId)
{
    QPointer<SoundboardProvider> self(this);
    const std::shared_ptr<StopSoundboardPlaybackUseCase> stop = _useCases.stop;
    const VoidResult result = co_await stop->execute(roomId, spaceId);
    // Success needs no update, since stop has already cleared the sound and the bursts.
    if (!self || result.isSuccess())
        co_return;
    const QString message = result.error().message();
    _errorMessage = message.isEmpty() ? QStringLiteral("Не удалось остановить звук") : message;
    notify();
}

void SoundboardProvider::addBurst(const SoundboardSound &sound, const QString &userId)
{
    // Milliseconds times 1000 plus a running number keep bursts of the same millisecond apart:
    // time 5 with number 7 gives 5007, followed by a dash and the sound id.
    const qint64 micros = _clock.now().toMSecsSinceEpoch() * 1000 + qint64(_burstSeq++ % 1000);
    const SoundboardBurst burst { QString::number(micros) + QLatin1Char('-') + sound.id, sound.emoji, sound.name };
    QList<SoundboardBurst> list = _bursts.value(userId);
    list.append(burst);
    // A user shows at most two bursts. A third drops the oldest together with its timer, which
    // would otherwise fire for a burst no longer there.
    while (list.size() > 2) {
        _clock.cancel(_burstTimers.take(list.first().id));
        list.removeFirst();
    }
    _bursts.insert(userId, list);
    notify();
    // A burst lasts as long as its sound. A duration of zero or less uses the fallback instead.
    const qint64 lifeMs = sound.durationMs > 0 ? sound.durationMs : kBurstFallbackMs;
    QPointer<SoundboardProvider> self(this);
    const QString burstId = burst.id;
    _burstTimers.insert(burstId, _clock.schedule(lifeMs, [self, userId, burstId] {
        if (!self)
            return;
        // The timer has fired, so its id must not stay behind to be cancelled later.
        self->_burstTimers.remove(burstId);
        QList<SoundboardBurst> current = self->_bursts.value(userId);
        current.removeIf([&burstId](const SoundboardBurst &b) { return b.id == burstId; });
        // Users without bursts are removed, so the map holds no empty lists.
        if (current.isEmpty())
            self->_bursts.remove(userId);
        else
            self->_bursts.insert(userId, current);
        self->notify();
    }));
}

void SoundboardProvider::clearBursts()
{
    // Timers are cancelled before their ids are dropped, because afterwards nothing could reach
    // them.
    for (const Clock::TimerId id : std::as_const(_burstTimers))
        _clock.cancel(id);
    _burstTimers.clear();
    _bursts.clear();
}

void SoundboardProvider::onPlay(const SoundboardPlayReceivedEvent &event)
{
    if (!_roomId || event.roomId != *_roomId)
        return;
    const std::optional<QString> own = _ownUserId ? _ownUserId() : std::nullopt;
    // The user's own play was already started and shown by playTask, so handling its echo would
    // play it twice.
    if (own && *own == event.triggeredByUserId)
        return;
    // The event may leave fields out, and the catalogue fills those it knows.
    const std::optional<SoundboardSound> known = _catalog.find(event.soundId);
    SoundboardSound sound;
    sound.id = event.soundId;
    sound.name = !event.name.isEmpty() ? event.name : known ? known->name : event.soundId;
    // The catalogue's own name can be empty too, in which case the id is shown.
    if (sound.name.isEmpty())
        sound.name = event.soundId;
    sound.emoji = !event.emoji.isEmpty()   ? event.emoji
        : known && !known->emoji.isEmpty() ? known->emoji
                                           : QStringLiteral("♪");
    // Any type other than "custom" is treated as bundled.
    sound.type
        = event.soundType == QLatin1String("custom") ? SoundboardSoundType::custom : SoundboardSoundType::bundled;
    sound.durationMs = event.durationMs;
    sound.spaceId = event.spaceId;
    sound.volumeOffsetDb = event.volumeOffsetDb;
    sound.audioAssetKey = event.audioAssetKey ? event.audioAssetKey : known ? known->audioAssetKey : std::nullopt;
    sound.audioUrl = event.audioUrl ? event.audioUrl : known ? known->audioUrl : std::nullopt;
    sound.checksum = event.checksum ? event.checksum : known ? known->checksum : std::nullopt;
    // Set whatever the catalogue says, since the event reports a sound being played in the room.
    sound.status = SoundboardSoundStatus::ready;
    addBurst(sound, event.triggeredByUserId);
    // Hearing a sound does not depend on the right to play or on the guard's locks, so neither is
    // checked.
    launchTask(this, playSoundLocally(sound), "play heard sound");
}

void SoundboardProvider::onRoomBusy(const SoundboardRoomBusyEvent &event)
{
    if (!_roomId || event.roomId != *_roomId)
        return;
    // The lock comes from the room and not from a request of this user, so it can start without
    // any click here.
    _guard->applyRoomBusy(event.roomId, event.retryAfter);
    ensureCountdownTimer();
    _errorMessage = QStringLiteral("Слишком много звуков в звонке");
    notify();
}

void SoundboardProvider::onCatalogChange(const SoundboardCatalogChangedEvent &event)
{
    if (!_spaceId || event.spaceId != *_spaceId)
        return;
    if (event.change == SoundboardCatalogChangeType::deleted) {
        if (event.soundId)
            _catalog = _catalog.remove(*event.soundId);
    } else if (event.sound) {
        // The id may come under either key, and "id" is used when both are present.
        const QJsonValue id = event.sound->contains(QStringLiteral("id"))
            ? event.sound->value(QStringLiteral("id"))
            : event.sound->value(QStringLiteral("sound_id"));
        try {
            // Lays the JSON over the known sound, so a partial update keeps the fields it does not
            // mention.
            const SoundboardSound patched = SoundboardSound::fromJsonPatch(*event.sound, _catalog.find(id.toString()));
            _catalog = _catalog.upsert(patched);
            if (patched.isReady())
                prefetchReady({ patched });
        } catch (const std::exception &) {
            // A sound of the wrong shape changes nothing.
        }
    }
    // A deletion may have removed the last sound and an addition may have brought the first, so
    // the status follows the catalogue.
    _status = _catalog.isEmpty() ? SoundboardUiStatus::empty : SoundboardUiStatus::ready;
    notify();
}

#include "moc_soundboard_provider.cpp"
