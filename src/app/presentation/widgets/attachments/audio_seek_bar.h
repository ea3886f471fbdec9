#pragma once

#include <QColor>
#include <QWidget>

// The thin seek bar of the audio card: a 2 px track with a round thumb,
// moved by pressing or dragging along it. Values are whole milliseconds from 0
// to `maximum()`; only the user's moves are reported.
class AudioSeekBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 16;
    static constexpr qreal kTrackHeight = 2;
    static constexpr qreal kThumbRadius = 5;
    static constexpr qreal kHaloRadius = 10;

    explicit AudioSeekBar(QWidget *parent = nullptr);

    // At least 1, so the bar always has a length.
    void setMaximum(qint64 maximum);
    qint64 maximum() const { return _maximum; }
    // Kept within 0..maximum(). Ignored while the user holds the thumb.
    void setValue(qint64 value);
    qint64 value() const { return _value; }
    // The value under a point of the bar, truncated to whole milliseconds.
    qint64 valueAt(qreal x) const;
    // Where the thumb of `value` sits.
    qreal positionOf(qint64 value) const;

    void setColors(const QColor &active, const QColor &inactive);

    QSize sizeHint() const override;

signals:
    // The user pressed or dragged the thumb to `value`.
    void moved(qint64 value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void moveTo(qreal x);

    qint64 _maximum = 1;
    qint64 _value = 0;
    bool _dragging = false;
    QColor _active;
    QColor _inactive;
};
