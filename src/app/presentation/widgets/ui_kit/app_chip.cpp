/*
 * Paints a button as a bordered, rounded label whose colours depend on whether it is checked. Size
 * and painting both take the labelMedium font from the current theme and must keep using the same
 * one, or the text no longer fits its padding. Clicks and toggling come from QAbstractButton.
 */
#include "presentation/widgets/ui_kit/app_chip.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

namespace {
constexpr int kChipHeight = 30;
constexpr int kHorizontalPadding = 12;
} // namespace

AppChip::AppChip(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Makes Qt repaint when the pointer enters or leaves, which the hover overlay relies on.
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
}

QSize AppChip::sizeHint() const
{
    const QFont font = appTheme(this).textTheme.labelMedium.font();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    return QSize(textWidth + 2 * kHorizontalPadding, kChipHeight);
}

QColor AppChip::backgroundColor() const
{
    const AppThemeData &theme = appTheme(this);
    return isChecked() ? theme.appColors.accentBackground : theme.appColors.surfaceMuted;
}

QColor AppChip::foregroundColor() const
{
    const AppThemeData &theme = appTheme(this);
    return isChecked() ? theme.colorScheme.primary : theme.colorScheme.onSurface;
}

void AppChip::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    // Half a pixel inwards keeps the one-pixel border whole: on a chip 60 wide it runs from 0.5 to
    // 59.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = theme.components.cornerRadius;
    const QColor border = isChecked() ? theme.colorScheme.primary : theme.colorScheme.outlineVariant;
    p.setPen(QPen(border, 1));
    p.setBrush(backgroundColor());
    p.drawRoundedRect(r, radius, radius);
    // The overlay goes over the fill but under the text, so the label keeps its colour. Pressed
    // wins over hovered.
    if (isEnabled() && (underMouse() || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme.overlays.selectedOverlay : theme.overlays.hoverOverlay);
        p.drawRoundedRect(r, radius, radius);
    }
    p.setPen(foregroundColor());
    p.setFont(theme.textTheme.labelMedium.font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

#include "moc_app_chip.cpp"
