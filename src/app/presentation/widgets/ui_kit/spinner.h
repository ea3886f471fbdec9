#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class Timer;

// Indeterminate circular progress indicator, animated on the process clock
// while it is visible.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(QWidget *parent = nullptr);

    void setDiameter(int diameter);
    int diameter() const { return _diameter; }
    void setStrokeWidth(qreal width);
    // Arc colour; the theme's primary colour unless set.
    void setColor(const std::optional<QColor> &color);
    QColor color() const;

    bool isSpinning() const;
    QSize sizeHint() const override { return QSize(_diameter, _diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Timer *_frameTimer = nullptr;
    int _diameter = 36;
    qreal _strokeWidth = 4;
    std::optional<QColor> _color;
};
