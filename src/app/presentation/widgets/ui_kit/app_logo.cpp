/*
 * Renders the SVG logo into a fixed square at each paint.
 */
#include "presentation/widgets/ui_kit/app_logo.h"

#include "theme/theme_assets.h"

#include <QPainter>
#include <QSvgRenderer>

AppLogo::AppLogo(int size, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Quorvelin"));
}

void AppLogo::paintEvent(QPaintEvent *)
{
    // Parsed once, at the first paint, then shared by all logos.
    static QSvgRenderer renderer(ThemeAssets::logo);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(rect()));
}

#include "moc_app_logo.cpp"
