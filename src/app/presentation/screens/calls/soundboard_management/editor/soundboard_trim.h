#pragma once

#include "domain/entities/soundboard_sound.h"
#include "domain/entities/soundboard_trim_range.h"

#include <QString>

#include <optional>

// The trim editor's selection (the range slider's values, in ms).
struct SoundboardSelection
{
    double startMs = 0;
    double endMs = 0;

    SoundboardTrimRange rounded() const;
    bool operator==(const SoundboardSelection &) const = default;
};

namespace soundboard_trim {

constexpr qint64 kMinimumMs = 300;

// The first selection for a probed sound: the whole of it, or its start up to
// the maximum; a restored selection corrected. None for a sound of no length.
std::optional<SoundboardSelection> ensureRange(
    double probedMs, const std::optional<SoundboardLimits> &limits, const std::optional<SoundboardSelection> &restored);
// Keeps a moved selection inside the sound, at least 300 ms and at most the
// maximum long: the handle being dragged stays, the other one is pushed.
SoundboardSelection coerce(double probedMs, const std::optional<SoundboardLimits> &limits, SoundboardSelection next,
    const std::optional<SoundboardSelection> &previous);
// The slider's steps: D / 100, within 1..200.
int divisions(qint64 durationMs);
// "1:05.3": minutes, seconds, tenths (truncated).
QString formatDuration(qint64 ms);
// The header's status: length, maximum, excess.
QString statusText(std::optional<qint64> maximumMs, qint64 selectedMs, qint64 excessMs);

} // namespace soundboard_trim
