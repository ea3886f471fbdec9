#pragma once

#include <QWidget>

// A slider with two handles over min..max, snapping to `divisions` equal
// steps (0: continuous). Dragging one handle never passes the other; the
// handle nearest to a press is the one that moves. Keys move the focused
// handle (Tab switches) by one step.
class RangeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit RangeSlider(QWidget *parent = nullptr);

    void setRange(double minimum, double maximum);
    void setDivisions(int divisions) { _divisions = divisions; }
    void setValues(double start, double end);
    double minimum() const { return _minimum; }
    double maximum() const { return _maximum; }
    int divisions() const { return _divisions; }
    double start() const { return _start; }
    double end() const { return _end; }
    // Moves one handle as a drag would, reporting the new pair.
    void moveHandle(bool endHandle, double value);

    QSize sizeHint() const override { return QSize(200, 28); }

signals:
    // The pair after a user's move (not after setValues).
    void valuesChanged(double start, double end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    double snapped(double value) const;
    double valueAt(double x) const;
    double xOf(double value) const;

    double _minimum = 0;
    double _maximum = 1;
    int _divisions = 0;
    double _start = 0;
    double _end = 1;
    bool _draggingEnd = false;
    bool _focusEnd = false;
};
