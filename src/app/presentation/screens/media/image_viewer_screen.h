#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <variant>

class FileRepository;

// An uploaded file of a message; its local copy comes from the repository.
struct FileViewableImage
{
    FileAttachment attachment;
    std::shared_ptr<FileRepository> repository;
};

// An image known only by its address (a catalogue item).
struct UrlViewableImage
{
    QString url;
    QString title;
    QString mimeType;
};

using ViewableImage = std::variant<FileViewableImage, UrlViewableImage>;

// The full-window image viewer over the window of a view.
class ImageViewerScreen
{
public:
    // Shows `images` from `initialIndex` (clamped) and completes when the
    // viewer closes; an empty list shows nothing and completes at once.
    [[nodiscard]] static QCoro::Task<> showViewables(
        QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services);
    // The single image at `url`.
    [[nodiscard]] static QCoro::Task<> showUrl(
        QPointer<QWidget> context, QString url, QString title, QString mimeType, AttachmentViewServices services);
};
