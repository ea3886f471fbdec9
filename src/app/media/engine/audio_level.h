#pragma once

#include <QList>
#include <QtGlobal>

// The level element reports each channel's peak in dB below full scale; the
// level meters and speaking indicators take one linear number from 0 to 1,
// the loudest channel's. Silence (-inf or the element's -700 dB floor) is 0.
double audioLevelFromPeaks(const QList<double> &peakDecibels);

// The level of one frequency in mono samples (-1..1) at 48 kHz, in dB below
// full scale (Goertzel): how the test peers and tests hear the test tones.
double toneLevelDb(const QList<double> &samples, double frequency);

// A level element reports only while audio flows through it: a stream that
// stops (a muted microphone, a producer paused at the server) would keep its
// last level, and a speaking glow, for good. Read through this, a level not
// refreshed for `staleAfterMs` (a few of the elements' 100 ms reports) is
// silence. Times are the application clock's elapsed milliseconds.
class RecentLevel
{
public:
    static constexpr qint64 staleAfterMs = 500;

    void set(double level, qint64 nowMs)
    {
        _level = level;
        _atMs = nowMs;
        _measured = true;
    }
    double at(qint64 nowMs) const { return _measured && nowMs - _atMs <= staleAfterMs ? _level : 0; }

private:
    double _level = 0;
    qint64 _atMs = 0;
    bool _measured = false;
};
