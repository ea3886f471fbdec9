#pragma once

#include <QLabel>

// One-line label that cuts its text with an ellipsis when it does not fit.
// text() keeps the full text; displayedText() is what is drawn.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QString displayedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
