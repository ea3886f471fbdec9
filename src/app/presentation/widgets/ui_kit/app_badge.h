#pragma once

#include <QWidget>

#include <optional>

// A count pill: white bold number on a coloured capsule; hidden below 1.
class AppBadge : public QWidget
{
    Q_OBJECT
public:
    explicit AppBadge(QWidget *parent = nullptr);

    // The number up to 99, "99+" from 100.
    static QString countText(int count);

    void setCount(int count);
    int count() const { return _count; }
    QString text() const { return countText(_count); }

    // Capsule colour; the theme's error colour unless set.
    void setColor(const std::optional<QColor> &color);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _count = 0;
    std::optional<QColor> _color;
};
