/*
 * Computes the rectangles of a message's attachments from their stated sizes, without creating a
 * widget. Files are first sorted into index lists by type, then memes, images, videos, audio and
 * other files are stacked downwards while a running y and the greatest width grow into the size of
 * the block. Images go through the adaptive row builder and may stand side by side; the other
 * kinds get a line of their own. The results are fractional, and pixelRect() turns them into whole
 * pixels for the views.
 */
#include "presentation/widgets/attachments/message_attachments_layout.h"

#include <algorithm>
#include <cmath>

namespace message_attachments_layout {

namespace {

// With a box of 320, ratio 2.5 gives 320 x 128, and a width limit of 200 shrinks that to 200 x 80.
// Ratio 0.5 gives 160 x 320, which a limit of 200 leaves alone. The ratio must be above zero; both
// callers clamp it or use a fixed one.
QSizeF blockFitRatio(double ratio, qreal box, qreal maxWidth)
{
    // An infinite width means no limit beyond the box. The lower bound of 1 keeps a zero or
    // negative width from producing an empty or inverted size.
    const qreal limit = std::isfinite(maxWidth) ? std::max<qreal>(1, std::min(box, maxWidth)) : box;
    // The largest box of the ratio inside box x box, then inside the width.
    QSizeF size = ratio >= 1 ? QSizeF(box, box / ratio) : QSizeF(box * ratio, box);
    if (size.width() > limit)
        size = QSizeF(limit, limit / ratio);
    return size;
}

} // namespace

QList<FileAttachment> imagesOf(const QList<FileAttachment> &files)
{
    QList<FileAttachment> images;
    for (const FileAttachment &file : files) {
        if (file.isImage())
            images.append(file);
    }
    return images;
}

QSizeF memeSize(const MemeAttachment &meme, qreal maxWidth)
{
    // A 1000 x 100 picture has ratio 10 and is laid out as 2.5, so extreme shapes do not turn into
    // slivers.
    const double ratio = meme.width() >= 1 && meme.height() >= 1
        ? std::clamp(static_cast<double>(meme.width()) / meme.height(), 0.5, 2.5)
        : 1.0;
    return blockFitRatio(ratio, meme.contentType() == MemeContentType::sticker ? kStickerBox : kMemeBox, maxWidth);
}

QSizeF videoSize(const FileAttachment &video, qreal maxWidth)
{
    const bool sized = video.width() && video.height() && *video.width() >= 1 && *video.height() >= 1;
    const double ratio
        = sized ? std::clamp(static_cast<double>(*video.width()) / *video.height(), 0.5, 2.5) : 16.0 / 9.0;
    return blockFitRatio(ratio, kVideoBox, maxWidth);
}

Layout layout(const QList<FileAttachment> &files, const QList<MemeAttachment> &memes, qreal maxWidth)
{
    Layout result;
    QList<int> videos;
    QList<int> audio;
    QList<int> others;
    QList<int> imageIndexes;
    // The tests are separate ifs because they may overlap: a file that passes two of them enters
    // both lists and gets an item in each section. The lists hold indexes into files, which end up
    // in Item::index.
    for (int i = 0; i < files.size(); ++i) {
        const FileAttachment &file = files.at(i);
        if (file.isImage())
            imageIndexes.append(i);
        if (file.isVideo())
            videos.append(i);
        if (file.isAudio())
            audio.append(i);
        if (!file.isImage() && !file.isVideo() && !file.isAudio())
            others.append(i);
    }
    const qreal cardWidth = std::isfinite(maxWidth) ? std::max<qreal>(1, std::min(kCardWidth, maxWidth)) : kCardWidth;

    qreal y = 0;
    qreal width = 0;
    // Puts one item at the left edge and moves y below it, gap included. Two audio cards therefore
    // start at 0 and 68.
    auto place = [&](ItemKind kind, int index, QSizeF size) {
        Item item;
        item.kind = kind;
        item.index = index;
        item.rect = QRectF(QPointF(0, y), size);
        result.items.append(item);
        width = std::max(width, size.width());
        y += size.height() + kGap; // the space below every item of these kinds
    };

    for (int i = 0; i < memes.size(); ++i)
        place(ItemKind::meme, i, memeSize(memes.at(i), maxWidth));
    // The last meme already left one gap below itself, so this second one sets the images 8 apart
    // from it.
    if (!memes.isEmpty() && !imageIndexes.isEmpty())
        y += kGap;
    if (!imageIndexes.isEmpty()) {
        for (int index : imageIndexes)
            result.images.append(files.at(index));
        result.rows = buildAdaptiveImageRows(result.images, adaptive_image_grid::availableWidth(maxWidth));
        // A lone image without a usable size has no known shape for its cell, so it is shown whole
        // instead of being cropped.
        const bool contain = result.images.size() == 1
            && !(result.images.first().width() && result.images.first().height() && *result.images.first().width() > 0
                && *result.images.first().height() > 0);
        // Runs through the cells of the rows in step with imageIndexes, which relies on the rows
        // keeping the order and the number of the images passed in.
        int next = 0;
        for (int r = 0; r < result.rows.size(); ++r) {
            const ImageLayoutRow &row = result.rows.at(r);
            // Image rows put the gap before themselves, not after, so the last row leaves none. A
            // video after images is thus 4 below them, while one directly after memes is 8 below.
            if (r > 0)
                y += kGap;
            qreal x = 0;
            for (const ImageLayoutCell &cell : row.cells) {
                Item item;
                item.kind = ItemKind::image;
                item.index = imageIndexes.at(next++);
                item.rect = QRectF(x, y, cell.width, row.height);
                item.fit = contain ? ImageFit::Mode::contain : ImageFit::Mode::cover;
                item.imagePosition = static_cast<int>(result.images.indexOf(cell.attachment));
                result.items.append(item);
                x += cell.width + kGap;
            }
            width = std::max(width, row.totalWidth());
            y += row.height;
        }
    }
    if (!videos.isEmpty() && (!imageIndexes.isEmpty() || !memes.isEmpty()))
        y += kGap;
    for (int index : videos)
        place(ItemKind::video, index, videoSize(files.at(index), maxWidth));
    if (!audio.isEmpty() && (!imageIndexes.isEmpty() || !videos.isEmpty() || !memes.isEmpty()))
        y += kGap;
    for (int index : audio)
        place(ItemKind::audio, index, QSizeF(cardWidth, kAudioCardHeight));
    if (!others.isEmpty() && (!imageIndexes.isEmpty() || !videos.isEmpty() || !audio.isEmpty()))
        y += kGap;
    for (int index : others)
        place(ItemKind::file, index, QSizeF(cardWidth, kFileCardHeight));

    // The height keeps the gap that place() adds after its last item: a message with one audio
    // card is 68 high, not 64. A block that ends with images has no such tail.
    result.size = result.items.isEmpty() ? QSizeF(0, 0) : QSizeF(width, y);
    return result;
}

// Rounding edges instead of widths keeps gaps even: cells at 0 to 105.4 and 109.4 to 214.8 become
// 0 to 105 and 109 to 215, still 4 apart. Width and height are at least 1.
QRect pixelRect(const QRectF &rect)
{
    const int left = static_cast<int>(std::lround(rect.left()));
    const int top = static_cast<int>(std::lround(rect.top()));
    const int right = static_cast<int>(std::lround(rect.right()));
    const int bottom = static_cast<int>(std::lround(rect.bottom()));
    return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
}

} // namespace message_attachments_layout
