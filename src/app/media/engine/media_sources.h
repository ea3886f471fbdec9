#pragma once

#include "media/engine/media_devices.h"

#include <QList>
#include <QString>

#include <functional>

typedef struct _GstElement GstElement;

// Where the SFU client captures and plays: each factory returns a new,
// floating element (or bin) with a "src" pad, or a "sink" pad for the output.
// An empty device id is the system's default (a camera's is its device
// path); no output is a null sink.
struct MediaSources
{
    std::function<GstElement *(const QString &deviceId)> microphone;
    std::function<GstElement *(const QString &deviceId)> camera;
    std::function<GstElement *(const QString &deviceId)> output;
    // A shared screen or window by the X11 capturer's source id.
    std::function<GstElement *(const QString &sourceId)> screen;
    // What the system's screen-cast dialog chose: a PipeWire node on the
    // remote `fd` (the element takes its own copy of the descriptor).
    std::function<GstElement *(int fd, quint32 node)> portalScreen;
    // Whether the system's device list is watched and listed.
    bool systemDevices = false;
    // Without the system's list, the devices listed (the test devices name
    // theirs, so that choosing and unmuting the microphone work with them).
    QList<EngineDevice> devices;

    // PulseAudio capture and playback, the first V4L2 camera.
    static MediaSources system();
    // The sound server's buffering of system() capture and playback.
    static constexpr qint64 captureFragmentUs = 10000;
    static constexpr qint64 playbackBufferUs = 60000;
    static constexpr qint64 playbackWriteUs = 10000;
    // The test devices: a 440 Hz tone (a microphone whose id is a number
    // plays that frequency), a colour-bar camera, an appsink output.
    static MediaSources test(double toneFrequency = 440);
};

// ximagesrc on a screen or window of `display` (empty: $DISPLAY), with the
// pointer drawn. Throws for an id that names neither.
GstElement *makeX11ScreenSource(const QString &sourceId, const QString &display = {});

// A sink that plays nothing, for calls without an output device.
GstElement *makeNullOutput();

// The microphone opened (brought to READY, which connects to the sound
// server and the device), so that a missing one fails here, where it can be
// told, instead of leaving a producer that sends nothing. Takes the floating
// element; throws MediaEngineError "NotFoundError: ..." when it cannot open.
GstElement *openedMicrophone(GstElement *source);
// The output opened the same way, or, when it cannot open (no sound server,
// no such device), a null sink; `unavailable` says which.
GstElement *openedOutputOrNull(GstElement *output, bool &unavailable);
