#pragma once

#include "media/rtc_media_client.h"

#include <QHash>
#include <QObject>

typedef struct _GstDeviceMonitor GstDeviceMonitor;

// A device as GStreamer's device monitor reports it.
struct EngineDevice
{
    QString deviceClass; // "Audio/Source", "Audio/Sink", "Video/Source"
    QString displayName;
    QString internalName; // PulseAudio's name, when the provider gives one
    QHash<QString, QString> properties;
};

// The device record the call code sees: an audio device's id is its Pulse
// name and its label the description (what the soundboard plays to). None
// for another class, a sink's monitor source, or a device without an id
// (which the engine reports before access is granted).
std::optional<MediaDeviceInfo> mediaDeviceFrom(const EngineDevice &device);
// The records of one kind ("audioinput", ...), in the engine's order.
QList<MediaDeviceInfo> mediaDevicesOfKind(const QList<EngineDevice> &devices, const QString &kind);

// Watches microphones, outputs and cameras. Changes come on the providers'
// threads and reach `changed` by a queued call.
class MediaDeviceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit MediaDeviceMonitor(QObject *parent = nullptr);
    ~MediaDeviceMonitor() override;

    // False when GStreamer or the monitor cannot start.
    bool start();
    // Whether the system's devices are watched (start() succeeded).
    bool isWatching() const { return _monitor != nullptr; }
    QList<EngineDevice> devices() const;
    // Devices given by hand (test devices) in place of the system's: the
    // list becomes `devices` and a change is reported.
    void setDevices(QList<EngineDevice> devices);

signals:
    void changed();

private:
    GstDeviceMonitor *_monitor = nullptr;
    std::optional<QList<EngineDevice>> _given;
    std::shared_ptr<MediaDeviceMonitor *> _self;
    std::weak_ptr<MediaDeviceMonitor *> *_bridge = nullptr;
};
