/*
 * Holds what the views show about the soundboard of one call and turns their commands into
 * coroutines. Call and audio-route changes come in from a binder, commands from the views, and
 * remote plays, room limits and catalogue changes as events. Views read the state through the
 * getters and read it again when the single changed signal fires. A request to the server and a
 * local start take the same shared SoundboardPending, so either side can settle it.
 */
#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"
#include "core/time/clock.h"
#include "domain/entities/soundboard_sound.h"
#include "domain/services/soundboard_audio.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class LoadSoundboardCatalogUseCase;
class PlaySoundboardSoundUseCase;
class SoundboardAudioPreferences;
class SoundboardPlaybackGuard;
class StopSoundboardPlaybackUseCase;
class Timer;
struct SoundboardCatalogChangedEvent;
struct SoundboardPlayReceivedEvent;
struct SoundboardRoomBusyEvent;

enum class SoundboardUiStatus { idle, loading, ready, empty, error, unavailable };

// A sound someone just played, shown over their tile for the sound's length.
struct SoundboardBurst
{
    QString id;
    QString emoji;
    QString name;

    // Compares id as well as emoji and name, so two plays of the same sound differ as long as
    // their ids do.
    bool operator==(const SoundboardBurst &) const = default;
};

// Settles once: a play's answer (or its time-out), or a local start.
class SoundboardPending : public QObject
{
    Q_OBJECT
public:
    // The flag is set before the signal goes out, so a slot that calls settle() again returns at
    // once and done() fires at most once per object.
    void settle()
    {
        if (settled)
            return;
        settled = true;
        emit done();
    }
    // Check this before waiting on done(): a signal emitted earlier is not repeated for a late
    // listener.
    bool settled = false;
    bool timedOut = false;
    bool localStarted = false;
    // Empty means no answer has been stored, which is different from a stored answer that is a
    // failure.
    std::optional<Result<SoundboardPlayback>> reply;

signals:
    void done();
};

// The soundboard of the call the user is in: its catalogue, the plays of
// everyone in the room, the bursts that show who played what, and the
// server's cooldown and room limit. Never throws to the views: every failure
// ends in errorMessage and, where it matters, in the status.
class SoundboardProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kAnswerWaitMs = 5000;
    static constexpr qint64 kTickMs = 250;
    static constexpr qint64 kBurstFallbackMs = 1400;

    // Shared ownership lets a coroutine copy a pointer and keep its use case alive while
    // suspended, even if the provider is destroyed.
    struct UseCases
    {
        std::shared_ptr<LoadSoundboardCatalogUseCase> load;
        std::shared_ptr<PlaySoundboardSoundUseCase> play;
        std::shared_ptr<StopSoundboardPlaybackUseCase> stop;
    };
    // The signed-in user's id, or none.
    using OwnUserId = std::function<std::optional<QString>()>;

    SoundboardProvider(Clock &clock, SoundboardAudio *audio, SoundboardAudioPreferences *settings,
        SoundboardPlaybackGuard *guard, UseCases useCases, EventBus &bus, OwnUserId ownUserId,
        QObject *parent = nullptr);
    ~SoundboardProvider() override;

    // From the binder (virtual so a test can watch what the binder says).
    virtual void attachCall(bool canPlay, const QString &roomId, const std::optional<QString> &spaceId);
    virtual void detachCall();
    virtual void updateAudioRoute(
        const QList<SoundboardOutputDevice> &outputs, const std::optional<QString> &selectedId);

    // From the views.
    void loadCatalog();
    void play(const SoundboardSound &sound);
    void stop();
    void setVolume(double volume);
    void setMuted(bool muted);

    const SoundboardCatalog &catalog() const { return _catalog; }
    QList<SoundboardSound> sounds() const { return _catalog.all(); }
    SoundboardUiStatus status() const { return _status; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    const std::optional<QString> &roomId() const { return _roomId; }
    const std::optional<QString> &spaceId() const { return _spaceId; }
    bool canPlay() const { return _canPlay; }
    bool outputUnconfirmed() const { return _outputUnconfirmed; }
    double volume() const;
    bool muted() const;
    // Looks only at whether the hash has keys, so a user whose list has become empty must be
    // removed from it or this stays true.
    bool isPlaying() const { return !_bursts.isEmpty(); }
    QHash<QString, QList<SoundboardBurst>> burstsByUserId() const { return _bursts; }
    std::chrono::milliseconds cooldownRemaining(const QString &roomId) const;
    std::chrono::milliseconds roomBusyRemaining(const QString &roomId) const;
    bool isPlayDisabled(const SoundboardSound &sound) const;
    QString disabledReason(const SoundboardSound &sound) const;
    QString controlTooltip() const;
    // The pointer itself is the running flag, so it has to go back to null when the countdown
    // ends.
    bool countdownRunning() const { return _ticker != nullptr; }

    // "3с": whole seconds rounded up.
    static QString formatSeconds(std::chrono::milliseconds remaining);

signals:
    void changed();

private:
    QCoro::Task<> loadTask();
    QCoro::Task<> playTask(SoundboardSound sound);
    // The coroutines here take their arguments by value: a reference could dangle once the caller
    // has returned and the task is still suspended.
    QCoro::Task<> stopTask(QString roomId, std::optional<QString> spaceId);
    QCoro::Task<> requestPlay(
        QString roomId, QString soundId, std::optional<QString> spaceId, std::shared_ptr<SoundboardPending> pending);
    QCoro::Task<> startLocally(SoundboardSound sound, std::shared_ptr<SoundboardPending> pending);
    QCoro::Task<bool> playSoundLocally(SoundboardSound sound);
    void handleLoadError(const ApiException &error);
    void handlePlayError(const ApiException &error);
    void addBurst(const SoundboardSound &sound, const QString &userId);
    void clearBursts();
    void ensureCountdownTimer();
    void onPlay(const SoundboardPlayReceivedEvent &event);
    void onRoomBusy(const SoundboardRoomBusyEvent &event);
    void onCatalogChange(const SoundboardCatalogChangedEvent &event);
    void prefetchReady(const QList<SoundboardSound> &sounds);
    // Room and space must both match. With no call attached _roomId is empty, and an empty
    // optional equals no string, so the answer is false for any room.
    bool isSameCall(const QString &roomId, const std::optional<QString> &spaceId) const
    {
        return _roomId == roomId && _spaceId == spaceId;
    }
    void notify() { emit changed(); }

    // Turns null when the object is destroyed, so test it again after each suspension.
    QPointer<SoundboardAudio> _audio;
    QPointer<SoundboardAudioPreferences> _settings;
    // A plain pointer gives no notice of destruction, so the guard has to outlive its use here.
    SoundboardPlaybackGuard *_guard;
    UseCases _useCases;
    OwnUserId _ownUserId;

    SoundboardCatalog _catalog;
    SoundboardUiStatus _status = SoundboardUiStatus::idle;
    std::optional<QString> _errorMessage;
    std::optional<QString> _roomId;
    std::optional<QString> _spaceId;
    bool _canPlay = false;
    bool _outputUnconfirmed = false;
    QHash<QString, QList<SoundboardBurst>> _bursts;
    QHash<QString, Clock::TimerId> _burstTimers;
    quint64 _burstSeq = 0;
    Timer *_ticker = nullptr;
    std::vector<EventSubscription> _subscriptions;
    // Declared last, so it is initialised last: initialisers of the members above must use the
    // constructor's parameter instead.
    Clock &_clock;
};
