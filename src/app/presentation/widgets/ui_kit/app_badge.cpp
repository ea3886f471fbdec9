/*
 * Draws a count as a capsule whose width follows its text, so setCount shows or hides the widget
 * and also asks for new geometry. Colour and font are read from the theme at each paint and size
 * query; a colour given to setColor takes the place of the theme's error colour. The badge starts
 * hidden, which matches the initial count of 0.
 */
#include "presentation/widgets/ui_kit/app_badge.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

namespace {
constexpr int kBadgeHeight = 18;
constexpr int kBadgePadding = 5;
} // namespace

AppBadge::AppBadge(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnThemeChange(this);
    hide();
}

QString AppBadge::countText(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

void AppBadge::setCount(int count)
{
    _count = count;
    setVisible(count >= 1);
    updateGeometry();
    update();
}

void AppBadge::setColor(const std::optional<QColor> &color)
{
    _color = color;
    update();
}

QColor AppBadge::color() const
{
    return _color.value_or(appTheme(this).colorScheme.error);
}

QSize AppBadge::sizeHint() const
{
    const QFontMetrics fm(appTheme(this).textTheme.labelSmall.font());
    // Never narrower than high, so one digit gives an 18 by 18 circle; a text 20 pixels wide gives
    // 20 + 2 * 5 = 30.
    return QSize(qMax(kBadgeHeight, fm.horizontalAdvance(text()) + 2 * kBadgePadding), kBadgeHeight);
}

void AppBadge::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    const QRectF r(rect());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(theme.textTheme.labelSmall.color.value_or(Qt::white));
    p.setFont(theme.textTheme.labelSmall.font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

#include "moc_app_badge.cpp"
