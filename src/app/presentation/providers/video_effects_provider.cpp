#include "presentation/providers/video_effects_provider.h"

#include "core/async/task_launcher.h"
#include "core/services/video_effects_service.h"
#include "domain/events/voice_events.h"

#include <QPointer>

#include <exception>

VideoEffectsProvider::VideoEffectsProvider(EventBus &bus, std::shared_ptr<VideoEffectsService> service, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
{
    _activeChanges
        = connect(_service.get(), &VideoEffectsService::portraitEffectActiveChanged, this, [this](bool active) {
              if (active == _active)
                  return;
              _active = active;
              emit changed();
          });
    _cameraChanges = bus.on<VideoInputDeviceChangedEvent>(
        [this](const VideoInputDeviceChangedEvent &) { launchTask(this, refresh(), "camera effect refresh"); }, this);
}

VideoEffectsProvider::~VideoEffectsProvider()
{
    disconnect(_activeChanges);
}

QCoro::Task<> VideoEffectsProvider::readFlags(bool &anyChanged)
{
    QPointer<VideoEffectsProvider> self(this);
    std::shared_ptr<VideoEffectsService> service = _service;
    const bool supported = co_await service->isPortraitEffectSupported();
    bool active = false;
    if (supported)
        active = co_await service->isPortraitEffectActive();
    if (!self)
        co_return;
    if (supported != _supported) {
        _supported = supported;
        anyChanged = true;
    }
    if (active != _active) {
        _active = active;
        anyChanged = true;
    }
    if (supported)
        co_await service->startObserving();
}

QCoro::Task<> VideoEffectsProvider::refresh()
{
    if (_loading)
        co_return;
    _loading = true;
    emit changed();
    QPointer<VideoEffectsProvider> self(this);
    bool anyChanged = false;
    std::exception_ptr failure;
    try {
        co_await readFlags(anyChanged);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (anyChanged)
        emit changed();
    _loading = false;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VideoEffectsProvider::stopObserving()
{
    std::shared_ptr<VideoEffectsService> service = _service;
    co_await service->stopObserving();
}

QCoro::Task<bool> VideoEffectsProvider::openSystemHelp()
{
    std::shared_ptr<VideoEffectsService> service = _service;
    co_return co_await service->openSystemHelp();
}

void VideoEffectsProvider::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    disconnect(_activeChanges);
    _cameraChanges.cancel();
    launchTask(_service.get(), _service->stopObserving(), "stop camera effect observing");
}
