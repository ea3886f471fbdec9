/*
 * Opens an image viewer layer over the context's window and suspends the caller until it closes; a
 * missing context or a layer that does not open ends the call at once.
 */
#include "presentation/screens/media/image_viewer_screen.h"

#include "presentation/screens/media/image_viewer_layer.h"

QCoro::Task<> ImageViewerScreen::showViewables(
    QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services)
{
    if (!context || images.isEmpty())
        co_return;
    auto *layer = new ImageViewerLayer(std::move(images), initialIndex, std::move(services));
    layer->open(context);
    if (!layer->isOpen())
        co_return;
    auto closed = layer->result();
    co_await closed;
}
