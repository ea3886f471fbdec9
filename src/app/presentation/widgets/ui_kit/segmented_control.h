#pragma once

#include <QStringList>
#include <QWidget>

// A row of mutually exclusive segments; exactly one is selected while there are any.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList &segments = {}, QWidget *parent = nullptr);

    void setSegments(const QStringList &segments);
    QStringList segments() const { return _segments; }

    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Area of segment `index` in widget coordinates.
    QRect segmentRect(int index) const;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int indexAt(const QPoint &pos) const;

    QStringList _segments;
    int _current = -1;
    int _hovered = -1;
};
