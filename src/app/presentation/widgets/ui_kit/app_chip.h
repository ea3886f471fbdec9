#pragma once

#include <QAbstractButton>

// Small rounded label that can be pressed, or toggled when checkable.
class AppChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AppChip(const QString &text = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QColor backgroundColor() const;
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
