#pragma once

#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Plays one video full-window over the window of a view.
class VideoPlayerScreen
{
public:
    // A message's video: `fileId` lets the screen fetch a fresh link when
    // the one it plays has expired. Completes when the screen closes.
    [[nodiscard]] static QCoro::Task<> show(
        QPointer<QWidget> context, QString fileId, QString title, QString url, AttachmentViewServices services);
    // A video known only by its address.
    [[nodiscard]] static QCoro::Task<> showUrl(
        QPointer<QWidget> context, QString title, QString url, AttachmentViewServices services);
};
