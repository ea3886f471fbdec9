#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons of the theme assets, tinted to one colour. `name` is a file under the
// theme's icons folder without its extension ("refresh", "error", ...).
QPixmap appIconPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
QIcon appIcon(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// Renders an SVG file (logo, icons) untinted at `size` logical pixels.
QPixmap svgPixmap(const QString &path, const QSize &size, qreal devicePixelRatio = 1.0);
