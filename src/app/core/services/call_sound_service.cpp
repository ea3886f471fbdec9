/*
 * Plays call sounds by sending "play" and "stop" with a sound id over the messenger's sound
 * channel, and passes wake-lock requests to a screen-saver inhibitor. For the ringtone,
 * `_isRinging`, `_owner` and the safety timer are set before the host is asked and taken back when
 * it does not answer with a value. A stop, from a caller or from the timer, clears the same three
 * before its own request goes out. The one-shot sounds share playOnce and leave that state alone.
 */
#include "core/services/call_sound_service.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/platform/channel_names.h"
#include "core/services/screen_saver_inhibitor.h"

#include <QVariantMap>

namespace {

const QString kRingtoneId = QStringLiteral("ringtone");

QVariantMap playArguments(const QString &asset, bool loop, const QString &id)
{
    return QVariantMap { { QStringLiteral("asset"), asset }, { QStringLiteral("loop"), loop },
        { QStringLiteral("id"), id } };
}

void log(const QString &line)
{
    consolePrint(lcCore(), line);
}

void debug(const QString &line)
{
    consoleDebug(lcCore(), line);
}

// Without an audio output the host says so once; each sound's failure is only a debug line.
void logFailure(const QString &line, const MethodResponse &response)
{
    if (response.isError() && response.error().code == QLatin1String("NO_AUDIO_OUTPUT"))
        debug(line + response.describe());
    else
        log(line + response.describe());
}

} // namespace

CallSoundService::CallSoundService(PlatformMessenger &messenger, QObject *parent)
    : QObject(parent)
    , _channel(messenger, channel_names::sound)
{
}

CallSoundService::~CallSoundService()
{
    cancelSafetyTimer();
}

void CallSoundService::cancelSafetyTimer()
{
    // The id is cancelled only while the clock's epoch is the one it was scheduled under; under
    // another epoch it is just forgotten.
    if (_safetyTimer && _clockEpoch == Clock::epoch())
        Clock::instance().cancel(*_safetyTimer);
    _safetyTimer.reset();
}

QCoro::Task<> CallSoundService::startRingtone(std::optional<QString> roomId)
{
    // A start while ringing changes nothing: if room A rings, a start for B leaves A the owner,
    // and a later stop for B is ignored.
    if (_isRinging)
        co_return;
    // Set before the await, so a second start returns above and a stop finds something to stop
    // even while the host has not answered.
    _isRinging = true;
    _owner = roomId;
    cancelSafetyTimer();
    _clockEpoch = Clock::epoch();
    QPointer<CallSoundService> self(this);
    _safetyTimer = Clock::instance().schedule(kRingtoneSafetyMs, [self] {
        if (!self)
            return;
        // The timer has fired, so its id is dropped first and stopRingtone has nothing to cancel.
        // That stop names no room and so passes the owner check.
        self->_safetyTimer.reset();
        log(QStringLiteral("CallSoundService: ringtone still on after a minute, stopping it"));
        launchTask(self.data(), self->stopRingtone(), "ringtone safety stop");
    });
    debug(
        QStringLiteral("CallSoundService: starting ringtone (roomId=%1)").arg(roomId.value_or(QStringLiteral("null"))));
    const QVariantMap arguments = playArguments(QStringLiteral("audio/call.mp3"), true, kRingtoneId);
    const MethodResponse response = co_await _channel.invokeMethod(QStringLiteral("play"), arguments);
    // The service may be destroyed while the host answers; no member may be touched before this
    // check.
    if (!self)
        co_return;
    if (response.isValue()) {
        debug(QStringLiteral("CallSoundService: ringtone started"));
        co_return;
    }
    logFailure(QStringLiteral("CallSoundService: ringtone not started: "), response);
    cancelSafetyTimer();
    _isRinging = false;
    _owner.reset();
}

QCoro::Task<> CallSoundService::stopRingtone(std::optional<QString> roomId)
{
    // Refused only when both rooms are known and differ: with owner A, a stop for B ends here,
    // while one for A or without a room goes on.
    if (roomId && _owner && *roomId != *_owner) {
        debug(QStringLiteral("CallSoundService: stopRingtone ignored (roomId=%1, owner=%2)").arg(*roomId, *_owner));
        co_return;
    }
    cancelSafetyTimer();
    _owner.reset();
    if (!_isRinging)
        co_return;
    // Cleared before the await, so a repeated stop sends no second request. No member is used
    // after the await, which is why no guarded pointer is needed.
    _isRinging = false;
    debug(QStringLiteral("CallSoundService: stopping ringtone"));
    const QVariantMap arguments { { QStringLiteral("id"), kRingtoneId } };
    const MethodResponse response = co_await _channel.invokeMethod(QStringLiteral("stop"), arguments);
    if (response.isValue())
        debug(QStringLiteral("CallSoundService: ringtone stopped"));
    else
        log(QStringLiteral("CallSoundService: stopping the ringtone failed: ") + response.describe());
}

// The texts are taken by value: `failure` must live in the coroutine frame until the host has
// answered.
QCoro::Task<> CallSoundService::playOnce(QString asset, QString id, QString failure)
{
    const QVariantMap arguments = playArguments(asset, false, id);
    const MethodResponse response = co_await _channel.invokeMethod(QStringLiteral("play"), arguments);
    if (!response.isValue())
        logFailure(failure, response);
}

QCoro::Task<> CallSoundService::playEnterSound()
{
    co_await playOnce(QStringLiteral("audio/enter.mp3"), QStringLiteral("enter"),
        QStringLiteral("CallSoundService: enter sound not played: "));
}

QCoro::Task<> CallSoundService::playExitSound()
{
    co_await playOnce(QStringLiteral("audio/exit.mp3"), QStringLiteral("exit"),
        QStringLiteral("CallSoundService: exit sound not played: "));
}

QCoro::Task<> CallSoundService::playKnockSound()
{
    // The same audio file as the enter sound, under an id of its own.
    co_await playOnce(QStringLiteral("audio/enter.mp3"), QStringLiteral("knock"),
        QStringLiteral("CallSoundService: knock sound not played: "));
}

QCoro::Task<> CallSoundService::dispose()
{
    co_await stopRingtone();
}

WakeLockService::WakeLockService(std::shared_ptr<ScreenSaverInhibitor> inhibitor, QObject *parent)
    : QObject(parent)
    , _inhibitor(std::move(inhibitor))
{
}

WakeLockService::~WakeLockService() = default;

std::shared_ptr<WakeLockService> WakeLockService::onSessionBus()
{
    return std::make_shared<WakeLockService>(
        std::make_shared<ScreenSaverInhibitor>(QDBusConnection::sessionBus(), QStringLiteral("Quorvelin"), kReason));
}

QCoro::Task<> WakeLockService::enable()
{
    // hold() only sends its request, so the task ends without waiting for the bus, and isEnabled()
    // tells the wish rather than the bus's answer.
    if (_inhibitor)
        _inhibitor->hold();
    co_return;
}

QCoro::Task<> WakeLockService::disable()
{
    if (_inhibitor)
        _inhibitor->release();
    co_return;
}

QCoro::Task<> WakeLockService::dispose()
{
    co_await disable();
}

bool WakeLockService::isEnabled() const
{
    return _inhibitor && _inhibitor->isHeld();
}

#include "moc_call_sound_service.cpp"
