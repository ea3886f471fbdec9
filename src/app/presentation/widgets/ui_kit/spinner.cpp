/*
 * Draws a rotating arc whose length grows and shrinks. A frame timer, running between the show and
 * hide events, only requests repaints; paintEvent() works out the whole picture from the clock, so
 * late or skipped frames do not slow the motion and no animation state is stored.
 */
#include "presentation/widgets/ui_kit/spinner.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
constexpr qint64 kSpinnerFrameMs = 16;
constexpr qint64 kTurnMs = 1400; // one rotation of the whole arc
constexpr qint64 kBreathMs = 1330; // one grow-and-shrink of the arc
constexpr qreal kMinSweep = 30;
constexpr qreal kMaxSweep = 270;
} // namespace

Spinner::Spinner(QWidget *parent)
    : QWidget(parent)
    , _frameTimer(new Timer(this))
{
    setFixedSize(_diameter, _diameter);
    // Clicks pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _frameTimer->setInterval(kSpinnerFrameMs);
    connect(_frameTimer, &Timer::timeout, this, qOverload<>(&QWidget::update));
    repaintOnThemeChange(this);
}

void Spinner::setDiameter(int diameter)
{
    _diameter = qMax(8, diameter);
    setFixedSize(_diameter, _diameter);
}

void Spinner::setStrokeWidth(qreal width)
{
    _strokeWidth = width;
    update();
}

void Spinner::setColor(const std::optional<QColor> &color)
{
    _color = color;
    update();
}

QColor Spinner::color() const
{
    return _color.value_or(appTheme(this).colorScheme.primary);
}

bool Spinner::isSpinning() const
{
    return _frameTimer->isActive();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _frameTimer->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _frameTimer->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    const qint64 now = Clock::of(this).elapsedMs();
    const qreal rotation = 360.0 * double(now % kTurnMs) / kTurnMs;
    const qreal phase = double(now % kBreathMs) / kBreathMs;
    // The cosine eases the sweep between its limits: 30 degrees at phase 0, 270 at phase 0.5 (665
    // ms), and back to 30 without a jump.
    const qreal sweep = kMinSweep + (kMaxSweep - kMinSweep) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color(), _strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the pen lies outside the arc's path; a stroke of 4 gives an inset of 3, leaving 1 px
    // for antialiasing.
    const qreal inset = _strokeWidth / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles are in 1/16 degree, counter-clockwise; draw clockwise from the top.
    p.drawArc(r, qRound((90 - rotation) * 16), qRound(-sweep * 16));
}

#include "moc_spinner.cpp"
