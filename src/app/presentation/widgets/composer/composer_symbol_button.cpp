/*
 * Paints an icon button by hand and turns a left press and release within its bounds into one
 * callback. The symbol's colour is worked out at paint time from the active and enabled flags, so
 * a state change needs just a repaint. Tooltip placement is a free function, which other widgets
 * call from their own event().
 */
#include "presentation/widgets/composer/composer_symbol_button.h"

#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr double kComposerSymbolDisabledOpacity = 0.38;
constexpr int kComposerTooltipGap = 4;
} // namespace

bool showComposerTooltipAbove(QWidget *widget, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    if (widget->toolTip().isEmpty()) {
        // With no text to show, a tip left over from another widget is taken down.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QFontMetrics metrics(QToolTip::font());
    // For a 24 px wide button and a 100 by 16 px text, the tip starts at x = 12 - 50 = -38 and y =
    // -16 - 12 = -28.
    const QSize textSize = metrics.size(0, widget->toolTip());
    // The tip's frame adds a few pixels around the text.
    const QPoint above = widget->mapToGlobal(
        QPoint(widget->width() / 2 - textSize.width() / 2, -textSize.height() - 3 * kComposerTooltipGap));
    QToolTip::showText(above, widget->toolTip(), widget);
    return true;
}

ComposerSymbolButton::ComposerSymbolButton(const QString &symbol, int symbolSize, int hitSize, const QString &tooltip,
    std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , _symbol(symbol)
    , _symbolSize(symbolSize)
    , _hitSize(hitSize)
    , _onTap(std::move(onTap))
{
    setFixedSize(hitSize, hitSize);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltip);
    repaintOnThemeChange(this);
}

void ComposerSymbolButton::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    update();
}

QColor ComposerSymbolButton::symbolColor() const
{
    const QColor base = _active ? QColor::fromRgba(kActiveColor) : appColors(this).textSecondary;
    return isEnabled() ? base : withAlpha(base, kComposerSymbolDisabledOpacity);
}

bool ComposerSymbolButton::event(QEvent *event)
{
    // This does not return: QWidget::event() must still see the change, as it repaints the symbol
    // in its faded colour.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (showComposerTooltipAbove(this, event))
        return true;
    return QWidget::event(event);
}

void ComposerSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap pixmap = appIconPixmap(_symbol, _symbolSize, symbolColor(), devicePixelRatioF());
    p.drawPixmap(QPoint((width() - _symbolSize) / 2, (height() - _symbolSize) / 2), pixmap);
}

void ComposerSymbolButton::mousePressEvent(QMouseEvent *event)
{
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ComposerSymbolButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging out before letting go cancels the tap.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // The callback comes last, so an event loop it may start finds the press already cleared.
    if (tapped && _onTap)
        _onTap();
}

#include "moc_composer_symbol_button.cpp"
