/*
 * Shows the default camera live and lets the user take one photo. The capture session joins the
 * camera, the view and the image capture; a click requests a capture, and its signal later encodes
 * the image and accepts the dialog. Cancelling or a capture error rejects it.
 */
#include "media/player/camera_photo_dialog.h"

#include <QBuffer>
#include <QCamera>
#include <QHBoxLayout>
#include <QImage>
#include <QImageCapture>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

CameraPhotoDialog::CameraPhotoDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Камера"));
    auto *column = new QVBoxLayout(this);
    auto *view = new QVideoWidget(this);
    view->setMinimumSize(480, 360);
    column->addWidget(view, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    auto *shoot = new QPushButton(QStringLiteral("Сделать снимок"), this);
    row->addWidget(cancel);
    row->addWidget(shoot);
    column->addLayout(row);
    _camera = new QCamera(QMediaDevices::defaultVideoInput(), this);
    _capture = new QImageCapture(this);
    _session.setCamera(_camera);
    _session.setImageCapture(_capture);
    _session.setVideoOutput(view);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(shoot, &QPushButton::clicked, this, [this] {
        // A click while the camera is still starting or a capture is running does nothing.
        if (_capture->isReadyForCapture())
            _capture->capture();
    });
    connect(_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &image) {
        QBuffer buffer(&_jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 92);
        // Set before accept(), so a caller that knows only a QDialog can read the photo once the
        // dialog closes.
        setProperty("jpeg", _jpeg);
        accept();
    });
    connect(_capture, &QImageCapture::errorOccurred, this,
        [this](int, QImageCapture::Error, const QString &) { reject(); });
    _camera->start();
}

CameraPhotoDialog::~CameraPhotoDialog()
{
    // Runs while `_session` is still whole; the camera itself is a child, deleted later by the
    // base class.
    _camera->stop();
}
