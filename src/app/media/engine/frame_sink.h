#pragma once

#include <QImage>
#include <QPointer>

#include <functional>

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;

// The caps a frame sink takes: 32-bit BGRx, which QImage reads as RGB32.
// (A videoconvert must come before it.)
GstElement *makeFrameSink(const char *name = nullptr);
// A copy of the sample's picture; null when it is not BGRx.
QImage imageFromSample(GstSample *sample);
// Hands every frame of `sink` to `deliver` on the event loop while `context` lives.
void deliverFrames(GstElement *sink, QPointer<QObject> context, std::function<void(const QImage &)> deliver);
// A preview of `source`: converted, scaled and paced to the size and rate,
// into a frame sink. A pipeline the caller plays and frees.
GstElement *makePreviewPipeline(GstElement *source, int width, int height, int framesPerSecond,
    QPointer<QObject> context, std::function<void(const QImage &)> deliver);
