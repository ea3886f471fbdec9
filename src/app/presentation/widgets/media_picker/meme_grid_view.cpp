/*
 * Lays out catalogue items as a grid on one canvas widget inside a scroll area, with no widget per
 * item. The canvas hands its paint events and clicks back to the grid, and both find cells by the
 * same index arithmetic, so what is drawn and what is hit agree. A new list or a new viewport size
 * goes through relayout, which sets the canvas height and thus the scroll range. Painting a cell
 * is also what requests its picture; the answer is stored by address and triggers a repaint.
 */
#include "presentation/widgets/media_picker/meme_grid_view.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>

namespace {

// Traces the heart in fractions of the box, from the bottom tip up the left lobe to the notch and
// back down the right lobe. The right half mirrors the left around 0.5, so a change to one side
// needs its counterpart: 0.28 goes with 0.72.
QPainterPath memeGridHeartPath(const QRectF &box)
{
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    QPainterPath path;
    path.moveTo(o + QPointF(w * 0.5, h * 0.9));
    path.cubicTo(o + QPointF(w * 0.05, h * 0.6), o + QPointF(w * 0.0, h * 0.25), o + QPointF(w * 0.28, h * 0.12));
    path.cubicTo(o + QPointF(w * 0.42, h * 0.06), o + QPointF(w * 0.5, h * 0.2), o + QPointF(w * 0.5, h * 0.28));
    path.cubicTo(o + QPointF(w * 0.5, h * 0.2), o + QPointF(w * 0.58, h * 0.06), o + QPointF(w * 0.72, h * 0.12));
    path.cubicTo(o + QPointF(w * 1.0, h * 0.25), o + QPointF(w * 0.95, h * 0.6), o + QPointF(w * 0.5, h * 0.9));
    return path;
}

} // namespace

// Holds no state but the grid pointer. As the scroll area's widget it is owned by the grid, so the
// pointer lasts as long as the canvas does.
class MemeGridCanvas : public QWidget
{
public:
    explicit MemeGridCanvas(MemeGridView *grid)
        : QWidget(nullptr)
        , _grid(grid)
    {
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        _grid->paintCells(painter, event->rect());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            _grid->clickAt(event->position().toPoint());
    }

private:
    MemeGridView *_grid;
};

MemeGridView::MemeGridView(NetworkImageCache *images, Actions actions, QWidget *parent)
    : QScrollArea(parent)
    , _images(images)
    , _actions(std::move(actions))
{
    setObjectName(QStringLiteral("memeGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas size is set by relayout alone; with a resizable widget the scroll area would
    // override it.
    setWidgetResizable(false);
    _canvas = new MemeGridCanvas(this);
    setWidget(_canvas);
    _progress = new Spinner(_canvas);
    _progress->setDiameter(24);
    _progress->setStrokeWidth(3);
    _progress->hide();
    viewport()->setAutoFillBackground(false);
    _canvas->setAutoFillBackground(false);
    // Runs at every scroll step within the last 200 px, so onNearEnd can come many times in a row,
    // and its receiver has to cope with repeats.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= verticalScrollBar()->maximum() - kLoadMoreDistance && _actions.onNearEnd)
            _actions.onNearEnd();
    });
}

QWidget *MemeGridView::canvas() const
{
    return _canvas;
}

// Pictures are kept by address, not by index, so items that stay or move in the new list are not
// requested again.
void MemeGridView::setItems(const QList<ContentItem> &items, bool loadingMore)
{
    _items = items;
    _loadingMore = loadingMore;
    relayout();
    _canvas->update();
}

int MemeGridView::columnCount() const
{
    const int width = qMax(1, viewport()->width());
    // One gap is added to the width because n columns have only n - 1 gaps. Rounding up keeps
    // cells at or under the maximum: 360 px gives 364 / 124 = 2.94, so 3 columns.
    return qMax(1, static_cast<int>(std::ceil(double(width + kCellGap) / double(kMaxCellWidth + kCellGap))));
}

// Takes the gaps off first and shares out the rest: 360 px with 3 columns gives (360 - 8) / 3 =
// 117 wide and 117 / 1.4 = 83 high. Pixels lost to rounding stay empty at the right. The lower
// bound of 1 keeps the size valid in a viewport that has no width yet.
QSize MemeGridView::cellSize() const
{
    const int columns = columnCount();
    const int width = qMax(1, (viewport()->width() - kCellGap * (columns - 1)) / columns);
    return QSize(width, qMax(1, static_cast<int>(width / kCellAspect)));
}

// With 3 columns of 117 x 83, index 4 is row 1, column 1, at (121, 87). The index may be one past
// the last item, which is where relayout puts the progress cell.
QRect MemeGridView::cellRect(int index) const
{
    const int columns = columnCount();
    const QSize size = cellSize();
    const int row = index / columns;
    const int column = index % columns;
    return QRect(QPoint(column * (size.width() + kCellGap), row * (size.height() + kCellGap)), size);
}

// The square is 4 px larger than the drawn heart, to give the click some room. In a cell 117 px
// wide, right() is 116, so it spans 97 to 116 and ends flush with the cell's edge.
QRect MemeGridView::heartRect(int index) const
{
    const QRect cell = cellRect(index);
    return QRect(cell.right() - kHeartSize - 3, cell.bottom() - kHeartSize - 3, kHeartSize + 4, kHeartSize + 4);
}

void MemeGridView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void MemeGridView::relayout()
{
    const int count = static_cast<int>(_items.size()) + (_loadingMore ? 1 : 0);
    const int columns = columnCount();
    // Rounds up to whole rows: 7 items and the progress cell in 3 columns make (8 + 2) / 3 = 3
    // rows.
    const int rows = (count + columns - 1) / columns;
    const int height = rows == 0 ? 0 : rows * cellSize().height() + (rows - 1) * kCellGap;
    _canvas->resize(viewport()->width(), height);
    if (_loadingMore) {
        const QRect cell = cellRect(static_cast<int>(_items.size()));
        _progress->move(cell.center() - QPoint(_progress->diameter() / 2, _progress->diameter() / 2));
    }
    _progress->setVisible(_loadingMore);
}

// Returns a null image both while loading and after a failure; the caller tells them apart by
// whether _pictures has the address. An address is requested once in the life of the view, at the
// cell size of that moment, so later resizes scale the same picture and a failed one is not
// retried.
QImage MemeGridView::pictureFor(const ContentItem &item)
{
    const QString address = item.gridPictureUrl();
    const auto known = _pictures.constFind(address);
    if (known != _pictures.constEnd())
        return *known;
    if (_requested.contains(address))
        return {};
    // Marked before the request, so that repaints during the wait don't ask again.
    _requested.insert(address);
    const QSize pixels = cellSize() * devicePixelRatioF();
    const bool loading = _images && _images->request(QUrl(address), pixels, this, [this, address](const QImage &image) {
        // A null image marks the failure: the broken-picture icon shows.
        _pictures.insert(address, image.isNull() ? QImage() : image);
        _canvas->update();
    });
    // No cache, or a refused request, counts as a failed load at once.
    if (!loading)
        _pictures.insert(address, QImage());
    return {};
}

void MemeGridView::paintCells(QPainter &painter, const QRect &exposed)
{
    const AppThemeData &theme = appTheme(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor cellBackground = theme.appColors.surfaceMuted;
    for (int i = 0; i < _items.size(); ++i) {
        const QRect cell = cellRect(i);
        if (!cell.intersects(exposed))
            continue;
        const ContentItem &item = _items.at(i);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(cell), kCellRadius, kCellRadius);
        painter.save();
        painter.setClipPath(clip);
        painter.fillRect(cell, cellBackground);
        // Must come before the check for failure, since this call can itself record one.
        const QImage picture = pictureFor(item);
        const bool failed = _pictures.contains(item.gridPictureUrl()) && picture.isNull();
        // A 200 x 200 picture in a 117 x 83 cell becomes 117 x 117 and loses about 17 px at the
        // top and at the bottom.
        if (!picture.isNull()) {
            // Cover: scaled to fill the cell, the overflow cut evenly.
            const QSizeF scaled = QSizeF(picture.size()).scaled(QSizeF(cell.size()), Qt::KeepAspectRatioByExpanding);
            const QRectF target(QPointF(cell.center()) - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
            painter.drawImage(target, picture);
        } else if (failed) {
            const QPixmap broken = appIconPixmap(
                QStringLiteral("broken_image"), kBrokenIconSize, theme.appColors.textSecondary, devicePixelRatioF());
            painter.drawPixmap(cell.center() - QPoint(kBrokenIconSize / 2, kBrokenIconSize / 2), broken);
        }
        // Ends the rounded clip before the heart is drawn.
        painter.restore();
        const QRectF heart = QRectF(heartRect(i)).adjusted(2, 2, -2, -2);
        const QPainterPath path = memeGridHeartPath(heart);
        if (item.isFavorite()) {
            painter.fillPath(path, theme.colorScheme.error);
        } else {
            QColor outline(Qt::white);
            outline.setAlphaF(0.7);
            painter.strokePath(path, QPen(outline, 1.5));
        }
    }
}

// Clicks in a gap or on the progress cell match no item and do nothing. The heart is tested first,
// and a click on it never picks the item, even without an onHeart callback.
void MemeGridView::clickAt(const QPoint &point)
{
    for (int i = 0; i < _items.size(); ++i) {
        if (!cellRect(i).contains(point))
            continue;
        // Copied: the callback may replace the list.
        const ContentItem item = _items.at(i);
        if (heartRect(i).contains(point)) {
            if (_actions.onHeart)
                _actions.onHeart(item);
        } else if (_actions.onPick) {
            _actions.onPick(item);
        }
        return;
    }
}

#include "moc_meme_grid_view.cpp"
