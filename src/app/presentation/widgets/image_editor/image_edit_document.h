#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <variant>

class QPainter;

// The drawing tools of the editor's paint screen, in the order they are offered.
enum class PaintTool {
    moveAndZoom,
    brush,
    arrow,
    line,
    rectangle,
    circle,
    dashedLine,
    dashDotLine,
    hexagon,
    polygon,
    pixelate,
    blur,
    eraser,
};

// Every geometric value below is in pixels of the full-resolution image as it
// stood when the edit was made (after the crops and turns before it), so one
// list of edits renders at any scale: the preview and the output replay it.

// A drawn item: a freehand path, a shape from its two corner points, a polygon
// from its vertices, or a region (pixelate, blur) from two corners.
struct PaintShape
{
    PaintTool tool = PaintTool::brush;
    QList<QPointF> points;
    QColor color = Qt::white;
    qreal width = 4;
    bool fill = false;
    qreal opacity = 1; // 0..1
};

enum class TextBackground { none, solid, translucent };

struct TextItem
{
    QString text;
    QPointF center;
    QColor color = Qt::white;
    qreal fontSize = 32;
    Qt::AlignmentFlag alignment = Qt::AlignHCenter;
    TextBackground background = TextBackground::none;
};

// Quarter turns clockwise, then a horizontal mirror, then the crop (in the
// turned image's pixels).
struct CropRotate
{
    int quarterTurns = 0;
    bool flipped = false;
    QRectF crop;
};

struct WholeBlur
{
    qreal radius = 0;
};

// Hides earlier drawn items (by step id) that the eraser touched.
struct EraseItems
{
    QList<int> ids;
};

using EditOperation = std::variant<PaintShape, TextItem, CropRotate, WholeBlur, EraseItems>;

struct EditStep
{
    int id = 0;
    EditOperation operation;
};

// The path a drawn item covers, in its own pixels (for hit tests and painting).
QPainterPath paintShapePath(const PaintShape &shape);
// Draws a non-region item with `painter` in full-resolution pixels.
void paintShape(QPainter &painter, const PaintShape &shape);
QRectF textItemRect(const TextItem &item, qreal scale = 1);
void paintTextItem(QPainter &painter, const TextItem &item, qreal scale);
// Box blur (three passes) over `area` of an ARGB32 premultiplied image.
void blurImageArea(QImage &image, const QRect &area, int radius);
void pixelateImageArea(QImage &image, const QRect &area, int block);
// The size a crop-and-turn leaves of an image of `size`.
QSizeF sizeAfter(const CropRotate &step, const QSizeF &size);
QImage applyCropRotate(const QImage &image, const CropRotate &step, qreal scale);

// The edits of one session: a list replayed over the source image, with undo
// and redo. Steps older than the history limit are kept (they are still
// replayed) but can no longer be undone.
class ImageEditDocument
{
public:
    static constexpr int kHistoryLimit = 1000;

    // Everything a sub-screen's "back" needs to return to.
    struct Snapshot
    {
        QList<EditStep> fixed;
        QList<EditStep> steps;
        int applied = 0;
        int nextId = 1;
    };

    explicit ImageEditDocument(QSize sourceSize = {});

    QSize sourceSize() const { return _sourceSize; }
    int push(EditOperation operation);
    bool undo();
    bool redo();
    bool canUndo() const { return _state.applied > 0; }
    bool canRedo() const { return _state.applied < _state.steps.size(); }
    bool hasChanges() const { return !_state.fixed.isEmpty() || _state.applied > 0; }
    int undoDepth() const { return _state.applied; }

    Snapshot snapshot() const { return _state; }
    void restore(Snapshot snapshot) { _state = std::move(snapshot); }

    // The steps in force, oldest first.
    QList<EditStep> activeSteps() const;
    // The full-resolution size of the image after every step in force.
    QSizeF currentSize() const;
    // Drawn items since the last crop or turn (the ones the eraser can reach)
    // under `point`, newest first.
    QList<int> itemsAt(const QPointF &point, qreal tolerance) const;

    // Replays the steps in force over `source` (the full-resolution image, or
    // one already shrunk to `scale`), drawn at `scale`.
    QImage render(const QImage &source, qreal scale) const;
    // Applies one more step to an image that already shows the steps before it.
    static void applyStep(QImage &image, const EditOperation &operation, qreal scale);
    // The scale at which the result fits in `limit` (never above 1).
    qreal outputScale(const QSize &limit) const;

private:
    QSize _sourceSize;
    Snapshot _state;
};
