#include "presentation/widgets/ui_kit/app_switch.h"

#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

namespace {
constexpr qreal kTrackWidth = 34;
constexpr qreal kTrackHeight = 14;
constexpr qreal kThumbDiameter = 20;
constexpr qreal kHaloDiameter = 32;
constexpr qreal kDisabledOpacity = 0.38;
} // namespace

AppSwitch::AppSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    repaintOnThemeChange(this);
}

QSize AppSwitch::sizeHint() const
{
    return QSize(qRound(kTrackWidth + kHaloDiameter - kThumbDiameter), qRound(kHaloDiameter));
}

QPointF AppSwitch::thumbCenter() const
{
    const QPointF c = QRectF(rect()).center();
    const qreal travel = (kTrackWidth - kThumbDiameter) / 2;
    return QPointF(c.x() + (isChecked() ? travel : -travel), c.y());
}

QColor AppSwitch::thumbColor() const
{
    const AppThemeData &theme = appTheme(this);
    if (isChecked())
        return theme.components.toggleActive;
    return theme.isDark() ? theme.colorScheme.onSurfaceVariant : theme.colorScheme.surface;
}

QColor AppSwitch::trackColor() const
{
    const AppThemeData &theme = appTheme(this);
    return isChecked() ? theme.components.toggleActiveTrack : theme.colorScheme.outline;
}

bool AppSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void AppSwitch::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(kDisabledOpacity);

    const QPointF c = QRectF(rect()).center();
    const QRectF track(c.x() - kTrackWidth / 2, c.y() - kTrackHeight / 2, kTrackWidth, kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);

    const QPointF thumb = thumbCenter();
    if (isEnabled() && (underMouse() || hasFocus())) {
        const QColor halo = isChecked() ? withAlpha(theme.components.toggleActive, 0.12)
                                        : (hasFocus() ? theme.overlays.selectedOverlay : theme.overlays.hoverOverlay);
        p.setBrush(halo);
        p.drawEllipse(thumb, kHaloDiameter / 2, kHaloDiameter / 2);
    }
    p.setBrush(thumbColor());
    if (!isChecked() && !theme.isDark())
        p.setPen(QPen(theme.colorScheme.outline, 1));
    p.drawEllipse(thumb, kThumbDiameter / 2 - 0.5, kThumbDiameter / 2 - 0.5);
}
