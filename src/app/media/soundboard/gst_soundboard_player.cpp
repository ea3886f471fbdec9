/*
 * Plays one sound at a time through a playbin and carries its messages from GStreamer's threads to
 * the event loop. open() only pauses the pipeline; when the preroll is reported, onPrerolled()
 * seeks to the fragment and starts playback if asked. Messages travel through the bridge, which
 * holds a weak handle to the player, so a report that arrives after destruction is dropped. If no
 * playbin could be made, _playbin stays null and open() reports the error.
 */
#include "media/soundboard/gst_soundboard_player.h"

#include "media/engine/media_devices.h"
#include "media/engine/media_elements.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include <gst/gst.h>

#include <thread>

// Handed to the bus as its user data and used on the pipeline's threads. It never touches the
// player there; each report becomes a queued call.
struct GstSoundboardPlayer::Bridge
{
    std::weak_ptr<GstSoundboardPlayer *> self;

    template <typename F> void post(F apply) const
    {
        // The application object is the receiver because the player may be gone by the time the
        // call runs. The weak handle is locked only then, on the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = self, apply = std::move(apply)]() mutable {
                if (const auto alive = weak.lock())
                    apply(**alive);
            },
            Qt::QueuedConnection);
    }
    void prerolled() const
    {
        post([](GstSoundboardPlayer &p) { p.onPrerolled(); });
    }
    void ended() const
    {
        post([](GstSoundboardPlayer &p) { p.onEnd(); });
    }
    void failed(const QString &text) const
    {
        post([text](GstSoundboardPlayer &p) { p.onError(text); });
    }
};

namespace {

constexpr qint64 kPositionTickMs = 100;

// Runs in whichever thread posted the message. Dropping the message keeps it from queuing on a bus
// that nobody reads, and a handler that drops must release the message itself.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    const auto *bridge = static_cast<GstSoundboardPlayer::Bridge *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        bridge->prerolled();
        break;
    case GST_MESSAGE_EOS:
        bridge->ended();
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("playback failed");
        g_clear_error(&error);
        bridge->failed(text);
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

GstSoundboardPlayer::GstSoundboardPlayer(QObject *parent)
    : SoundboardPlayer(parent)
    , _self(std::make_shared<GstSoundboardPlayer *>(this))
{
    _positionTimer.setInterval(int(kPositionTickMs));
    connect(&_positionTimer, &QTimer::timeout, this, [this] {
        gint64 position = 0;
        // The query fails while the pipeline has no position yet, and that tick is then silent.
        if (_playbin && gst_element_query_position(_playbin, GST_FORMAT_TIME, &position))
            emit positionChanged(position / GST_MSECOND);
    });
    if (!ensureGstreamer())
        return;
    _playbin = gst_element_factory_make("playbin", nullptr);
    if (!_playbin)
        return;
    // Audio only: no video window for a sound.
    gint flags = 0;
    g_object_get(_playbin, "flags", &flags, nullptr);
    // The present flags are read first so that the other bits keep their values.
    g_object_set(_playbin, "flags", (flags | 0x2) & ~0x1 & ~0x4, nullptr);
    // Freed by the destructor's thread, not by the bus, since the handler is set without a destroy
    // callback.
    _bridge = new Bridge { _self };
    GstBus *bus = gst_element_get_bus(_playbin);
    gst_bus_set_sync_handler(bus, onBusMessage, _bridge, nullptr);
    gst_object_unref(bus);
}

GstSoundboardPlayer::~GstSoundboardPlayer()
{
    // Goes first: from here on, queued reports find the weak handle expired.
    _self.reset();
    GstElement *playbin = _playbin;
    Bridge *bridge = _bridge;
    if (!playbin)
        return;
    // Stopping joins the streaming threads; the event loop does not wait for that.
    std::thread([playbin, bridge] {
        // The order matters: the pipeline stops, then the handler is removed, and the bridge it
        // used is deleted last. The thread works on copied pointers because it can outlive the
        // player.
        gst_element_set_state(playbin, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(playbin);
        delete bridge;
    }).detach();
}

QList<SoundboardPlayerDevice> GstSoundboardPlayer::outputDevices()
{
    QList<SoundboardPlayerDevice> devices { { QStringLiteral("auto"), QStringLiteral("Системный вывод") } };
    MediaDeviceMonitor monitor;
    // Without a working monitor the list still offers the "auto" entry.
    if (!monitor.start())
        return devices;
    for (const MediaDeviceInfo &info : mediaDevicesOfKind(monitor.devices(), QStringLiteral("audiooutput")))
        devices.append({ info.deviceId, info.label });
    return devices;
}

void GstSoundboardPlayer::setOutputDevice(const QString &name)
{
    if (!_playbin || name.isEmpty() || name == QLatin1String("auto"))
        return;
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    if (!sink)
        return;
    g_object_set(sink, "device", name.toUtf8().constData(), nullptr);
    // The playbin takes over the new sink's floating reference, so there is no release here.
    g_object_set(_playbin, "audio-sink", sink, nullptr);
}

void GstSoundboardPlayer::setVolumePercent(double percent)
{
    // The playbin's volume is a factor: 150 becomes 1.5, and 250 is limited to 2.0.
    if (_playbin)
        g_object_set(_playbin, "volume", std::clamp(percent, 0.0, 200.0) / 100.0, nullptr);
}

void GstSoundboardPlayer::open(const QString &source, bool autostart, qint64 startMs, std::optional<qint64> endMs)
{
    if (!_playbin) {
        emit errorOccurred(QStringLiteral("GStreamer is not available"));
        return;
    }
    // An absolute path becomes a file URL; anything else is taken as a URL already.
    const QUrl url = QFileInfo(source).isAbsolute() ? QUrl::fromLocalFile(source) : QUrl(source);
    _startMs = std::max<qint64>(startMs, 0);
    _endMs = endMs;
    _autostart = autostart;
    _prerolled = false;
    // The pipeline goes down to NULL before the URI changes, because a playbin takes up a new one
    // only when it starts again.
    gst_element_set_state(_playbin, GST_STATE_NULL);
    g_object_set(_playbin, "uri", url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr);
    gst_element_set_state(_playbin, GST_STATE_PAUSED);
}

// Positions are times in the file, not offsets into the fragment. With an end set, playback
// reaching it arrives as an ordinary end of stream and so at onEnd().
void GstSoundboardPlayer::applySegment(qint64 fromMs)
{
    const bool bounded = _endMs.has_value();
    gst_element_seek(_playbin, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        GST_SEEK_TYPE_SET, fromMs * GST_MSECOND, bounded ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
        bounded ? *_endMs * GST_MSECOND : GST_CLOCK_TIME_NONE);
}

void GstSoundboardPlayer::onPrerolled()
{
    // A flushing seek reports ASYNC_DONE again. Without this check the seek below would call
    // itself back without end.
    if (_prerolled)
        return;
    _prerolled = true;
    if (_startMs > 0 || _endMs)
        applySegment(_startMs);
    if (_autostart)
        play();
}

void GstSoundboardPlayer::play()
{
    if (!_playbin)
        return;
    gst_element_set_state(_playbin, GST_STATE_PLAYING);
    setPlaying(true);
}

void GstSoundboardPlayer::seek(qint64 positionMs)
{
    // Before the preroll a request is ignored. Later it cannot go before the fragment: with a
    // start of 2000, asking for 500 lands at 2000.
    if (_playbin && _prerolled)
        applySegment(std::max(positionMs, _startMs));
}

void GstSoundboardPlayer::stop()
{
    if (_playbin)
        gst_element_set_state(_playbin, GST_STATE_NULL);
    // The next preroll counts as a new one, so the segment is applied again.
    _prerolled = false;
    setPlaying(false);
}

void GstSoundboardPlayer::onEnd()
{
    // Paused rather than NULL, the pipeline stays prerolled and seek() still works after the end.
    if (_playbin)
        gst_element_set_state(_playbin, GST_STATE_PAUSED);
    // The state changes before the signal, so a listener of completed() already sees isPlaying()
    // as false.
    setPlaying(false);
    emit completed();
}

void GstSoundboardPlayer::onError(const QString &message)
{
    setPlaying(false);
    emit errorOccurred(message);
}

void GstSoundboardPlayer::setPlaying(bool playing)
{
    // Repeated calls send no second signal and do not restart the timer, which runs only during
    // playback.
    if (playing == _playing)
        return;
    _playing = playing;
    if (playing)
        _positionTimer.start();
    else
        _positionTimer.stop();
    emit playingChanged(playing);
}

#include "moc_gst_soundboard_player.cpp"
