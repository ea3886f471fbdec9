#pragma once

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
    // Whether the system's device list is watched and listed.
    bool systemDevices = false;

    // PulseAudio capture and playback, the first V4L2 camera.
    static MediaSources system();
    // The test devices: a 440 Hz tone, a colour-bar camera, an appsink output.
    static MediaSources test(double toneFrequency = 440);
};

// A sink that plays nothing, for calls without an output device.
GstElement *makeNullOutput();
