/*
 * Turns decibel peaks into one linear level, and measures how strong a single frequency is in a
 * block of samples.
 */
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

double toneLevelDb(const QList<double> &samples, double frequency)
{
    const double w = 2 * M_PI * frequency / 48000.0;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (const double x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A sine of amplitude A over N samples leaves a power near (A*N/2)², hence the factor 2/N. An
    // empty list ends at -180 dB.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / double(std::max<qsizetype>(samples.size(), 1));
    return 20 * std::log10(std::max(amplitude, 1e-9));
}
