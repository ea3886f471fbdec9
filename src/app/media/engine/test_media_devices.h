#pragma once

#include <QString>

typedef struct _GstElement GstElement;

// Devices that need no hardware, for tests and local runs: each is a bin
// with one ghost pad ("src" for sources, "sink" for the output), floating
// until added to a pipeline. Throw MediaEngineError when an element is missing.

// A live sine tone, the same on every channel.
GstElement *makeToneMicrophone(double frequency, double volume = 0.5);
// A live colour-bar pattern at the given size and frame rate.
GstElement *makePatternCamera(int width, int height, int framesPerSecond);
// An appsink that keeps only the newest buffers, so an unread output never
// holds up the pipeline; the inner appsink is named "output".
GstElement *makeOutputSink();
