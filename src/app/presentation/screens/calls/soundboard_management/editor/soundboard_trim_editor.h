#pragma once

#include "presentation/screens/calls/soundboard_management/editor/soundboard_trim.h"

#include <QFrame>

#include <functional>

class AppButton;
class QLabel;
class RangeSlider;

// Paints a sound's peaks with the selection, the limit and the playhead.
class SoundboardWaveformView : public QWidget
{
    Q_OBJECT
public:
    struct State
    {
        QList<double> waveform;
        SoundboardSelection selection;
        qint64 durationMs = 1;
        bool previewing = false;
        qint64 previewPositionMs = 0;
        std::optional<qint64> maximumMs;

        bool operator==(const State &) const = default;
    };

    explicit SoundboardWaveformView(QWidget *parent = nullptr);
    void setState(const State &state);
    const State &state() const { return _state; }
    // How many bars fit the current width.
    int barCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    State _state;
};

// The picked sound's waveform with a two-handle slider over it: the fragment
// to keep, its length against the maximum, and a preview button.
class SoundboardTrimEditor : public QFrame
{
    Q_OBJECT
public:
    explicit SoundboardTrimEditor(QWidget *parent = nullptr);

    // Everything the editor shows; the selection is the editor's own.
    void setContent(qint64 probedMs, const SoundboardSelection &selection, const QList<double> &waveform,
        std::optional<qint64> maximumMs, bool previewing, qint64 previewPositionMs, bool error);
    QString statusText() const;
    QString accessibleSummary() const { return accessibleName(); }
    RangeSlider *slider() const { return _slider; }

signals:
    void selectionChanged(double startMs, double endMs);
    void previewRequested();

private:
    QLabel *_status = nullptr;
    SoundboardWaveformView *_waveform = nullptr;
    RangeSlider *_slider = nullptr;
    QLabel *_startLabel = nullptr;
    QLabel *_endLabel = nullptr;
    QLabel *_excess = nullptr;
    AppButton *_preview = nullptr;
};
