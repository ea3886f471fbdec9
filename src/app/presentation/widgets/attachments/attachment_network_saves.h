#pragma once

#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

// Saving pictures and clips known only by their address. Both take the bytes
// the network image cache keeps for the address and save them with the usual
// folder choice, collision rule and notices.

// An image: named by the image-name rule.
[[nodiscard]] QCoro::Task<> saveAddressedImage(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString mimeType, QString url);

// A clip's file name: its title ("meme" without one) with the extension of
// its video MIME type, never an image extension. A title that already ends
// in that extension keeps it.
QString clipSaveFileName(const QString &title, const QString &mimeType);

// A clip (or any file by address) saved under `fileName` unchanged.
[[nodiscard]] QCoro::Task<> saveAddressedFile(
    QPointer<QWidget> context, AttachmentViewServices services, QString fileName, QString url);
