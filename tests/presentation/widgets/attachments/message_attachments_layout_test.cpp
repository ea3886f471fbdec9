/*
 * Checks the geometry functions behind a message's attachments block without creating a widget.
 * Files and memes go into mal::layout with a width limit, and it returns a stacked list of items,
 * the grid rows and a total size. memeSize and videoSize are tried alone for their ratio limits,
 * and pixelRect for turning fractional rectangles into whole pixels. The small builders below make
 * attachments with just the fields that matter here, and blockDescribe flattens a layout to one
 * string so that a whole stack is compared at once.
 */
#include "presentation/widgets/attachments/message_attachments_layout.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace mal = message_attachments_layout;

namespace {

// An infinite width leaves the layout's own maximums as the only limits, so the expected sizes are
// 320 for a meme or video and 420 for the grid.
constexpr qreal kBlockUnbounded = std::numeric_limits<qreal>::infinity();

// MIME type and file type are separate arguments because the layout looks at both, and some cases
// below make them disagree. Width and height stay unset by default, which is how an attachment of
// unknown size is expressed.
FileAttachment blockFile(const QString &id, const QString &mime, const QString &type = QStringLiteral("other"),
    std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt)
{
    FileAttachment::Fields fields;
    fields.fileId = id;
    fields.fileName = id;
    fields.mimeType = mime;
    fields.fileType = type;
    fields.width = width;
    fields.height = height;
    return FileAttachment(fields);
}

FileAttachment blockImage(const QString &id, std::optional<int> width = 1000, std::optional<int> height = 1000)
{
    return blockFile(id, QStringLiteral("image/jpeg"), QStringLiteral("image"), width, height);
}

MemeAttachment blockMeme(const QString &id, int width, int height, MemeContentType type = MemeContentType::gif)
{
    MemeAttachment::Fields fields;
    fields.itemId = id;
    fields.contentType = type;
    fields.width = width;
    fields.height = height;
    fields.mimeType = QStringLiteral("image/gif");
    return MemeAttachment(fields);
}

// Gives one "kind#index@top" entry per item, in layout order. The index points into the list the
// item came from, so memes and files are numbered apart: a meme followed by a PDF reads "meme#0@0
// file#0@324".
QString blockDescribe(const mal::Layout &layout)
{
    QStringList parts;
    for (const mal::Item &item : layout.items) {
        // Indexed by the numeric value of the item's kind, so the names must stay in the order of
        // that enum. A new or moved kind needs the same change here.
        const char *kind[] = { "meme", "image", "video", "audio", "file" };
        parts.append(QStringLiteral("%1#%2@%3")
                         .arg(QLatin1String(kind[static_cast<int>(item.kind)]))
                         .arg(item.index)
                         .arg(item.rect.top()));
    }
    return parts.join(QLatin1Char(' '));
}

TEST(MessageAttachmentsLayoutTest, BlocksStackInOrderWithTheirGaps)
{
    struct Case
    {
        const char *name;
        QList<FileAttachment> files;
        QList<MemeAttachment> memes;
        QString items;
        qreal height;
    };
    const FileAttachment pdf = blockFile(QStringLiteral("doc"), QStringLiteral("application/pdf"));
    const FileAttachment song = blockFile(QStringLiteral("song"), QStringLiteral("audio/ogg"), QStringLiteral("audio"));
    const FileAttachment clip
        = blockFile(QStringLiteral("clip"), QStringLiteral("video/webm"), QStringLiteral("video"), 1600, 900);
    const MemeAttachment square = blockMeme(QStringLiteral("m"), 100, 100);
    // The grid's widest size is 420, and a 2:1 image at that width is 420 / 2 = 210 high.
    const qreal photo = 210; // one 1000x500 image at 420
    const FileAttachment wide = blockImage(QStringLiteral("wide"), 1000, 500);
    // The heights come from a few fixed parts: a 100x100 meme is 320, a 16:9 video 180, an audio
    // 64 and a file 52, each with 4 below. A grid, video or audio puts another 4 before the block
    // that follows, but a meme followed directly by a file adds none. For meme, grid and file this
    // gives 320 + 4 + 4 = 328 for the grid's top, 328 + 210 + 4 = 542 for the file's top and 542 +
    // 52 + 4 = 598 in all.
    const QList<Case> cases = {
        { "nothing takes no space", {}, {}, QString(), 0 },
        { "memes alone: 4 below each, no gaps", {}, { square, square }, QStringLiteral("meme#0@0 meme#1@324"), 648 },
        { "memes then files: no gap added between them", { pdf }, { square }, QStringLiteral("meme#0@0 file#0@324"),
            324 + 52 + 4 },
        { "meme, grid, file: gaps around the grid, none below it", { wide, pdf }, { square },
            QStringLiteral("meme#0@0 image#0@328 file#1@%1").arg(328 + photo + 4), 328 + photo + 4 + 52 + 4 },
        { "grid then video, audio and file", { wide, clip, song, pdf }, {},
            QStringLiteral("image#0@0 video#1@%1 audio#2@%2 file#3@%3")
                .arg(photo + 4)
                .arg(photo + 4 + 180 + 4 + 4)
                .arg(photo + 4 + 180 + 4 + 4 + 64 + 4 + 4),
            photo + 4 + 180 + 4 + 4 + 64 + 4 + 4 + 52 + 4 },
        { "a file alone has only the space below it", { pdf }, {}, QStringLiteral("file#0@0"), 56 },
        { "an image typed as video shows in both places",
            { blockFile(QStringLiteral("x"), QStringLiteral("image/png"), QStringLiteral("video"), 1000, 500) }, {},
            QStringLiteral("image#0@0 video#0@%1").arg(photo + 4), photo + 4 + 160 + 4 },
        { "audio typed file with a video MIME type is video and audio",
            { blockFile(QStringLiteral("y"), QStringLiteral("video/mp4"), QStringLiteral("audio")) }, {},
            QStringLiteral("video#0@0 audio#0@188"), 188 + 64 + 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const mal::Layout layout = mal::layout(c.files, c.memes, kBlockUnbounded);
        EXPECT_EQ(blockDescribe(layout), c.items);
        EXPECT_NEAR(layout.size.height(), c.height, 0.01);
        // An empty expected string stands for a layout with no items, so the same table also
        // covers isEmpty() in both directions.
        EXPECT_EQ(layout.isEmpty(), c.items.isEmpty());
    }
}

TEST(MessageAttachmentsLayoutTest, MemeAndVideoBoxesKeepTheirRatioRules)
{
    struct Case
    {
        const char *name;
        QSizeF size;
        QSizeF expected;
    };
    const FileAttachment unsized = blockFile(QStringLiteral("v"), QStringLiteral("video/mp4"), QStringLiteral("video"));
    // The ratio is width / height, held between 0.5 and 2.5, and the box then has to fit a 320
    // square, or 160 for stickers. A 1000x100 meme has ratio 10, becomes 2.5 and gets 320 / 2.5 =
    // 128 of height. A 100x1000 one has ratio 0.1, becomes 0.5 and is limited by height instead,
    // so its width is 320 * 0.5 = 160. With no usable size a meme falls back to a square and a
    // video to 16:9.
    const QList<Case> cases = {
        { "meme of width 0 is square", mal::memeSize(blockMeme(QStringLiteral("a"), 0, 500), kBlockUnbounded),
            { 320, 320 } },
        { "meme 1000x100 at 2.5", mal::memeSize(blockMeme(QStringLiteral("a"), 1000, 100), kBlockUnbounded),
            { 320, 128 } },
        { "meme 100x1000 at 0.5", mal::memeSize(blockMeme(QStringLiteral("a"), 100, 1000), kBlockUnbounded),
            { 160, 320 } },
        { "sticker capped at 160",
            mal::memeSize(blockMeme(QStringLiteral("a"), 2000, 2000, MemeContentType::sticker), kBlockUnbounded),
            { 160, 160 } },
        { "wide sticker",
            mal::memeSize(blockMeme(QStringLiteral("a"), 1000, 100, MemeContentType::sticker), kBlockUnbounded),
            { 160, 64 } },
        { "meme in a narrow bubble", mal::memeSize(blockMeme(QStringLiteral("a"), 100, 100), 200), { 200, 200 } },
        { "video without a size at 16:9", mal::videoSize(unsized, kBlockUnbounded), { 320, 180 } },
        { "video 100x1000 at 0.5",
            mal::videoSize(
                blockFile(QStringLiteral("v"), QStringLiteral("video/mp4"), QStringLiteral("video"), 100, 1000),
                kBlockUnbounded),
            { 160, 320 } },
        { "video 4000x1000 at 2.5",
            mal::videoSize(
                blockFile(QStringLiteral("v"), QStringLiteral("video/mp4"), QStringLiteral("video"), 4000, 1000),
                kBlockUnbounded),
            { 320, 128 } },
        { "video in a narrow bubble", mal::videoSize(unsized, 240), { 240, 135 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.size.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(c.size.height(), c.expected.height(), 0.01);
    }
}

TEST(MessageAttachmentsLayoutTest, GridCellsCarryFitPositionAndWidth)
{
    // The same file twice opens the viewer at its first position.
    const FileAttachment a = blockImage(QStringLiteral("a"));
    const FileAttachment b = blockImage(QStringLiteral("b"));
    const mal::Layout twice = mal::layout({ a, b, a }, {}, kBlockUnbounded);
    // The repeated file still gets its own cell; only its viewer position is shared with the first
    // cell. The assertion also guards the at() calls below.
    ASSERT_EQ(twice.items.size(), 3);
    EXPECT_EQ(twice.items.at(0).imagePosition, 0);
    EXPECT_EQ(twice.items.at(1).imagePosition, 1);
    EXPECT_EQ(twice.items.at(2).imagePosition, 0);
    EXPECT_EQ(twice.items.at(2).fit, ImageFit::Mode::cover);
    // Cells of a row sit side by side with a 4 px gap; the block is as wide as the row.
    EXPECT_NEAR(twice.items.at(1).rect.left(), twice.items.at(0).rect.right() + 4, 0.01);
    EXPECT_NEAR(twice.size.width(), twice.rows.first().totalWidth(), 0.01);

    struct Case
    {
        const char *name;
        QList<FileAttachment> images;
        ImageFit::Mode fit;
    };
    // A lone image is shown whole only if its size is unknown or has a zero side, since no ratio
    // for the cell can be derived from it. With several images the cells are filled even when one
    // size is missing.
    const QList<Case> cases = {
        { "one image without a size is shown whole", { blockImage(QStringLiteral("u"), std::nullopt, std::nullopt) },
            ImageFit::Mode::contain },
        { "one image with zero height is shown whole", { blockImage(QStringLiteral("u"), 500, 0) },
            ImageFit::Mode::contain },
        { "one sized image fills its cell", { a }, ImageFit::Mode::cover },
        { "unsized among several fill their cells", { blockImage(QStringLiteral("u"), std::nullopt, std::nullopt), a },
            ImageFit::Mode::cover },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mal::layout(c.images, {}, kBlockUnbounded).items.first().fit, c.fit);
    }
}

TEST(MessageAttachmentsLayoutTest, GridWidthIsKeptTo180Through420)
{
    // The three widths fall below, inside and above the range. At 100 the grid is wider than the
    // space offered, so a caller cannot assume that the block fits the width it passed.
    const FileAttachment a = blockImage(QStringLiteral("a"), 1000, 500);
    EXPECT_NEAR(mal::layout({ a }, {}, 100).size.width(), 180, 0.01);
    EXPECT_NEAR(mal::layout({ a }, {}, 300).size.width(), 300, 0.01);
    EXPECT_NEAR(mal::layout({ a }, {}, 900).size.width(), 420, 0.01);
}

TEST(MessageAttachmentsLayoutTest, PixelRectsKeepGapsBetweenNeighbours)
{
    // The row runs from 0 to 137.33 and from 141.33 to 278.66. Rounding the edges gives 137, 141
    // and 279. Rounding the second width on its own would end the row at 141 + 137 = 278, one
    // pixel short.
    const QRect left = mal::pixelRect(QRectF(0, 0, 137.33, 145));
    const QRect right = mal::pixelRect(QRectF(141.33, 0, 137.33, 145));
    // QRect::right() is left + width - 1, the last pixel inside, hence the extra 1: 141 - 136 - 1
    // = 4.
    EXPECT_EQ(right.left() - left.right() - 1, 4);
    // The pair ends where the unrounded row ends.
    EXPECT_EQ(right.left() + right.width(), 279);
}

} // namespace
