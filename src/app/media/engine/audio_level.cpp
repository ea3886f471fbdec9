#include "media/engine/audio_level.h"

#include <algorithm>
#include <cmath>

double audioLevelFromPeaks(const QList<double> &peakDecibels)
{
    double level = 0;
    for (const double decibels : peakDecibels) {
        if (std::isnan(decibels))
            continue;
        level = std::max(level, std::pow(10.0, decibels / 20.0));
    }
    return std::clamp(level, 0.0, 1.0);
}
