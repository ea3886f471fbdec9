/*
 * Keeps an image's edits as a list of steps and replays them over the source to produce a picture
 * at a chosen scale. push, undo and redo only change the list and its applied count; render,
 * currentSize and itemsAt all work from activeSteps, oldest step first. Step coordinates are in
 * full-size pixels of the picture as it stands at that step, so a crop changes the coordinate
 * system for what follows. Drawing and hit testing share paintShapePath and textItemRect, so a
 * change to either affects both.
 */
#include "presentation/widgets/image_editor/image_edit_document.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// These tools change the pixels already in the image, so they need the image itself and cannot be
// drawn through a painter.
bool editDocIsRegion(PaintTool tool)
{
    return tool == PaintTool::pixelate || tool == PaintTool::blur;
}

// The tools whose inside can be filled and, when filled, hit by a click.
bool editDocIsClosed(PaintTool tool)
{
    return tool == PaintTool::rectangle || tool == PaintTool::circle || tool == PaintTool::hexagon
        || tool == PaintTool::polygon;
}

QRectF editDocCorners(const PaintShape &shape)
{
    if (shape.points.size() < 2)
        return {};
    // Normalised because a drag may go in any direction: from (50, 40) to (10, 20) gives x 10, y
    // 20, width 40, height 20.
    return QRectF(shape.points.first(), shape.points.last()).normalized();
}

QRect editDocScaledRect(const QRectF &rect, qreal scale, const QRect &bounds)
{
    // Position and size are rounded separately: (10, 10, 25, 25) at scale 0.5 becomes (5, 5, 13,
    // 13).
    const QRect scaled(qRound(rect.x() * scale), qRound(rect.y() * scale), qRound(rect.width() * scale),
        qRound(rect.height() * scale));
    return scaled.intersected(bounds);
}

// One pass of a sliding-window average along rows or columns.
void editDocBoxPass(QImage &image, int radius, bool horizontal)
{
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // A copy of the original line: results are written back into the image while later averages
    // still need the old values.
    std::vector<quint32> line(static_cast<size_t>(length));
    auto at = [&](int lineIndex, int i) -> quint32 & {
        const int x = horizontal ? i : lineIndex;
        const int y = horizontal ? lineIndex : i;
        return reinterpret_cast<quint32 *>(image.scanLine(y))[x];
    };
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = at(l, i);
        // Positions beyond either end repeat the edge pixel, so each average has the full window
        // of samples.
        auto pixel = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1))]; };
        // One sum per 8-bit channel, first filled for the window centred on pixel 0.
        quint32 sums[4] = { 0, 0, 0, 0 };
        for (int i = -radius; i <= radius; ++i) {
            const quint32 p = pixel(i);
            for (int c = 0; c < 4; ++c)
                sums[c] += (p >> (8 * c)) & 0xFF;
        }
        for (int i = 0; i < length; ++i) {
            quint32 out = 0;
            // Half a window is added to round to nearest: a sum of 13 over 5 samples gives (13 +
            // 2) / 5 = 3.
            for (int c = 0; c < 4; ++c)
                out |= ((sums[c] + window / 2) / window) << (8 * c);
            at(l, i) = out;
            // Moves the window one pixel on, so the cost per pixel does not depend on the radius.
            // With radius 2 and i = 4, pixel 2 leaves and pixel 7 enters.
            const quint32 leaving = pixel(i - radius);
            const quint32 entering = pixel(i + radius + 1);
            for (int c = 0; c < 4; ++c)
                sums[c] = sums[c] - ((leaving >> (8 * c)) & 0xFF) + ((entering >> (8 * c)) & 0xFF);
        }
    }
}

QFont editDocFont(qreal pixelSize)
{
    QFont font = QGuiApplication::font();
    // QFont accepts only pixel sizes above zero, and a small scale can round down to 0.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setBold(true);
    return font;
}

} // namespace

// The outline in unscaled coordinates, without pen width or fill. No points, or a tool that draws
// nothing, gives an empty path.
QPainterPath paintShapePath(const PaintShape &shape)
{
    QPainterPath path;
    if (shape.points.isEmpty())
        return path;
    const QPointF a = shape.points.first();
    const QPointF b = shape.points.last();
    switch (shape.tool) {
    case PaintTool::brush:
        path.moveTo(a);
        for (qsizetype i = 1; i < shape.points.size(); ++i)
            path.lineTo(shape.points.at(i));
        if (shape.points.size() == 1)
            path.lineTo(a); // a dot
        break;
    case PaintTool::line:
    case PaintTool::dashedLine:
    case PaintTool::dashDotLine:
        path.moveTo(a);
        path.lineTo(b);
        break;
    case PaintTool::arrow: {
        path.moveTo(a);
        path.lineTo(b);
        // Runs from the tip back to the tail, so both head strokes start at the tip and are turned
        // 30 degrees to either side of the shaft.
        const QLineF shaft(b, a);
        // A shaft of no length has no direction to take the head from.
        if (shaft.length() > 0) {
            // Three pen widths, at least 12: width 2 gives 12, width 10 gives 30.
            const qreal head = std::max<qreal>(shape.width * 3, 12);
            QLineF left = shaft;
            left.setLength(head);
            left.setAngle(shaft.angle() + 30);
            QLineF right = shaft;
            right.setLength(head);
            right.setAngle(shaft.angle() - 30);
            // Drawn as one line through the tip, so the two strokes are joined there.
            path.moveTo(left.p2());
            path.lineTo(b);
            path.lineTo(right.p2());
        }
        break;
    }
    case PaintTool::rectangle:
    case PaintTool::pixelate:
    case PaintTool::blur:
        // The region tools are not painted from this path; it serves their hit test.
        path.addRect(editDocCorners(shape));
        break;
    case PaintTool::circle:
        path.addEllipse(editDocCorners(shape));
        break;
    case PaintTool::hexagon: {
        const QRectF box = editDocCorners(shape);
        QPolygonF hexagon;
        for (int i = 0; i < 6; ++i) {
            // Corners lie 60 degrees apart, starting at the middle of the right side. In a 100 by
            // 100 box at the origin the first two are (100, 50) and about (75, 93.3), so the shape
            // spans the full width but not the full height.
            const qreal angle = M_PI / 3 * i;
            hexagon << QPointF(box.center().x() + box.width() / 2 * std::cos(angle),
                box.center().y() + box.height() / 2 * std::sin(angle));
        }
        path.addPolygon(hexagon);
        path.closeSubpath();
        break;
    }
    case PaintTool::polygon:
        path.addPolygon(QPolygonF(shape.points));
        path.closeSubpath();
        break;
    case PaintTool::moveAndZoom:
    case PaintTool::eraser:
        break;
    }
    return path;
}

void paintShape(QPainter &painter, const PaintShape &shape)
{
    if (editDocIsRegion(shape.tool))
        return;
    QPen pen(shape.color, shape.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (shape.tool == PaintTool::dashedLine) {
        pen.setStyle(Qt::DashLine);
        // Round caps would lengthen each dash by half the pen width at both ends and eat into the
        // gaps.
        pen.setCapStyle(Qt::FlatCap);
    } else if (shape.tool == PaintTool::dashDotLine) {
        pen.setStyle(Qt::DashDotLine);
        pen.setCapStyle(Qt::FlatCap);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied, so an opacity the caller has already set on the painter still counts.
    painter.setOpacity(painter.opacity() * std::clamp<qreal>(shape.opacity, 0, 1));
    painter.setPen(pen);
    painter.setBrush(shape.fill && editDocIsClosed(shape.tool) ? QBrush(shape.color) : QBrush(Qt::NoBrush));
    painter.drawPath(paintShapePath(shape));
    painter.restore();
}

QRectF textItemRect(const TextItem &item, qreal scale)
{
    const QFontMetricsF metrics(editDocFont(item.fontSize * scale));
    // The box is so large that text does not wrap: lines break only where the text itself breaks.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), item.alignment, item.text);
    const qreal pad = item.fontSize * scale * 0.3;
    // Font size 20 at scale 1 has a pad of 6, so the box is 12 wider and 6 taller than the text.
    // paintTextItem insets by the same amounts.
    QRectF rect(0, 0, bounds.width() + 2 * pad, bounds.height() + pad);
    rect.moveCenter(item.center * scale);
    return rect;
}

void paintTextItem(QPainter &painter, const TextItem &item, qreal scale)
{
    if (item.text.isEmpty())
        return;
    const QRectF rect = textItemRect(item, scale);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QColor textColor = item.color;
    const qreal radius = item.fontSize * scale * 0.25;
    if (item.background == TextBackground::solid) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.color);
        painter.drawRoundedRect(rect, radius, radius);
        // The item's colour now fills the box, so the text switches to black on light colours and
        // white on the others.
        textColor = item.color.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
    } else if (item.background == TextBackground::translucent) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRoundedRect(rect, radius, radius);
    }
    painter.setFont(editDocFont(item.fontSize * scale));
    painter.setPen(textColor);
    const qreal pad = item.fontSize * scale * 0.3;
    // A full pad at the sides and half a pad above and below undo what textItemRect added.
    painter.drawText(rect.adjusted(pad, pad / 2, -pad, -pad / 2), item.alignment | Qt::AlignVCenter, item.text);
    painter.restore();
}

// Changes the image in place, and may change its format as well. An area outside the image or a
// radius below 1 leaves it as it was.
void blurImageArea(QImage &image, const QRect &area, int radius)
{
    const QRect region = area.intersected(image.rect());
    if (region.isEmpty() || radius < 1)
        return;
    // The box pass reads pixels as 32-bit words. Averaging premultiplied channels also keeps the
    // colour of transparent pixels from bleeding into their neighbours.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Blurred as a separate copy, so pixels outside the region do not flow into it; its own edges
    // are repeated instead.
    QImage part = image.copy(region);
    const int r = std::min(radius, std::max(part.width(), part.height()));
    // Three box blurs in a row come close to a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        editDocBoxPass(part, r, true);
        editDocBoxPass(part, r, false);
    }
    QPainter painter(&image);
    // Replaces the pixels; the default mode would blend a translucent result over the sharp
    // original.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(region.topLeft(), part);
}

void pixelateImageArea(QImage &image, const QRect &area, int block)
{
    const QRect region = area.intersected(image.rect());
    if (region.isEmpty() || block < 2)
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The grid starts at the region's corner, and blocks at the far edges are cut off: width 25
    // with block 10 gives 10, 10 and 5.
    for (int top = region.top(); top <= region.bottom(); top += block) {
        for (int left = region.left(); left <= region.right(); left += block) {
            const QRect cell = QRect(left, top, block, block).intersected(region);
            quint64 sums[4] = { 0, 0, 0, 0 };
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
                for (int x = cell.left(); x <= cell.right(); ++x)
                    for (int c = 0; c < 4; ++c)
                        sums[c] += (row[x] >> (8 * c)) & 0xFF;
            }
            // Counts the clipped cell, so the smaller edge blocks are averaged correctly too.
            const quint64 count = static_cast<quint64>(cell.width()) * static_cast<quint64>(cell.height());
            quint32 average = 0;
            for (int c = 0; c < 4; ++c)
                average |= static_cast<quint32>(sums[c] / count) << (8 * c);
            for (int y = cell.top(); y <= cell.bottom(); ++y) {
                auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
                // QRect::right() is the last column inside, hence the + 1 for the end pointer.
                std::fill(row + cell.left(), row + cell.right() + 1, average);
            }
        }
    }
}

// The crop is measured in the turned picture. A 400 by 300 picture turned once is 300 by 400, and
// a crop of (200, 0, 200, 100) then leaves 100 by 100. Flipping does not affect the size.
QSizeF sizeAfter(const CropRotate &step, const QSizeF &size)
{
    const QSizeF turned = step.quarterTurns % 2 != 0 ? size.transposed() : size;
    if (step.crop.isEmpty())
        return turned;
    return step.crop.intersected(QRectF(QPointF(0, 0), turned)).size();
}

QImage applyCropRotate(const QImage &image, const CropRotate &step, qreal scale)
{
    QImage turned = image;
    // Brings any count into 0 to 3, negative ones included: -1 becomes 3 and 5 becomes 1.
    const int turns = ((step.quarterTurns % 4) + 4) % 4;
    if (turns != 0)
        turned = image.transformed(QTransform().rotate(90.0 * turns));
    // The order of turn, flip and crop matters: the crop rectangle refers to the picture after the
    // other two.
    if (step.flipped)
        turned = turned.mirrored(true, false);
    if (step.crop.isEmpty())
        return turned;
    const QRect cut = editDocScaledRect(step.crop, scale, turned.rect());
    // A crop that rounds to nothing or lies outside the picture is ignored, and the turned picture
    // is returned whole.
    return cut.isEmpty() ? turned : turned.copy(cut);
}

ImageEditDocument::ImageEditDocument(QSize sourceSize)
    : _sourceSize(sourceSize)
{
}

int ImageEditDocument::push(EditOperation operation)
{
    // Drops the undone steps, so a new edit ends the chance to redo them.
    _state.steps.resize(_state.applied);
    // The counter is not wound back for dropped steps, so a new step does not take over one of
    // their ids.
    const int id = _state.nextId++;
    _state.steps.append(EditStep { id, std::move(operation) });
    ++_state.applied;
    if (_state.applied > kHistoryLimit) {
        // Still replayed, no longer undoable.
        _state.fixed.append(_state.steps.takeFirst());
        // The count covers only the steps list, which has just lost its first entry.
        --_state.applied;
    }
    return id;
}

bool ImageEditDocument::undo()
{
    if (!canUndo())
        return false;
    // The step stays in the list for redo; only the boundary between applied and undone steps
    // moves.
    --_state.applied;
    return true;
}

bool ImageEditDocument::redo()
{
    if (!canRedo())
        return false;
    ++_state.applied;
    return true;
}

QList<EditStep> ImageEditDocument::activeSteps() const
{
    // Fixed steps are older than those that can be undone, so they come first; replay depends on
    // this order.
    return _state.fixed + _state.steps.mid(0, _state.applied);
}

QSizeF ImageEditDocument::currentSize() const
{
    // Only crop steps change the size, and each starts from the size the previous one left.
    QSizeF size = _sourceSize;
    for (const EditStep &step : activeSteps())
        if (const auto *crop = std::get_if<CropRotate>(&step.operation))
            size = sizeAfter(*crop, size);
    return size;
}

// Returns the ids of the shapes and texts under the point, topmost first. Erased items are left
// out, and so is what lies before the last crop.
QList<int> ImageEditDocument::itemsAt(const QPointF &point, qreal tolerance) const
{
    const QList<EditStep> steps = activeSteps();
    QSet<int> erased;
    qsizetype from = 0;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (const auto *erase = std::get_if<EraseItems>(&steps.at(i).operation))
            for (int id : erase->ids)
                erased.insert(id);
        // Items from before a crop use the older coordinate system, so the search starts after the
        // last one.
        if (std::holds_alternative<CropRotate>(steps.at(i).operation))
            from = i + 1;
    }
    QList<int> hits;
    // Backwards, because later steps are painted over earlier ones.
    for (qsizetype i = steps.size() - 1; i >= from; --i) {
        const EditStep &step = steps.at(i);
        if (erased.contains(step.id))
            continue;
        if (const auto *shape = std::get_if<PaintShape>(&step.operation)) {
            const QPainterPath path = paintShapePath(*shape);
            bool hit = false;
            // A region tool or a filled shape is hit anywhere inside, other shapes only near their
            // outline.
            if (editDocIsRegion(shape->tool) || (shape->fill && editDocIsClosed(shape->tool))) {
                hit = path.contains(point);
            }
            if (!hit) {
                QPainterPathStroker stroker;
                // The tolerance counts on both sides of the line: width 4 with tolerance 3 is hit
                // up to 5 away from its centre. The stroke is solid, so the gaps of a dashed line
                // count too.
                stroker.setWidth(shape->width + 2 * tolerance);
                hit = stroker.createStroke(path).contains(point);
            }
            if (hit)
                hits << step.id;
        } else if (const auto *text = std::get_if<TextItem>(&step.operation)) {
            if (textItemRect(*text).adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(point))
                hits << step.id;
        }
    }
    return hits;
}

QImage ImageEditDocument::render(const QImage &source, qreal scale) const
{
    if (source.isNull())
        return {};
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A source already shrunk to `scale` (the preview's) is used as it is.
    const QSize full = _sourceSize.isValid() ? _sourceSize : source.size();
    // At least one pixel each way, so a tiny scale does not give an empty image.
    const QSize target(std::max(1, qRound(full.width() * scale)), std::max(1, qRound(full.height() * scale)));
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QList<EditStep> steps = activeSteps();
    // Gathered before painting, because an erase step comes later than the items it names. Those
    // are skipped altogether, so they leave no trace in a later blur, and undoing the erase brings
    // them back.
    QSet<int> erased;
    for (const EditStep &step : steps)
        if (const auto *erase = std::get_if<EraseItems>(&step.operation))
            for (int id : erase->ids)
                erased.insert(id);
    for (const EditStep &step : steps)
        if (!erased.contains(step.id))
            applyStep(image, step.operation, scale);
    return image;
}

void ImageEditDocument::applyStep(QImage &image, const EditOperation &operation, qreal scale)
{
    if (const auto *shape = std::get_if<PaintShape>(&operation)) {
        if (shape->tool == PaintTool::pixelate) {
            const QRect area = editDocScaledRect(editDocCorners(*shape), scale, image.rect());
            // The block is three pen widths at the output scale, at least 2: width 4 at scale 0.5
            // gives 6.
            pixelateImageArea(image, area, std::max(2, qRound(shape->width * 3 * scale)));
        } else if (shape->tool == PaintTool::blur) {
            const QRect area = editDocScaledRect(editDocCorners(*shape), scale, image.rect());
            blurImageArea(image, area, std::max(1, qRound(shape->width * 2 * scale)));
        } else {
            QPainter painter(&image);
            // Scales the pen width together with the points.
            painter.scale(scale, scale);
            paintShape(painter, *shape);
        }
    } else if (const auto *text = std::get_if<TextItem>(&operation)) {
        QPainter painter(&image);
        // The painter stays unscaled here, because paintTextItem applies the scale to the font and
        // the box itself.
        paintTextItem(painter, *text, scale);
    } else if (const auto *crop = std::get_if<CropRotate>(&operation)) {
        image = applyCropRotate(image, *crop, scale);
    } else if (const auto *blur = std::get_if<WholeBlur>(&operation)) {
        // No minimum here: a radius that rounds to 0 leaves the image unblurred.
        blurImageArea(image, image.rect(), qRound(blur->radius * scale));
    }
}

qreal ImageEditDocument::outputScale(const QSize &limit) const
{
    const QSizeF size = currentSize();
    // Avoids dividing by zero below.
    if (size.isEmpty())
        return 1;
    return std::min({ 1.0, limit.width() / size.width(), limit.height() / size.height() });
}
