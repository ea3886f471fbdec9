#include "presentation/widgets/media/video_frame_view.h"

#include "media/media_module.h"

#include <QMouseEvent>
#include <QPainter>

VideoFrameView::VideoFrameView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoFrameView::setSink(QVideoSink *sink)
{
    // The connection ends with its sink, so a gone sink never counts as followed.
    const bool followed = sink ? bool(_frames) : !_frames;
    if (_sink == sink && followed)
        return;
    disconnect(_frames);
    _frames = {};
    _sink = sink;
    // A sink comes from a player of the media module, so the module is loaded.
    if (_sink)
        _frames = media_module::functions().connectVideoFrames(
            _sink, this, [this](const QImage &frame) { onFrame(frame); });
}

void VideoFrameView::setPictureVisible(bool visible)
{
    if (visible == _pictureVisible)
        return;
    _pictureVisible = visible;
    update();
}

void VideoFrameView::onFrame(const QImage &frame)
{
    _frame = frame;
    update();
}

QRect VideoFrameView::pictureRect() const
{
    if (_frame.isNull() || _frame.width() < 1 || _frame.height() < 1)
        return {};
    const QSize fitted = _frame.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (_frame.isNull() || !_pictureVisible)
        return;
    // Low filter quality: frames come many times a second.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pictureRect(), _frame);
}

void VideoFrameView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons belong to what holds the view (a context menu).
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = true;
    event->accept();
}

void VideoFrameView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool click = _pressed && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

#include "moc_video_frame_view.cpp"
