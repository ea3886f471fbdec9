/*
 * A wrapping layout whose height depends on its width: Qt asks heightForWidth() for a measurement
 * and setGeometry() to place the items, and both go through arrange().
 */
#pragma once

#include <QLayout>
#include <QList>

// Lays its items left to right and wraps onto further lines.
class ChipFlowLayout : public QLayout
{
public:
    explicit ChipFlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~ChipFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    // value() gives null past the end, which is how a walk over a Qt layout knows to stop.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    // Returns the height used; moves the items only when `apply` is set.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};
