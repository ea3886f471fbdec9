#pragma once

#include <QWidget>

// The thin seek bar of the video views: a 2 px track, white before the thumb
// and faint after it, a thumb of radius 5. Its range is 0..duration in whole
// milliseconds, or 0..1 showing 0 while the duration is below 1 ms. Pressing
// and dragging report every value they pass.
class MediaSeekBar : public QWidget
{
    Q_OBJECT
public:
    explicit MediaSeekBar(QWidget *parent = nullptr);

    // Both in milliseconds; the value is clamped into the range.
    void setTimes(qint64 positionMs, qint64 durationMs);
    qint64 maximum() const { return _maximum; }
    qint64 value() const { return _value; }

    QSize sizeHint() const override;

signals:
    void moved(qint64 valueMs);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qint64 valueAt(qreal x) const;
    void moveTo(qreal x);

    qint64 _maximum = 1;
    qint64 _value = 0;
    bool _dragging = false;
};
