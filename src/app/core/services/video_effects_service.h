#pragma once

#include "core/platform/method_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

// The camera's portrait effect as the host reports it. The application never
// blurs the background itself: it only reads whether the system's effect is
// available and on, and follows its changes while observing.
class VideoEffectsService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoEffectsService() override = default;

    [[nodiscard]] virtual QCoro::Task<bool> isPortraitEffectSupported() = 0;
    [[nodiscard]] virtual QCoro::Task<bool> isPortraitEffectActive() = 0;
    [[nodiscard]] virtual QCoro::Task<> startObserving() = 0;
    [[nodiscard]] virtual QCoro::Task<> stopObserving() = 0;
    // Opens the camera page of the system's privacy settings; whether the host could.
    [[nodiscard]] virtual QCoro::Task<bool> openSystemHelp() = 0;

signals:
    // The host saw the effect switched on or off.
    void portraitEffectActiveChanged(bool active);
};

// Over the host's video-effects channel. A host without the channel, or one
// that answers with an error, makes both reads false: the effect is unsupported.
class ApplePortraitEffectService final : public VideoEffectsService
{
    Q_OBJECT
public:
    explicit ApplePortraitEffectService(PlatformMessenger &messenger, QObject *parent = nullptr);
    ~ApplePortraitEffectService() override;

    QCoro::Task<bool> isPortraitEffectSupported() override;
    QCoro::Task<bool> isPortraitEffectActive() override;
    QCoro::Task<> startObserving() override;
    QCoro::Task<> stopObserving() override;
    QCoro::Task<bool> openSystemHelp() override;

    bool isObserving() const { return _observing; }

private:
    QCoro::Task<bool> askFlag(QString method, bool logErrors);
    QCoro::Task<> tell(QString method);

    MethodChannel _channel;
    bool _observing = false;
};

std::shared_ptr<VideoEffectsService> createVideoEffectsService(PlatformMessenger &messenger);
