#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QVideoSink;

// Paints the frames a QVideoSink receives, fitted whole (contain) on black.
// QVideoWidget's native window draws nothing offscreen; this does.
class VideoFrameView : public QWidget
{
    Q_OBJECT
public:
    explicit VideoFrameView(QWidget *parent = nullptr);

    // Follows `sink` (may be null); the last frame stays until a new one comes.
    void setSink(QVideoSink *sink);
    // Off while something else stands in for the picture; black stays.
    void setPictureVisible(bool visible);
    bool hasFrame() const { return !_frame.isNull(); }
    QSize frameSize() const { return _frame.size(); }
    // Where the picture lands inside the view.
    QRect pictureRect() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onFrame(const QImage &frame);

    // Not a QPointer: the sink's type is Qt Multimedia's, which only the media
    // module links. `_frames` ends when the sink goes.
    QVideoSink *_sink = nullptr;
    QMetaObject::Connection _frames;
    QImage _frame;
    bool _pressed = false;
    bool _pictureVisible = true;
};
