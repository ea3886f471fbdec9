/*
 * Does the arithmetic and the texts of the trim selection, without state or widgets. ensureRange
 * gives the first selection and sends a restored one through coerce, which also corrects later
 * moves against the previous selection. Positions stay doubles for the slider until rounded()
 * makes whole milliseconds of them.
 */
#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim.h"

#include "presentation/screens/calls/soundboard_management/editor/soundboard_requirements.h"

#include <algorithm>
#include <cmath>

SoundboardTrimRange SoundboardSelection::rounded() const
{
    return SoundboardTrimRange { qint64(std::llround(startMs)), qint64(std::llround(endMs)) };
}

namespace soundboard_trim {

SoundboardSelection coerce(double probedMs, const std::optional<SoundboardLimits> &limits, SoundboardSelection next,
    const std::optional<SoundboardSelection> &previous)
{
    const double d = probedMs > 0 ? double(std::llround(probedMs)) : 0.0;
    if (d < 1)
        return {};
    double s = std::clamp(next.startMs, 0.0, d);
    double e = std::clamp(next.endMs, 0.0, d);
    // An unchanged start means the end was dragged. With a maximum of 5000, moving 1000..4000 to
    // 1000..8000 keeps the end and pushes the start to 3000. Without a previous selection the end
    // counts as moved.
    const bool endMoved = !previous || s == previous->startMs;
    const auto keep = [&](double length) {
        if (endMoved)
            s = std::max(0.0, e - length);
        else
            e = std::min(d, s + length);
    };
    const double minimum = std::min<double>(kMinimumMs, d);
    if (e - s < minimum)
        keep(minimum);
    // Checked after the minimum, so the maximum wins if the two disagree.
    if (limits && limits->maxDurationMs && e - s > double(*limits->maxDurationMs))
        keep(double(*limits->maxDurationMs));
    return SoundboardSelection { s, e };
}

std::optional<SoundboardSelection> ensureRange(
    double probedMs, const std::optional<SoundboardLimits> &limits, const std::optional<SoundboardSelection> &restored)
{
    const qint64 d = probedMs > 0 ? std::llround(probedMs) : 0;
    if (d <= 0)
        return std::nullopt;
    // Passed as its own previous selection: if its start is already inside the sound, the end
    // stays and the start gives way.
    if (restored)
        return coerce(probedMs, limits, *restored, restored);
    qint64 end = d;
    if (limits && limits->maxDurationMs && *limits->maxDurationMs < end)
        end = *limits->maxDurationMs;
    return SoundboardSelection { 0, double(end) };
}

int divisions(qint64 durationMs)
{
    // 50 ms gives 1 step, 12345 ms gives 123, and 30000 ms stops at 200.
    return int(std::clamp<qint64>(durationMs / 100, 1, 200));
}

QString formatDuration(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    const qint64 tenths = (ms % 1000) / 100;
    return QStringLiteral("%1:%2.%3").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0')).arg(tenths);
}

QString statusText(std::optional<qint64> maximumMs, qint64 selectedMs, qint64 excessMs)
{
    using soundboard_requirements::formatSeconds;
    if (excessMs > 0)
        return QStringLiteral("Фрагмент длиннее лимита на ") + formatSeconds(excessMs);
    if (!maximumMs)
        return QStringLiteral("Фрагмент: ") + formatSeconds(selectedMs);
    return QStringLiteral("Фрагмент: ") + formatSeconds(selectedMs) + QStringLiteral(" из ")
        + formatSeconds(*maximumMs);
}

} // namespace soundboard_trim
