/*
 * Draws and handles the composer's round send button. setState stores whether a message is being
 * edited or sent, and painting derives the symbol from these fields and the colours from the
 * enabled state. While sending, the symbol is empty and a child spinner takes its place on the
 * circle. A left press and release inside the button run _onTap.
 */
#include "presentation/widgets/composer/composer_send_button.h"

#include "presentation/widgets/composer/composer_symbol_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kSendSpinnerDiameter = 16;
constexpr qreal kSendSpinnerStroke = 2;
constexpr double kSendDisabledFillOpacity = 0.12;
} // namespace

ComposerSendButton::ComposerSendButton(QWidget *parent)
    : QWidget(parent)
    , _spinner(new Spinner(this))
{
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::PointingHandCursor);
    _spinner->setDiameter(kSendSpinnerDiameter);
    _spinner->setStrokeWidth(kSendSpinnerStroke);
    // Placed once, as the button's size is fixed.
    _spinner->move((kDiameter - kSendSpinnerDiameter) / 2, (kDiameter - kSendSpinnerDiameter) / 2);
    _spinner->hide();
    repaintOnThemeChange(this);
}

void ComposerSendButton::setState(bool editing, bool sending)
{
    // The enabled state is not touched here, so blocking taps while sending is up to the caller.
    _editing = editing;
    _sending = sending;
    _spinner->setColor(appColors(this).textSecondary);
    _spinner->setVisible(sending);
    update();
}

QString ComposerSendButton::symbol() const
{
    if (_sending)
        return {};
    return _editing ? QStringLiteral("composer_bars_check") : QStringLiteral("composer_bars_send");
}

bool ComposerSendButton::isSpinning() const
{
    return _sending;
}

QColor ComposerSendButton::fillColor() const
{
    if (isEnabled())
        return QColor::fromRgba(kEnabledColor);
    return withAlpha(appTheme(this).colorScheme.onSurface, kSendDisabledFillOpacity);
}

bool ComposerSendButton::event(QEvent *event)
{
    // No return here: the base class must still see the change.
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (showComposerTooltipAbove(this, event))
        return true;
    return QWidget::event(event);
}

void ComposerSendButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawEllipse(rect());
    const QString name = symbol();
    // Sending: the circle is enough, since the spinner is a child widget and paints itself on top.
    if (name.isEmpty())
        return;
    const QColor color = isEnabled() ? QColor(Qt::white) : appColors(this).textSecondary;
    // Rendered for the screen's pixel ratio but placed in logical units, so it stays sharp and
    // centred on dense screens.
    const QPixmap pixmap = appIconPixmap(name, kSymbolSize, color, devicePixelRatioF());
    p.drawPixmap(QPoint((width() - kSymbolSize) / 2, (height() - kSymbolSize) / 2), pixmap);
}

void ComposerSendButton::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed while the left one is held clears the flag, so that gesture ends
    // without a tap. QWidget::event keeps mouse events from these handlers while the button is
    // disabled.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ComposerSendButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside cancels the tap. The whole square counts, not just the circle.
    const bool tapped = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the callback runs, so no stale press is left whatever it does.
    _pressed = false;
    event->accept();
    if (tapped && _onTap)
        _onTap();
}

#include "moc_composer_send_button.cpp"
