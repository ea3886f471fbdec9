/*
 * Forwards each media request to the screen that serves it and keeps no state of its own.
 */
#include "presentation/screens/media/media_routes.h"

#include "presentation/screens/media/image_viewer_screen.h"
#include "presentation/screens/media/open_image_editor.h"
#include "presentation/screens/media/video_player_screen.h"

// Not a coroutine itself: it hands back the callee's task, so the arguments are moved on and no
// extra frame is made. The two other task-returning methods do the same.
QCoro::Task<> MediaRoutes::openImageViewer(
    QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services)
{
    return ImageViewerScreen::showViewables(std::move(context), std::move(images), initialIndex, std::move(services));
}

QCoro::Task<> MediaRoutes::openVideoPlayer(
    QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services)
{
    return VideoPlayerScreen::show(
        std::move(context), std::move(fileId), std::move(title), std::move(url), std::move(services));
}

// The same check a caller could make directly, offered through the navigator interface.
bool MediaRoutes::canEditImages() const
{
    return imageEditorAvailable();
}

QCoro::Task<std::optional<ImageEditorResult>> MediaRoutes::editImage(
    QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType)
{
    return openImageEditor(std::move(context), std::move(bytes), std::move(fileName), std::move(mimeType));
}
