/*
 * Turns the computed layout of a message's attachments into child widgets and keeps them in step
 * with later changes. New attachments or a new width lead to rebuild(), which lays the block out
 * again, matches each item to an existing widget by a text key, creates what is missing and
 * deletes what is left over. The key therefore decides whether a view survives an update with its
 * loading or playback, and it has to contain whatever a reused widget could not take over.
 */
#include "presentation/widgets/attachments/message_attachments_view.h"

#include "presentation/widgets/attachments/attachment_item_factories.h"
#include "presentation/widgets/attachments/image_attachment_tile.h"
#include "presentation/widgets/attachments/meme_attachment_view.h"

#include <cmath>

namespace mal = message_attachments_layout;

MessageAttachmentsView::MessageAttachmentsView(QList<FileAttachment> files, QList<MemeAttachment> memes,
    AttachmentViewServices services, AttachmentMenuRequest menuRequest, qreal maxWidth, QWidget *parent)
    : QWidget(parent)
    , _files(std::move(files))
    , _memes(std::move(memes))
    , _services(std::move(services))
    , _menuRequest(std::move(menuRequest))
    , _maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("messageAttachmentsView"));
    rebuild();
}

void MessageAttachmentsView::setAttachments(QList<FileAttachment> files, QList<MemeAttachment> memes)
{
    _files = std::move(files);
    _memes = std::move(memes);
    rebuild();
}

void MessageAttachmentsView::setMaxWidth(qreal maxWidth)
{
    // A rebuild lays out and positions the whole block, so a repeated width is ignored.
    if (maxWidth == _maxWidth)
        return;
    _maxWidth = maxWidth;
    rebuild();
}

QSize MessageAttachmentsView::sizeHint() const
{
    // Rounded up so that a fractional layout size does not cut the last pixel of the block.
    return QSize(static_cast<int>(std::ceil(_layout.size.width())), static_cast<int>(std::ceil(_layout.size.height())));
}

// Widgets move from _byKey to kept as their items are met. Whatever remains in _byKey after the
// loop belongs to no current item.
void MessageAttachmentsView::rebuild()
{
    _layout = mal::layout(_files, _memes, _maxWidth);
    QHash<QString, QWidget *> kept;
    QHash<QString, int> seen;
    _ordered.clear();
    for (const mal::Item &item : _layout.items) {
        const QRect rect = mal::pixelRect(item.rect);
        // The same file may be attached twice: the occurrence tells them apart.
        QString key;
        if (item.kind == mal::ItemKind::meme) {
            key = QStringLiteral("meme:") + _memes.at(item.index).identity();
        } else {
            const FileAttachment &file = _files.at(item.index);
            // The kind leads the key because one file can be laid out under two kinds, and those
            // need different widgets. It also means that a widget found by its key has the type
            // its case below expects.
            key = QString::number(static_cast<int>(item.kind)) + QLatin1Char(':') + file.fileId();
            // Cards other than images are made for one status.
            if (item.kind != mal::ItemKind::image)
                key += QLatin1Char(':') + file_attachment_status::name(file.status());
        }
        // The counter is read under the key without its suffix and starts at 0, so the first copy
        // of a file ends in #0 and the second in #1.
        key += QLatin1Char('#') + QString::number(seen[key]++);

        // Gives null for an unknown key and otherwise removes the entry, which protects the widget
        // from the deletion below.
        QWidget *widget = _byKey.take(key);
        switch (item.kind) {
        case mal::ItemKind::meme:
            if (auto *meme = qobject_cast<MemeAttachmentView *>(widget))
                meme->setBoxSize(rect.size());
            else
                widget = new MemeAttachmentView(_memes.at(item.index), rect.size(), _services, _menuRequest, this);
            break;
        case mal::ItemKind::image: {
            // A kept tile gets the full set of inputs again, since its fit, the image list and its
            // position can change while the file stays the same.
            ImageAttachmentTile::Inputs inputs { _files.at(item.index), rect.size(), item.fit, _layout.images,
                item.imagePosition };
            if (auto *tile = qobject_cast<ImageAttachmentTile *>(widget))
                tile->setInputs(std::move(inputs));
            else
                widget = new ImageAttachmentTile(std::move(inputs), _services, _menuRequest, this);
            break;
        }
        case mal::ItemKind::video:
            // A kept card is not told about new data, just moved and resized below. A changed
            // status gives another key and so a new card.
            if (!widget)
                widget = attachment_items::createVideoItem(
                    _files.at(item.index), rect.size(), _services, _menuRequest, this);
            break;
        case mal::ItemKind::audio:
            if (!widget)
                widget = attachment_items::createAudioItem(
                    _files.at(item.index), rect.size(), _services, _menuRequest, this);
            break;
        case mal::ItemKind::file:
            if (!widget)
                widget = attachment_items::createFileItem(
                    _files.at(item.index), rect.size(), _services, _menuRequest, this);
            break;
        }
        widget->setGeometry(rect);
        // Children added to a parent that is already visible stay hidden until shown.
        widget->show();
        kept.insert(key, widget);
        _ordered.append(widget);
    }
    // Items that left the message go with their state.
    qDeleteAll(_byKey);
    _byKey = std::move(kept);
    resize(sizeHint());
    // Tells a surrounding layout that the size hint has changed.
    updateGeometry();
}

#include "moc_message_attachments_view.cpp"
