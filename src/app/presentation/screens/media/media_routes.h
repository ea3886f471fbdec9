#pragma once

#include "presentation/navigation/media_navigator.h"

// The media screens behind the widgets' requests: the image viewer, the video
// player and the image editor.
class MediaRoutes : public MediaNavigator
{
public:
    [[nodiscard]] QCoro::Task<> openImageViewer(QPointer<QWidget> context, QList<ViewableImage> images,
        int initialIndex, AttachmentViewServices services) override;
    [[nodiscard]] QCoro::Task<> openVideoPlayer(QPointer<QWidget> context, QString fileId, QString title, QString url,
        AttachmentViewServices services) override;
    bool canEditImages() const override;
    [[nodiscard]] QCoro::Task<std::optional<ImageEditorResult>> editImage(
        QPointer<QWidget> context, QByteArray bytes, QString fileName, QString mimeType) override;
};
