#pragma once

#include <QHash>
#include <QList>

typedef struct _GstElement GstElement;

// Listens to the playback output of the media client (its appsink) and
// measures given frequencies with Goertzel over the last 100 ms, and the
// onsets of tone bursts over 10 ms blocks.
class ToneListener
{
public:
    explicit ToneListener(QList<double> frequencies);

    // Drains what the output holds; `output` may be null (no consumer yet).
    // Returns the frequencies whose burst began in what was drained.
    QList<double> drain(GstElement *output);
    // The level of each frequency in dB below full scale, last 100 ms.
    QHash<double, double> levels() const;

    // A tone counts as heard above this level, and a burst as over below the other.
    static constexpr double heardDb = -30;
    static constexpr double silentDb = -45;

private:
    QList<double> _frequencies;
    QList<double> _window; // the last 4800 mono samples
    QList<double> _block; // the current 10 ms block
    QHash<double, bool> _sounding;
};
