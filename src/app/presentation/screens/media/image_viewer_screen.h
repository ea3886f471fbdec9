#pragma once

#include "presentation/navigation/media_navigator.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The full-window image viewer over the window of a view.
class ImageViewerScreen
{
public:
    // Shows `images` from `initialIndex` (clamped) and completes when the
    // viewer closes; an empty list shows nothing and completes at once.
    [[nodiscard]] static QCoro::Task<> showViewables(
        QPointer<QWidget> context, QList<ViewableImage> images, int initialIndex, AttachmentViewServices services);
};
