#pragma once

#include <QAbstractButton>

// On/off toggle painted from the theme: when on, the thumb takes the active
// colour and the track the same colour at half opacity.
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

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
