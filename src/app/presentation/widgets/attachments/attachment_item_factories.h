#pragma once

#include "domain/entities/file_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"

#include <QSize>
#include <QWidget>

// The views of a message's videos, audio files and other files, one maker per
// kind, so the attachments block does not depend on how each is built.
namespace attachment_items {

QWidget *createVideoItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent);
QWidget *createAudioItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent);
QWidget *createFileItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent);

} // namespace attachment_items
