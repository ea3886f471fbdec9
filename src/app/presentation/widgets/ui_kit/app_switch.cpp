/*
 * Paints a toggle as a track, a thumb and an optional halo, all placed from the centre of a box.
 * The drawing sits in the static paintSwitch, which takes its whole state as arguments, so the
 * widget and painted list rows look the same. The thumb and colour getters use the same helpers as
 * the painting and so agree with it.
 */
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

QSize AppSwitch::switchSize()
{
    // Leaves room for the halo beyond the track ends: 34 + 32 - 20 = 46 wide and 32 high.
    return QSize(qRound(kTrackWidth + kHaloDiameter - kThumbDiameter), qRound(kHaloDiameter));
}

QSize AppSwitch::sizeHint() const
{
    return switchSize();
}

namespace {
QPointF thumbCentreIn(const QRectF &box, bool checked)
{
    const QPointF c = box.center();
    // The thumb moves (34 - 20) / 2 = 7 either way; in a 46 wide box its centre is at x 16 when
    // off and 30 when on.
    const qreal travel = (kTrackWidth - kThumbDiameter) / 2;
    return QPointF(c.x() + (checked ? travel : -travel), c.y());
}

QColor thumbColorFor(bool checked, const AppThemeData &theme)
{
    if (checked)
        return theme.components.toggleActive;
    return theme.isDark() ? theme.colorScheme.onSurfaceVariant : theme.colorScheme.surface;
}

QColor trackColorFor(bool checked, const AppThemeData &theme)
{
    return checked ? theme.components.toggleActiveTrack : theme.colorScheme.outline;
}
} // namespace

QPointF AppSwitch::thumbCenter() const
{
    return thumbCentreIn(QRectF(rect()), isChecked());
}

QColor AppSwitch::thumbColor() const
{
    return thumbColorFor(isChecked(), appTheme(this));
}

QColor AppSwitch::trackColor() const
{
    return trackColorFor(isChecked(), appTheme(this));
}

bool AppSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void AppSwitch::paintSwitch(
    QPainter &p, const QRectF &box, bool checked, bool enabled, Halo halo, const AppThemeData &theme)
{
    // The painter may belong to a caller with more to draw, so its state is put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied, not set, so a caller's own opacity still counts: 0.5 becomes 0.19.
    if (!enabled)
        p.setOpacity(p.opacity() * kDisabledOpacity);
    const QPointF c = box.center();
    const QRectF track(c.x() - kTrackWidth / 2, c.y() - kTrackHeight / 2, kTrackWidth, kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColorFor(checked, theme));
    p.drawRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);

    const QPointF thumb = thumbCentreIn(box, checked);
    if (enabled && halo != Halo::none) {
        const QColor ring = checked
            ? withAlpha(theme.components.toggleActive, 0.12)
            : (halo == Halo::focus ? theme.overlays.selectedOverlay : theme.overlays.hoverOverlay);
        p.setBrush(ring);
        p.drawEllipse(thumb, kHaloDiameter / 2, kHaloDiameter / 2);
    }
    p.setBrush(thumbColorFor(checked, theme));
    // The pen is still off from the track; the unchecked thumb of a light theme gets an outline in
    // its place.
    if (!checked && !theme.isDark())
        p.setPen(QPen(theme.colorScheme.outline, 1));
    // A radius of 9.5 plus half of the one-pixel outline makes the full diameter of 20.
    p.drawEllipse(thumb, kThumbDiameter / 2 - 0.5, kThumbDiameter / 2 - 0.5);
    p.restore();
}

void AppSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Focus takes precedence when the pointer is also over the switch.
    const Halo halo = hasFocus() ? Halo::focus : (underMouse() ? Halo::hover : Halo::none);
    paintSwitch(p, QRectF(rect()), isChecked(), isEnabled(), halo, appTheme(this));
}

#include "moc_app_switch.cpp"
