#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "presentation/widgets/attachments/attachment_view_services.h"
#include "presentation/widgets/attachments/message_attachments_layout.h"

#include <QHash>
#include <QList>
#include <QWidget>

// Everything attached to one message, inside its bubble: GIFs and stickers,
// the image grid, videos, audio and other files, placed by
// message_attachments_layout. An update keeps the views of items that stay,
// so their loading, playing and saving go on.
class MessageAttachmentsView : public QWidget
{
    Q_OBJECT
public:
    // `maxWidth` is the largest width the bubble allows (may be infinite).
    MessageAttachmentsView(QList<FileAttachment> files, QList<MemeAttachment> memes, AttachmentViewServices services,
        AttachmentMenuRequest menuRequest, qreal maxWidth, QWidget *parent = nullptr);

    void setAttachments(QList<FileAttachment> files, QList<MemeAttachment> memes);
    void setMaxWidth(qreal maxWidth);

    const message_attachments_layout::Layout &blockLayout() const { return _layout; }
    // The item views in display order (memes, images, videos, audio, files).
    QList<QWidget *> items() const { return _ordered; }
    QSize sizeHint() const override;

private:
    void rebuild();

    QList<FileAttachment> _files;
    QList<MemeAttachment> _memes;
    AttachmentViewServices _services;
    AttachmentMenuRequest _menuRequest;
    qreal _maxWidth;
    message_attachments_layout::Layout _layout;
    QHash<QString, QWidget *> _byKey;
    QList<QWidget *> _ordered;
};
