#pragma once

#include <QAbstractScrollArea>

#include <functional>

// A scrolling grid of emoji painted in one widget: square cells 2 px apart,
// as many columns as the inner width divided by the cell extent, rounded up.
// Only the rows on screen are painted. While `showEmptyText` is on, the grid
// shows the empty text centred instead.
class EmojiGridView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int kSideMargin = 8;
    static constexpr int kVerticalMargin = 4;
    static constexpr int kSpacing = 2;
    static constexpr int kEmptyTextPixelSize = 13;

    // `cellExtent`: the inner width per column (42 in the composer, 38 in the picker).
    explicit EmojiGridView(int cellExtent, QWidget *parent = nullptr);

    void setEmoji(const QStringList &emoji);
    QStringList emoji() const { return _emoji; }
    void setEmptyText(const QString &text);
    QString emptyText() const { return _emptyText; }
    void setShowEmptyText(bool show);
    bool showsEmptyText() const { return _showEmpty; }

    void setOnEmojiSelected(std::function<void(const QString &)> onSelected) { _onSelected = std::move(onSelected); }

    int columnCount() const;
    qreal cellSize() const;
    // In viewport coordinates, taking the scroll position into account.
    QRectF cellRect(int index) const;
    int indexAt(const QPoint &viewportPos) const;
    int hoveredIndex() const { return _hovered; }
    // Brings the cell into view.
    void scrollToIndex(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int innerWidth() const;
    int rowCount() const;
    int contentHeight() const;
    void updateScrollRange();
    void setHovered(int index);

    int _cellExtent;
    QStringList _emoji;
    QString _emptyText;
    bool _showEmpty = false;
    int _hovered = -1;
    int _pressed = -1;
    std::function<void(const QString &)> _onSelected;
};
