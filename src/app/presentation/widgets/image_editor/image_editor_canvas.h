#pragma once

#include "presentation/widgets/image_editor/image_edit_document.h"

#include <QWidget>

#include <optional>

// The picture being edited, fitted into the view, and the pointer input of the
// current tool. Positions it reports are in the full-resolution image's pixels;
// widths are converted from what the user sees on screen.
class ImageEditorCanvas : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { view, paint, text, crop };

    struct PaintStyle
    {
        QColor color = Qt::white;
        qreal screenWidth = 6;
        bool fill = false;
        qreal opacity = 1;
    };

    explicit ImageEditorCanvas(QWidget *parent = nullptr);

    // `preview` shows an image of `fullSize` full-resolution pixels.
    void setStage(const QImage &preview, const QSizeF &fullSize);
    const QImage &preview() const { return _preview; }
    QSizeF fullSize() const { return _fullSize; }

    void setMode(Mode mode);
    Mode mode() const { return _mode; }
    void setTool(PaintTool tool);
    PaintTool tool() const { return _tool; }
    void setPaintStyle(const PaintStyle &style) { _style = style; }
    const PaintStyle &paintStyle() const { return _style; }

    // The text being composed, drawn over the picture.
    void setPendingText(const std::optional<TextItem> &item);
    // The crop frame (full-resolution pixels of the stage) and its ratio.
    void setCrop(const QRectF &crop, std::optional<qreal> ratio);
    QRectF crop() const { return _crop; }

    // Full-resolution pixels per screen pixel at the current fit and zoom.
    qreal imagePixelsPerScreenPixel() const;
    qreal zoom() const { return _zoom; }
    void resetView();
    QPointF toImage(const QPointF &widgetPoint) const;
    QPointF toWidget(const QPointF &imagePoint) const;

signals:
    void shapeDrawn(const PaintShape &shape);
    void eraseRequested(const QPointF &point, qreal tolerance);
    void textPlaced(const QPointF &point);
    void cropChanged(const QRectF &crop);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    enum class CropDrag { none, move, topLeft, topRight, bottomLeft, bottomRight };

    qreal fitScale() const;
    QRectF imageRect() const;
    void paintCrop(QPainter &painter);
    PaintShape shapeWithStyle() const;
    void finishPolygon();
    CropDrag cropHandleAt(const QPointF &widgetPoint) const;
    void dragCrop(const QPointF &imagePoint);

    QImage _preview;
    QSizeF _fullSize;
    Mode _mode = Mode::view;
    PaintTool _tool = PaintTool::brush;
    PaintStyle _style;
    qreal _zoom = 1;
    QPointF _pan;

    bool _pressed = false;
    QPointF _pressWidget;
    QPointF _panAtPress;
    std::optional<PaintShape> _drawing;
    QPointF _hover;
    std::optional<TextItem> _pendingText;

    QRectF _crop;
    std::optional<qreal> _ratio;
    CropDrag _cropDrag = CropDrag::none;
    QRectF _cropAtPress;
    QPointF _pressImage;
};
