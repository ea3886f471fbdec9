#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>

// Builds small GIF89a files for tests: each frame a solid colour with its own
// delay. The picture data uses only literal codes with frequent clear codes,
// so no compression is needed and any decoder reads it.
struct GifTestFrame
{
    QColor color;
    int delayMs = 0; // stored in hundredths of a second
    // Puts codes into the frame's picture data that refer to entries the
    // table cannot have; the file's structure stays intact.
    bool corrupt = false;
};

QByteArray writeTestGif(const QList<GifTestFrame> &frames, int width = 8, int height = 8);
