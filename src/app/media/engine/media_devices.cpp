/*
 * Lists sound and video devices and reports when they change. MediaDeviceMonitor reads GStreamer's
 * device monitor into EngineDevice entries, or returns a list set by hand, and mediaDeviceFrom
 * turns an entry into the record with an id and a label. Change messages arrive on other threads
 * and are posted to the event loop. They carry only a weak pointer to the monitor, so a late one
 * finds nothing once it is destroyed.
 */
#include "media/engine/media_devices.h"

#include "media/engine/media_elements.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gst/gst.h>

#include <thread>

std::optional<MediaDeviceInfo> mediaDeviceFrom(const EngineDevice &device)
{
    MediaDeviceInfo info;
    const auto property = [&](const char *key) { return device.properties.value(QString::fromLatin1(key)); };
    if (device.deviceClass.startsWith(QStringLiteral("Audio/Source")))
        info.kind = QStringLiteral("audioinput");
    else if (device.deviceClass.startsWith(QStringLiteral("Audio/Sink")))
        info.kind = QStringLiteral("audiooutput");
    else if (device.deviceClass.startsWith(QStringLiteral("Video/Source")))
        info.kind = QStringLiteral("videoinput");
    else
        return std::nullopt;
    // A monitor source records what an output plays, so it is not offered as a microphone.
    if (info.kind == QStringLiteral("audioinput") && property("device.class") == QStringLiteral("monitor"))
        return std::nullopt;
    if (info.kind == QStringLiteral("videoinput")) {
        // The first property with a value becomes the id, so api.v4l2.path wins over object.path
        // when both are set.
        for (const char *key : { "api.v4l2.path", "device.path", "object.path" }) {
            if (!property(key).isEmpty()) {
                info.deviceId = property(key);
                break;
            }
        }
    } else {
        // The internal name comes first; node.name serves providers that give none.
        info.deviceId = !device.internalName.isEmpty() ? device.internalName : property("node.name");
    }
    if (info.deviceId.isEmpty())
        return std::nullopt;
    const QString description = property("device.description");
    info.label = description.isEmpty() ? device.displayName : description;
    return info;
}

QList<MediaDeviceInfo> mediaDevicesOfKind(const QList<EngineDevice> &devices, const QString &kind)
{
    QList<MediaDeviceInfo> list;
    for (const EngineDevice &device : devices) {
        if (const std::optional<MediaDeviceInfo> info = mediaDeviceFrom(device); info && info->kind == kind)
            list.append(*info);
    }
    return list;
}

namespace {

// Runs on the thread that posts the message. Every message is dropped, so none pile up on a bus
// that is not read; with GST_BUS_DROP the handler must release the message itself.
GstBusSyncReply onDeviceMessage(GstBus *, GstMessage *message, gpointer data)
{
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED || type == GST_MESSAGE_DEVICE_CHANGED) {
        // The weak pointer is copied because the bridge may be deleted before the queued call
        // runs.
        const std::weak_ptr<MediaDeviceMonitor *> weak = *static_cast<std::weak_ptr<MediaDeviceMonitor *> *>(data);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto alive = weak.lock())
                    emit(*alive)->changed();
            },
            Qt::QueuedConnection);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

// _self is a sign of life, not an owner: it holds the address of this object, and resetting it
// makes the weak copies expire.
MediaDeviceMonitor::MediaDeviceMonitor(QObject *parent)
    : QObject(parent)
    , _self(std::make_shared<MediaDeviceMonitor *>(this))
{
}

MediaDeviceMonitor::~MediaDeviceMonitor()
{
    // Reset first, so that change calls already queued find the monitor gone.
    _self.reset();
    if (!_monitor)
        return;
    GstDeviceMonitor *monitor = _monitor;
    auto *bridge = _bridge;
    // Stopping joins the providers' threads; the event loop does not wait.
    std::thread([monitor, bridge] {
        // The order matters: the handler reads the bridge, so the bridge is deleted last, after
        // the monitor has stopped and the handler is removed.
        gst_device_monitor_stop(monitor);
        GstBus *bus = gst_device_monitor_get_bus(monitor);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(monitor);
        delete bridge;
    }).detach();
}

bool MediaDeviceMonitor::start()
{
    if (_monitor || !ensureGstreamer())
        return _monitor != nullptr;
    _monitor = gst_device_monitor_new();
    for (const char *deviceClass : { "Audio/Source", "Audio/Sink", "Video/Source" })
        gst_device_monitor_add_filter(_monitor, deviceClass, nullptr);
    _bridge = new std::weak_ptr<MediaDeviceMonitor *>(_self);
    GstBus *bus = gst_device_monitor_get_bus(_monitor);
    // Installed before the start, so that changes reported from the first moment reach it.
    gst_bus_set_sync_handler(bus, onDeviceMessage, _bridge, nullptr);
    gst_object_unref(bus);
    return gst_device_monitor_start(_monitor);
}

// A given list, even an empty one, replaces the system's devices for the rest of this object's
// life, whether or not start() was called.
void MediaDeviceMonitor::setDevices(QList<EngineDevice> devices)
{
    _given = std::move(devices);
    emit changed();
}

QList<EngineDevice> MediaDeviceMonitor::devices() const
{
    if (_given)
        return *_given;
    QList<EngineDevice> list;
    if (!_monitor)
        return list;
    GList *devices = gst_device_monitor_get_devices(_monitor);
    for (GList *item = devices; item; item = item->next) {
        GstDevice *device = GST_DEVICE(item->data);
        EngineDevice entry;
        gchar *deviceClass = gst_device_get_device_class(device);
        gchar *name = gst_device_get_display_name(device);
        entry.deviceClass = QString::fromUtf8(deviceClass);
        entry.displayName = QString::fromUtf8(name);
        g_free(deviceClass);
        g_free(name);
        // Asked only where the device's class has the property, since g_object_get logs a warning
        // for an unknown one.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
            gchar *internal = nullptr;
            g_object_get(device, "internal-name", &internal, nullptr);
            entry.internalName = QString::fromUtf8(internal);
            g_free(internal);
        }
        if (GstStructure *properties = gst_device_get_properties(device)) {
            const int count = gst_structure_n_fields(properties);
            for (int i = 0; i < count; ++i) {
                const gchar *key = gst_structure_nth_field_name(properties, guint(i));
                const GValue *value = gst_structure_get_value(properties, key);
                // Fields of other types are left out, as the properties map holds text only.
                if (G_VALUE_HOLDS_STRING(value))
                    entry.properties.insert(QString::fromUtf8(key), QString::fromUtf8(g_value_get_string(value)));
            }
            gst_structure_free(properties);
        }
        list.append(entry);
    }
    // The list and a reference to each device belong to the caller, so both are released here.
    g_list_free_full(devices, gst_object_unref);
    return list;
}

#include "moc_media_devices.cpp"
