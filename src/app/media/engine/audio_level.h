#pragma once

#include <QList>

// The level element reports each channel's peak in dB below full scale; the
// level meters and speaking indicators take one linear number from 0 to 1,
// the loudest channel's. Silence (-inf or the element's -700 dB floor) is 0.
double audioLevelFromPeaks(const QList<double> &peakDecibels);

// The level of one frequency in mono samples (-1..1) at 48 kHz, in dB below
// full scale (Goertzel): how the test peers and tests hear the test tones.
double toneLevelDb(const QList<double> &samples, double frequency);
