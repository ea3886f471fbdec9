#pragma once

#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "presentation/widgets/attachments/adaptive_image_rows.h"
#include "presentation/widgets/attachments/image_fit.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QSizeF>

// Where each attachment of one message stands inside its block, computed from
// the attachments' own sizes alone (nothing is decoded), so the painted list
// can reserve the block before any view exists.
namespace message_attachments_layout {

inline constexpr qreal kGap = 4;
inline constexpr qreal kMemeBox = 320;
inline constexpr qreal kStickerBox = 160;
inline constexpr qreal kVideoBox = 320;
inline constexpr qreal kCardWidth = 320;
inline constexpr qreal kAudioCardHeight = 64;
inline constexpr qreal kFileCardHeight = 52;

enum class ItemKind { meme, image, video, audio, file };

struct Item
{
    ItemKind kind = ItemKind::file;
    // In the memes for a meme, else in the file attachments.
    int index = -1;
    // Relative to the block's top-left.
    QRectF rect;
    // Images only: how the picture sits in its cell and the first position
    // of its file id among the message's images.
    ImageFit::Mode fit = ImageFit::Mode::cover;
    int imagePosition = -1;
};

struct Layout
{
    // In display order: memes, images row by row, videos, audio, files.
    QList<Item> items;
    QSizeF size;
    QList<FileAttachment> images;
    QList<ImageLayoutRow> rows;

    bool isEmpty() const { return items.isEmpty(); }
};

// Images by MIME type, videos and audio by file type or MIME type; the tests
// overlap, and a file none of them claims is a plain file.
QList<FileAttachment> imagesOf(const QList<FileAttachment> &files);

// A catalogue item: its ratio (1 without a size, kept to 0.5..2.5) in a box of
// 160 for stickers, 320 otherwise, never wider than `maxWidth`.
QSizeF memeSize(const MemeAttachment &meme, qreal maxWidth);
// A video: its ratio kept to 0.5..2.5 (16:9 without a size) in 320 x 320,
// never wider than `maxWidth`.
QSizeF videoSize(const FileAttachment &video, qreal maxWidth);

// `maxWidth` is the largest width the bubble allows (may be infinite).
Layout layout(const QList<FileAttachment> &files, const QList<MemeAttachment> &memes, qreal maxWidth);

// A rectangle on whole pixels whose edges are those of `rect` rounded, so
// neighbours keep their gaps.
QRect pixelRect(const QRectF &rect);

} // namespace message_attachments_layout
