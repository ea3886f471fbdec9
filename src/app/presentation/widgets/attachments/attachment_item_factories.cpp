/*
 * Creates the widgets for video, audio and file attachments behind one common signature, so a
 * caller can treat the three functions alike. Each widget gets its size before it is returned and
 * is handed `parent` as its owner; with a null parent, the caller has to delete it.
 */
#include "presentation/widgets/attachments/attachment_item_factories.h"

#include "presentation/widgets/attachments/audio_attachment_card.h"
#include "presentation/widgets/attachments/file_attachment_card.h"
#include "presentation/widgets/attachments/video_attachment_tile.h"

namespace attachment_items {

QWidget *createVideoItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    // The tile needs its width already in the constructor, and resize then applies the full size.
    auto *tile = new VideoAttachmentTile(attachment, services, menuRequest, size.width(), parent);
    tile->resize(size);
    return tile;
}

QWidget *createAudioItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    auto *card = new AudioAttachmentCard(attachment, services, menuRequest, parent);
    card->resize(size);
    return card;
}

QWidget *createFileItem(const FileAttachment &attachment, QSize size, const AttachmentViewServices &services,
    const AttachmentMenuRequest &menuRequest, QWidget *parent)
{
    auto *card = new FileAttachmentCard(attachment, services, menuRequest, parent);
    card->resize(size);
    return card;
}

} // namespace attachment_items
