/*
 * Keeps a copy of the portrait effect's two flags and tells views when they change. The values
 * come from the service's own signal and from refresh(), which reads them through readFlags() and
 * runs again on each VideoInputDeviceChangedEvent. The coroutines hold their own shared pointer to
 * the service, so it stays alive through a wait even if the provider goes. dispose() cuts both
 * sources and ends the observing.
 */
#include "presentation/providers/video_effects_provider.h"

#include "core/async/task_launcher.h"
#include "core/services/video_effects_service.h"
#include "domain/events/voice_events.h"

#include <QPointer>

#include <exception>
#include <optional>

VideoEffectsProvider::VideoEffectsProvider(EventBus &bus, std::shared_ptr<VideoEffectsService> service, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
{
    _activeChanges
        = connect(_service.get(), &VideoEffectsService::portraitEffectActiveChanged, this, [this](bool active) {
              // refresh() may have stored this value already; a repeat is not announced.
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

// Runs on the service alone: a provider that goes while the host answers is
// never touched again, and no further question is asked for it.
QCoro::Task<std::optional<VideoEffectsProvider::Flags>> VideoEffectsProvider::readFlags(
    QPointer<VideoEffectsProvider> self, std::shared_ptr<VideoEffectsService> service)
{
    Flags flags;
    flags.supported = co_await service->isPortraitEffectSupported();
    if (!self)
        co_return std::nullopt;
    // The second question is asked only for a supported effect; otherwise active stays false.
    if (flags.supported) {
        flags.active = co_await service->isPortraitEffectActive();
        if (!self)
            co_return std::nullopt;
    }
    co_return flags;
}

QCoro::Task<> VideoEffectsProvider::refresh()
{
    if (_loading)
        co_return;
    _loading = true;
    emit changed();
    // Turns null if the provider is destroyed during a wait, so it is checked after each co_await
    // before a member is touched.
    const QPointer<VideoEffectsProvider> self(this);
    const std::shared_ptr<VideoEffectsService> service = _service;
    std::optional<Flags> flags;
    std::exception_ptr failure;
    try {
        flags = co_await readFlags(self, service);
    } catch (...) {
        // Kept rather than thrown at once, so that _loading is lowered and announced before the
        // caller gets the failure. The flags stay empty here, and the old values remain.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    bool anyChanged = false;
    if (flags) {
        anyChanged = flags->supported != _supported || flags->active != _active;
        _supported = flags->supported;
        _active = flags->active;
    }
    if (flags && flags->supported) {
        try {
            co_await service->startObserving();
        } catch (...) {
            // A failure to observe does not undo the flags read above.
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    // Views get the new flags while loading is still true. A run that changes them emits three
    // times (start, flags, end), one that does not emits twice.
    if (anyChanged)
        emit changed();
    _loading = false;
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VideoEffectsProvider::stopObserving()
{
    // This copy lives in the coroutine, so the service outlasts the wait without the provider.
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
    // The service is the task's context object, not this provider, whose life may end before the
    // call does.
    launchTask(_service.get(), _service->stopObserving(), "stop camera effect observing");
}

#include "moc_video_effects_provider.cpp"
