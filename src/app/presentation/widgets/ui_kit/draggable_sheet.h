#pragma once

#include "presentation/widgets/ui_kit/bottom_sheet.h"

// A bottom sheet of a share of the window's height that the user resizes by
// dragging its top edge, between a least and a greatest share.
class DraggableSheet : public BottomSheet
{
    Q_OBJECT
public:
    // Shares of the available height, 0..1; the initial one is clamped into the range.
    DraggableSheet(qreal initialFraction, qreal minFraction, qreal maxFraction, QWidget *parent = nullptr);

    qreal heightFraction() const { return _fraction; }
    qreal minFraction() const { return _minFraction; }
    qreal maxFraction() const { return _maxFraction; }
    void setHeightFraction(qreal fraction);

protected:
    QRect placement(const QRect &area) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qreal _fraction;
    qreal _minFraction;
    qreal _maxFraction;
    bool _dragging = false;
};
