#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class VideoEffectsService;

// What the camera effects sheet shows: whether the system's portrait effect
// can be used with the default camera, whether it is on, and whether a
// re-read is running. Follows the host's changes and every camera switch.
class VideoEffectsProvider : public QObject
{
    Q_OBJECT
public:
    VideoEffectsProvider(EventBus &bus, std::shared_ptr<VideoEffectsService> service, QObject *parent = nullptr);
    ~VideoEffectsProvider() override;

    bool isSupported() const { return _supported; }
    bool isActive() const { return _active; }
    bool isLoading() const { return _loading; }

    // Re-reads both flags and observes while the effect is supported. A
    // refresh asked for during another one is dropped.
    [[nodiscard]] QCoro::Task<> refresh();
    [[nodiscard]] QCoro::Task<> stopObserving();
    [[nodiscard]] QCoro::Task<bool> openSystemHelp();
    void dispose();

signals:
    void changed();

private:
    struct Flags
    {
        bool supported = false;
        bool active = false;
    };
    static QCoro::Task<std::optional<Flags>> readFlags(
        QPointer<VideoEffectsProvider> self, std::shared_ptr<VideoEffectsService> service);

    std::shared_ptr<VideoEffectsService> _service;
    QMetaObject::Connection _activeChanges;
    EventSubscription _cameraChanges;
    bool _supported = false;
    bool _active = false;
    bool _loading = false;
    bool _disposed = false;
};
