#pragma once

#include <QtGlobal>

#include <cstdlib>

// The fragment of a picked sound to keep, in whole milliseconds.
struct SoundboardTrimRange
{
    qint64 startMs = 0;
    qint64 endMs = 0;

    qint64 durationMs() const { return endMs - startMs; }
    // A fragment that cuts at most 150 ms at each end is the whole sound.
    bool differsFromFull(qint64 fullMs) const { return !(startMs <= 150 && std::llabs(fullMs - endMs) <= 150); }
    bool operator==(const SoundboardTrimRange &) const = default;
};
