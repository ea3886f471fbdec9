/*
 * Draws a playback position as a track with a round thumb and turns left-button presses and drags
 * into seek positions. The owner feeds it through setTimes(), which emits nothing; mouse input
 * goes through moveTo(), which updates the thumb and emits moved. Painting and hit testing use the
 * same side inset, so the thumb lands under the pointer.
 */
#include "presentation/widgets/media/media_seek_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal kSeekTrackHeight = 2;
// Also the inset at both ends of the track, so the thumb is not cut off at the first or last
// position.
constexpr qreal kSeekThumbRadius = 5;
constexpr int kSeekBarHeight = 14;
constexpr int kSeekAfterAlpha = 0x3D; // white at 24 %
} // namespace

MediaSeekBar::MediaSeekBar(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MediaSeekBar::setTimes(qint64 positionMs, qint64 durationMs)
{
    // A duration below 1 ms becomes a maximum of 1 with the value 0, which keeps the division in
    // paintEvent() defined. Otherwise the position is clamped: 5000 of 4000 becomes 4000.
    const qint64 maximum = durationMs < 1 ? 1 : durationMs;
    const qint64 value = durationMs < 1 ? 0 : std::clamp<qint64>(positionMs, 0, durationMs);
    if (maximum == _maximum && value == _value)
        return;
    _maximum = maximum;
    _value = value;
    update();
}

QSize MediaSeekBar::sizeHint() const
{
    return QSize(200, kSeekBarHeight);
}

qint64 MediaSeekBar::valueAt(qreal x) const
{
    const qreal left = kSeekThumbRadius;
    // The floor of 1 avoids dividing by zero or less on a very narrow bar.
    const qreal span = std::max<qreal>(1, width() - 2 * kSeekThumbRadius);
    // At a width of 210 the span is 200, so x = 105 gives 0.5, or 30000 ms of 60000. Positions
    // beyond the ends clamp to them.
    const qreal fraction = std::clamp((x - left) / span, 0.0, 1.0);
    return qint64(fraction * qreal(_maximum));
}

void MediaSeekBar::moveTo(qreal x)
{
    const qint64 value = valueAt(x);
    // Set here at once, so the thumb follows the pointer without waiting for the owner's next
    // setTimes().
    _value = value;
    update();
    emit moved(value);
}

void MediaSeekBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal span = std::max<qreal>(1, width() - 2 * kSeekThumbRadius);
    const qreal y = height() / 2.0;
    const qreal thumbX = kSeekThumbRadius + span * qreal(_value) / qreal(std::max<qint64>(1, _maximum));
    const QColor after(255, 255, 255, kSeekAfterAlpha);
    painter.fillRect(QRectF(kSeekThumbRadius, y - kSeekTrackHeight / 2, span, kSeekTrackHeight), after);
    // Painted over the full-length track, so the played part covers its left end.
    painter.fillRect(
        QRectF(kSeekThumbRadius, y - kSeekTrackHeight / 2, thumbX - kSeekThumbRadius, kSeekTrackHeight), Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(thumbX, y), kSeekThumbRadius, kSeekThumbRadius);
}

void MediaSeekBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    event->accept();
    moveTo(event->position().x());
}

void MediaSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    // Moves made with another button held do not seek. During a drag Qt keeps sending moves from
    // outside the widget, which valueAt() clamps.
    if (!_dragging)
        return;
    event->accept();
    moveTo(event->position().x());
}

void MediaSeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    // No final signal is needed, as the last press or move has already reported its position.
    if (event->button() == Qt::LeftButton)
        _dragging = false;
    event->accept();
}

#include "moc_media_seek_bar.cpp"
