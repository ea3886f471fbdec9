#pragma once

#include "media/rtc_media_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;
class RtcProvider;

// The user's media controls in a call: microphone, camera, speaker, screen
// share, device lists and choice, and the own camera's rotation. Works on
// the hub's call state; every control drops a second request of its kind
// while one runs.
class RtcMediaControlsHelper
{
public:
    static constexpr qint64 kRotationWaitMs = 2000;
    static inline const QString kNoAudioDeviceText = QStringLiteral("Нет доступных аудио-устройств");

    explicit RtcMediaControlsHelper(RtcProvider &hub)
        : _hub(hub)
    {
    }

    QCoro::Task<> toggleMic();
    QCoro::Task<> toggleCamera();
    QCoro::Task<> switchCamera();
    QCoro::Task<> toggleSpeaker();
    QCoro::Task<> setAudioInputDevice(QString deviceId);
    QCoro::Task<> setAudioOutputDevice(QString deviceId);
    // Moves the running camera to `deviceId`; without a camera it records the choice.
    QCoro::Task<> setVideoInputDevice(QString deviceId);
    QCoro::Task<> updateAllDevices(bool forceAudioInputRebind = false);
    QCoro::Task<int> waitForRotationDetection();
    QCoro::Task<> startScreenShare(QWidget *view);
    QCoro::Task<> stopScreenShare();
    QCoro::Task<> notifyServerScreenShareClosed();
    void reset();
    void resetScreenShareState();

    const QList<MediaDeviceInfo> &audioInputDevices() const { return _audioInputs; }
    const QList<MediaDeviceInfo> &audioOutputDevices() const { return _audioOutputs; }
    const QList<MediaDeviceInfo> &videoInputDevices() const { return _videoInputs; }

    static QString audioToggleErrorText(const QString &error);
    static QString screenShareErrorText(const QString &error, const std::optional<QString> &code);

private:
    // No live microphone track: none at all, or one that ended (a hard mute
    // or a vanished device stops it for good).
    bool audioTrackDead() const;
    QCoro::Task<> applyDeviceChanges(std::optional<QString> input, std::optional<QString> output, bool muted,
        bool sharing, bool force, std::optional<QString> previousInput, std::optional<QString> previousOutput);
    QCoro::Task<> applyPendingAudioDeviceChanges();
    QCoro::Task<> closeScreenProducerOnServer(QString roomId, QString producerId, QString okLine);

    RtcProvider &_hub;
    int _lastDetectedRotation = 0;
    bool _cameraStarting = false;
    bool _micToggling = false;
    bool _screenShareStarting = false;
    bool _screenShareStopping = false;
    bool _deviceUpdating = false;
    std::optional<QString> _screenProducerId;
    std::optional<QString> _pendingAudioInputId;
    QList<MediaDeviceInfo> _audioInputs;
    QList<MediaDeviceInfo> _audioOutputs;
    QList<MediaDeviceInfo> _videoInputs;
};
