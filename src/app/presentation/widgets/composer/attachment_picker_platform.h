#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

// The platform services the composer's attach actions use: file dialogs, the
// camera, the clipboard and the keyboard state. Tests replace it.
class AttachmentPickerPlatform
{
public:
    struct PickedFile
    {
        QString name;
        std::optional<QString> path;
        qint64 size = 0;
        QString extension; // as the dialog reports it; may be empty
    };

    struct PickedMedia
    {
        QString path;
        std::optional<qint64> size;
        std::optional<QByteArray> bytes;
        std::optional<QString> type;
    };

    virtual ~AttachmentPickerPlatform() = default;

    // Several files of any type; none when cancelled. Throws when no dialog opens.
    virtual QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QPointer<QWidget> parent) = 0;
    // Several photos and videos (or only images); none when cancelled. Throws on failure.
    virtual QCoro::Task<std::optional<QList<PickedMedia>>> pickMedia(
        QPointer<QWidget> parent, std::optional<int> limit, bool imagesOnly)
        = 0;
    // One photo; none when cancelled or there is no camera. Throws on failure.
    virtual QCoro::Task<std::optional<PickedMedia>> takePhoto(QPointer<QWidget> parent) = 0;
    // The first image format the clipboard holds (GIF, PNG, JPEG, WebP), else
    // its image as PNG; empty when there is none.
    virtual QByteArray clipboardImage() = 0;
    // After a native dialog: which keys are held is read again.
    virtual void syncKeyboardState() = 0;

    // The desktop's own: QFileDialog, QCamera, QClipboard.
    static std::shared_ptr<AttachmentPickerPlatform> system();
};
