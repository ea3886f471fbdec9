#pragma once

#include <QAbstractButton>

struct AppThemeData;

// On/off toggle painted from the theme: when on, the thumb takes the active
// colour and the track the same colour at half opacity.
class QPainter;

class AppSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Centre of the thumb for the current state, in widget coordinates.
    QPointF thumbCenter() const;
    QColor thumbColor() const;
    QColor trackColor() const;

    // The size a switch takes, and the switch painted into `box` (for lists
    // that paint their rows instead of holding a switch per row).
    enum class Halo { none, hover, focus };
    static QSize switchSize();
    static void paintSwitch(
        QPainter &painter, const QRectF &box, bool checked, bool enabled, Halo halo, const AppThemeData &theme);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
