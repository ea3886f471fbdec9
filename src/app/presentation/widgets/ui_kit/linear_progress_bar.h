#pragma once

#include <QWidget>

// A thin determinate progress bar: the theme's primary colour over the
// control track, filled to value() (0 to 1).
class LinearProgressBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 4;

    explicit LinearProgressBar(QWidget *parent = nullptr);

    void setValue(qreal value);
    qreal value() const { return _value; }

    QColor trackColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override { return QSize(120, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal _value = 0;
};
