/*
 * Draws a slider by hand and turns mouse positions into values and back. valueAt and positionOf
 * share one scale: the track starts and ends a thumb radius inside the widget, so the thumb fits
 * at both ends. Two paths change the value: setValue, for the owner, emits nothing, while moveTo,
 * for the mouse, emits moved. _dragging keeps them apart: from press to release setValue is
 * dropped, so outside updates can't pull the thumb away.
 */
#include "presentation/widgets/attachments/audio_seek_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kSeekBarHaloOpacity = 0.2;
constexpr double kSeekBarDisabledOpacity = 0.38;
constexpr int kSeekBarPreferredWidth = 160;
} // namespace

AudioSeekBar::AudioSeekBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AudioSeekBar::setMaximum(qint64 maximum)
{
    // positionOf divides by the maximum, so it must not reach 0. A shrinking maximum pulls the
    // value down with it, even during a drag, and without emitting moved.
    maximum = std::max<qint64>(1, maximum);
    if (maximum == _maximum)
        return;
    _maximum = maximum;
    _value = std::clamp<qint64>(_value, 0, _maximum);
    update();
}

void AudioSeekBar::setValue(qint64 value)
{
    if (_dragging)
        return;
    value = std::clamp<qint64>(value, 0, _maximum);
    if (value == _value)
        return;
    _value = value;
    update();
}

// With a width of 110 and a thumb radius of 5 the track is 100 long; x = 30 gives 0.25, which is
// 250 of a maximum of 1000. Points beyond the ends clamp to 0 or the maximum.
qint64 AudioSeekBar::valueAt(qreal x) const
{
    const qreal length = width() - 2 * kThumbRadius;
    if (length <= 0)
        return 0;
    const double fraction = std::clamp((x - kThumbRadius) / length, 0.0, 1.0);
    return qint64(std::floor(fraction * double(_maximum)));
}

qreal AudioSeekBar::positionOf(qint64 value) const
{
    const qreal length = std::max<qreal>(0, width() - 2 * kThumbRadius);
    return kThumbRadius + length * double(std::clamp<qint64>(value, 0, _maximum)) / double(_maximum);
}

void AudioSeekBar::setColors(const QColor &active, const QColor &inactive)
{
    _active = active;
    _inactive = inactive;
    update();
}

QSize AudioSeekBar::sizeHint() const
{
    return { kSeekBarPreferredWidth, kHeight };
}

void AudioSeekBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(kSeekBarDisabledOpacity);
    const qreal middle = height() / 2.0;
    const qreal thumb = positionOf(_value);
    const qreal top = middle - kTrackHeight / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(_inactive);
    p.drawRoundedRect(QRectF(thumb, top, width() - kThumbRadius - thumb, kTrackHeight), 1, 1);
    p.setBrush(_active);
    p.drawRoundedRect(QRectF(kThumbRadius, top, thumb - kThumbRadius, kTrackHeight), 1, 1);
    if (_dragging) {
        QColor halo = _active;
        halo.setAlphaF(float(kSeekBarHaloOpacity));
        p.setBrush(halo);
        p.drawEllipse(QPointF(thumb, middle), kHaloRadius, kHaloRadius);
    }
    p.setBrush(_active);
    p.drawEllipse(QPointF(thumb, middle), kThumbRadius, kThumbRadius);
}

void AudioSeekBar::moveTo(qreal x)
{
    const qint64 value = valueAt(x);
    if (value != _value) {
        _value = value;
        update();
    }
    // Emitted even when the value stays the same, so a press right on the thumb still reports a
    // position.
    emit moved(value);
}

void AudioSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _dragging = true;
    moveTo(event->position().x());
    event->accept();
}

void AudioSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging) {
        event->ignore();
        return;
    }
    moveTo(event->position().x());
    event->accept();
}

void AudioSeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _dragging = false;
    update();
    event->accept();
}

void AudioSeekBar::changeEvent(QEvent *event)
{
    // A disabled widget gets no mouse release, and a drag left open would make setValue ignore
    // values from then on.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        _dragging = false;
    QWidget::changeEvent(event);
}

#include "moc_audio_seek_bar.cpp"
