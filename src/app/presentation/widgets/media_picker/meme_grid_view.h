#pragma once

#include "domain/entities/content_item.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <functional>

class NetworkImageCache;
class MemeGridCanvas;
class Spinner;

// The grid of a catalogue tab: cells at most 120 px wide, 1.4 times as wide
// as high, 4 px apart, a heart in each corner, and a progress cell while a
// further page loads. Only the cells on screen are painted and loaded.
class MemeGridView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kMaxCellWidth = 120;
    static constexpr int kCellGap = 4;
    static constexpr double kCellAspect = 1.4;
    static constexpr int kCellRadius = 4;
    static constexpr int kHeartSize = 16;
    static constexpr int kBrokenIconSize = 20;
    // Closer than this to the end asks for the next page.
    static constexpr int kLoadMoreDistance = 200;

    struct Actions
    {
        std::function<void(const ContentItem &)> onPick;
        std::function<void(const ContentItem &)> onHeart;
        std::function<void()> onNearEnd;
    };

    MemeGridView(NetworkImageCache *images, Actions actions, QWidget *parent = nullptr);

    void setItems(const QList<ContentItem> &items, bool loadingMore);
    const QList<ContentItem> &items() const { return _items; }
    bool showsProgressCell() const { return _loadingMore; }
    Spinner *progressCell() const { return _progress; }

    int columnCount() const;
    QSize cellSize() const;
    // In the canvas's coordinates.
    QRect cellRect(int index) const;
    QRect heartRect(int index) const;
    QWidget *canvas() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class MemeGridCanvas;
    void relayout();
    void paintCells(QPainter &painter, const QRect &exposed);
    void clickAt(const QPoint &point);
    QImage pictureFor(const ContentItem &item);

    QPointer<NetworkImageCache> _images;
    Actions _actions;
    MemeGridCanvas *_canvas = nullptr;
    QList<ContentItem> _items;
    bool _loadingMore = false;
    // Decoded pictures by address; a null image marks a failed load.
    QHash<QString, QImage> _pictures;
    QSet<QString> _requested;
    Spinner *_progress = nullptr;
};
