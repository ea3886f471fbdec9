#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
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

// What the image editor hands back when the user applies an edit.
struct ImageEditorResult
{
    QByteArray bytes;
    QString mimeType; // "image/jpeg" or "image/png"
    QString fileName;
};

// Opens the full-window media views over the window of `context`. Widgets ask
// here and the media screens answer, so no widget builds a screen itself.
// Each task completes when its view closes.
class MediaNavigator
{
public:
    virtual ~MediaNavigator() = default;

    // Shows `images` from `initialIndex` (clamped); an empty list shows
    // nothing and completes at once.
    [[nodiscard]] virtual QCoro::Task<> openImageViewer(
        QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services)
        = 0;
    // Plays one video. A message's video gives its `fileId`, so the player can
    // fetch a fresh link when the one it plays has expired; a video known only
    // by its address gives none.
    [[nodiscard]] virtual QCoro::Task<> openVideoPlayer(
        QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services)
        = 0;
    // Whether images can be edited here (the composer offers editing only then).
    virtual bool canEditImages() const = 0;
    // The edited image, or none when the user left without applying or
    // `context` is gone or hidden by then.
    [[nodiscard]] virtual QCoro::Task<std::optional<ImageEditorResult>> editImage(
        QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType)
        = 0;
};
