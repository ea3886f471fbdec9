/*
 * Renders SVG files into pixmaps sized for the screen's pixel ratio, and tints icons by
 * recolouring the finished drawing. A file the renderer cannot load leaves the pixmap transparent.
 */
#include "presentation/widgets/ui_kit/app_icon.h"

#include "theme/theme_assets.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap svgPixmap(const QString &path, const QSize &size, qreal devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    }
    // Set after drawing, so the render above works in device pixels: size 24 at ratio 1.5 fills 36
    // by 36.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap appIconPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap = svgPixmap(ThemeAssets::icon(name), QSize(size, size), devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn keeps the drawing's alpha and replaces its colours, so soft edges survive.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixmap.size()) / devicePixelRatio), color);
    return pixmap;
}

QIcon appIcon(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    return QIcon(appIconPixmap(name, size, color, devicePixelRatio));
}
