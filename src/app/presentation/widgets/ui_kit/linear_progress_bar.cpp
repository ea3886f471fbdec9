/*
 * Paints a rounded track with either a fill in proportion to the value or a moving segment. The
 * segment's place is computed from the clock at paint time, so the timer only requests repaints
 * and a late or dropped frame does not slow the sweep. The timer starts through followVisibility,
 * called when the mode changes and when the bar is shown, and it stops on hiding.
 */
#include "presentation/widgets/ui_kit/linear_progress_bar.h"

#include "core/time/clock.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"

#include <QPainter>

namespace {
constexpr qint64 kBarFrameMs = 16;
// The sweeping segment's share of the track.
constexpr qreal kSegmentShare = 0.3;
} // namespace

LinearProgressBar::LinearProgressBar(QWidget *parent)
    : QWidget(parent)
    , _frameTimer(new Timer(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _frameTimer->setInterval(kBarFrameMs);
    // The empty qOverload picks update() without arguments among its overloads.
    connect(_frameTimer, &Timer::timeout, this, qOverload<>(&QWidget::update));
    repaintOnThemeChange(this);
}

void LinearProgressBar::setValue(qreal value)
{
    const qreal bounded = qBound<qreal>(0, value, 1);
    // qFuzzyCompare is relative and nearly useless against 0, so both sides are shifted by 1 to
    // make a comparison with an empty bar work.
    if (qFuzzyCompare(bounded + 1, _value + 1))
        return;
    _value = bounded;
    update();
}

void LinearProgressBar::setIndeterminate(bool indeterminate)
{
    if (_indeterminate == indeterminate)
        return;
    _indeterminate = indeterminate;
    followVisibility();
    update();
}

bool LinearProgressBar::isAnimating() const
{
    return _frameTimer->isActive();
}

QRectF LinearProgressBar::segmentRect() const
{
    const qreal width = this->width();
    const qreal segment = width * kSegmentShare;
    // From wholly left of the track to wholly right of it, then again.
    const qreal phase = double(Clock::of(this).elapsedMs() % kSweepMs) / kSweepMs;
    // On a 200 wide bar the segment is 60 wide: left is -60 at phase 0, 70 halfway at 750 ms, and
    // close to 200 just before the sweep restarts.
    const qreal left = -segment + (width + segment) * phase;
    // Clipped to the bar, so the result narrows at both ends and is empty at phase 0; paintEvent
    // skips it then.
    return QRectF(left, 0, segment, height()).intersected(QRectF(rect()));
}

QColor LinearProgressBar::trackColor() const
{
    return appColors(this).controlBackground;
}

QColor LinearProgressBar::fillColor() const
{
    return appTheme(this).colorScheme.primary;
}

void LinearProgressBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followVisibility();
}

void LinearProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stopped directly, whatever the mode; showEvent starts it again if the bar is still
    // indeterminate.
    _frameTimer->stop();
}

void LinearProgressBar::followVisibility()
{
    // Both conditions matter: a bar made indeterminate while hidden waits for showEvent before it
    // uses the timer.
    if (_indeterminate && isVisible())
        _frameTimer->start();
    else
        _frameTimer->stop();
}

void LinearProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    p.setBrush(trackColor());
    p.drawRoundedRect(track, radius, radius);
    p.setBrush(fillColor());
    if (_indeterminate) {
        const QRectF segment = segmentRect();
        if (!segment.isEmpty())
            p.drawRoundedRect(segment, radius, radius);
    } else if (_value > 0) {
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * _value, track.height()), radius, radius);
    }
}

#include "moc_linear_progress_bar.cpp"
