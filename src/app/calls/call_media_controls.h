#pragma once

#include "media/rtc_media_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CallCore;
class CallPermissions;
struct CallSessionState;

// Asks the user for the screen or window to share: its source id, none when
// the picker was closed.
using ScreenSourceChooser = std::function<QCoro::Task<std::optional<QString>>()>;

// The user's media controls in a call: microphone, camera, speaker, screen
// share, device lists and choice, and the own camera's rotation. Every
// control drops a second request of its kind while one runs.
class CallMediaControls
{
public:
    static constexpr qint64 kRotationWaitMs = 2000;
    static inline const QString kNoAudioDeviceText = QStringLiteral("Нет доступных аудио-устройств");

    CallMediaControls(CallCore &core, CallPermissions &permissions);

    [[nodiscard]] QCoro::Task<> toggleMic();
    [[nodiscard]] QCoro::Task<> toggleCamera();
    [[nodiscard]] QCoro::Task<> switchCamera();
    [[nodiscard]] QCoro::Task<> toggleSpeaker();
    [[nodiscard]] QCoro::Task<> setAudioInputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> setAudioOutputDevice(QString deviceId);
    // Moves the running camera to `deviceId`; without a camera it records the choice.
    [[nodiscard]] QCoro::Task<> setVideoInputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> updateAllDevices(bool forceAudioInputRebind = false);
    [[nodiscard]] QCoro::Task<int> waitForRotationDetection();
    // `choose` is empty when nobody can pick a source; where the sources can
    // be listed, nothing is shared then.
    [[nodiscard]] QCoro::Task<> startScreenShare(ScreenSourceChooser choose);
    [[nodiscard]] QCoro::Task<> stopScreenShare();
    [[nodiscard]] QCoro::Task<> notifyServerScreenShareClosed();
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

    CallCore &_core;
    CallSessionState &_state;
    CallPermissions &_permissions;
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
