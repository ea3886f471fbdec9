#pragma once

#include <QWidget>

class Timer;

// A thin progress bar: the theme's primary colour over the control track,
// filled to value() (0 to 1), or, when indeterminate, a segment sweeping the
// track, animated on the process clock while the bar is shown.
class LinearProgressBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 4;
    // One sweep of the indeterminate segment across the track.
    static constexpr qint64 kSweepMs = 1500;

    explicit LinearProgressBar(QWidget *parent = nullptr);

    void setValue(qreal value);
    qreal value() const { return _value; }

    void setIndeterminate(bool indeterminate);
    bool isIndeterminate() const { return _indeterminate; }
    bool isAnimating() const;
    // Where the indeterminate segment stands now, in the bar's coordinates.
    QRectF segmentRect() const;

    QColor trackColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override { return QSize(120, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followVisibility();

    Timer *_frameTimer = nullptr;
    qreal _value = 0;
    bool _indeterminate = false;
};
