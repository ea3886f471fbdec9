#pragma once

#include "core/platform/method_channel.h"
#include "core/time/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The short sounds of calls over the host's sound channel: the ringtone (and
// ring-back), enter, exit and the lobby knock. The ringtone belongs to the
// room that started it: only a stop for that room, or one without a room,
// silences it; it stops by itself after a minute. Failures are only logged.
class CallSoundService : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRingtoneSafetyMs = 60'000;

    explicit CallSoundService(PlatformMessenger &messenger, QObject *parent = nullptr);
    ~CallSoundService() override;

    [[nodiscard]] QCoro::Task<> startRingtone(std::optional<QString> roomId = std::nullopt);
    [[nodiscard]] QCoro::Task<> stopRingtone(std::optional<QString> roomId = std::nullopt);
    [[nodiscard]] QCoro::Task<> playEnterSound();
    [[nodiscard]] QCoro::Task<> playExitSound();
    [[nodiscard]] QCoro::Task<> playKnockSound();
    [[nodiscard]] QCoro::Task<> dispose();

    bool isRinging() const { return _isRinging; }
    const std::optional<QString> &ringtoneOwnerRoomId() const { return _owner; }

private:
    QCoro::Task<> playOnce(QString asset, QString id, QString failure);
    void cancelSafetyTimer();

    MethodChannel _channel;
    bool _isRinging = false;
    std::optional<QString> _owner;
    std::optional<Clock::TimerId> _safetyTimer;
    quint64 _clockEpoch = 0;
};

// Keeps the screen awake while a call asks for it: the screen-saver inhibitor
// with the reason "Звонок".
class ScreenSaverInhibitor;

class WakeLockService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kReason = QStringLiteral("Звонок");

    explicit WakeLockService(std::shared_ptr<ScreenSaverInhibitor> inhibitor, QObject *parent = nullptr);
    // On the session bus, with the call's own reason.
    static std::shared_ptr<WakeLockService> onSessionBus();
    ~WakeLockService() override;

    [[nodiscard]] QCoro::Task<> enable();
    [[nodiscard]] QCoro::Task<> disable();
    [[nodiscard]] QCoro::Task<> dispose();
    bool isEnabled() const;

private:
    std::shared_ptr<ScreenSaverInhibitor> _inhibitor;
};
