#pragma once

#include <QByteArray>
#include <QDialog>
#include <QMediaCaptureSession>

class QCamera;
class QImageCapture;

// A live camera picture with one button that takes the photo. Once accepted,
// the photo is in jpeg() and in the "jpeg" property.
class CameraPhotoDialog final : public QDialog
{
public:
    explicit CameraPhotoDialog(QWidget *parent);
    ~CameraPhotoDialog() override;

    QByteArray jpeg() const { return _jpeg; }

private:
    QMediaCaptureSession _session;
    QCamera *_camera = nullptr;
    QImageCapture *_capture = nullptr;
    QByteArray _jpeg;
};
