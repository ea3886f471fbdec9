#include "presentation/screens/media/image_viewer_screen.h"

// Placeholder until the viewer lands.
QCoro::Task<> ImageViewerScreen::showViewables(
    QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services)
{
    Q_UNUSED(context);
    Q_UNUSED(images);
    Q_UNUSED(initialIndex);
    Q_UNUSED(services);
    co_return;
}

QCoro::Task<> ImageViewerScreen::showUrl(
    QPointer<QWidget> context, QString url, QString title, QString mimeType, AttachmentViewServices services)
{
    QList<ViewableImage> images { UrlViewableImage { std::move(url), std::move(title), std::move(mimeType) } };
    auto shown = showViewables(std::move(context), std::move(images), 0, std::move(services));
    co_await std::move(shown);
}
