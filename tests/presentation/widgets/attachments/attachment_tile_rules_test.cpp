/*
 * Table-driven checks of the attachment tile rules: tile width and picture fit, the rectangle a
 * picture is drawn in, GIF detection, and icon choice. Each test loops over local rows and shares
 * no state with the others. The sizing rules run as a chain, from picture size to ratio to tile
 * width to fit, while the rectangle test supplies its fits by hand.
 */
#include "presentation/widgets/attachments/attachment_tile_rules.h"

#include <QList>

#include <gtest/gtest.h>

using namespace attachment_tiles;

namespace {

TEST(AttachmentTileRulesTest, TileWidthAndFitFollowThePictureShape)
{
    struct Case
    {
        const char *name;
        // An absent dimension and a zero height both end in the 80-wide cropped tile that a square
        // picture gets.
        std::optional<int> width;
        std::optional<int> height;
        double tileWidth;
        ImageFit::Mode mode;
        double scale;
    };
    // Widths match a tile height of 80 clamped to 72..220, so ratio 1.05 gives 84. The fit depends
    // on how far picture and tile ratios differ: 3 / 2.75 is about 1.09 and is contained with that
    // enlargement, 4 / 2.75 is about 1.45 and is cropped, 5.5 / 2.75 is exactly 2 and still
    // cropped, and 6 / 2.75 is about 2.18 and is shown whole.
    const QList<Case> cases = {
        { "square photo", 1000, 1000, 80, ImageFit::Mode::cover, 1.0 },
        { "panorama cut to 2.75, cropped", 4000, 1000, 220, ImageFit::Mode::cover, 1.0 },
        { "thin strip shown whole", 600, 100, 220, ImageFit::Mode::contain, 1.0 },
        { "portrait raised to 72, shown whole", 100, 400, 72, ImageFit::Mode::contain, 1.0 },
        { "size unknown", std::nullopt, std::nullopt, 80, ImageFit::Mode::cover, 1.0 },
        { "width unknown", std::nullopt, 500, 80, ImageFit::Mode::cover, 1.0 },
        { "zero height counts as unknown", 500, 0, 80, ImageFit::Mode::cover, 1.0 },
        { "ratio 1.05 fills exactly", 1050, 1000, 84, ImageFit::Mode::cover, 1.0 },
        { "slightly wider: contained and enlarged", 3000, 1000, 220, ImageFit::Mode::contain, 3.0 / 2.75 },
        { "narrow below 0.75 but within 2x: cropped", 700, 1000, 72, ImageFit::Mode::cover, 1.0 },
        { "twice as wide exactly: cropped", 5500, 1000, 220, ImageFit::Mode::cover, 1.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double ratio = imageRatio(c.width, c.height);
        const double width = tileWidth(ratio);
        EXPECT_DOUBLE_EQ(width, c.tileWidth);
        // Takes the computed width, not the expected one, so a wrong tile width can also show up
        // as a wrong fit.
        const ImageFit fit = imageFit(width, ratio);
        EXPECT_EQ(fit.mode, c.mode);
        EXPECT_NEAR(fit.scale, c.scale, 1e-9);
    }
}

TEST(AttachmentTileRulesTest, FittedRectsContainCoverAndEnlargeAboutTheCentre)
{
    struct Case
    {
        const char *name;
        QSizeF image;
        ImageFit fit;
        QRectF expected;
    };
    const QRectF box(0, 0, 200, 80);
    // For the enlarged row, 50x100 first shrinks by 0.8 to 40x80, then grows by 1.5 to 60x120.
    // Centred on (100, 40), it starts at (70, -20), so the result may extend outside the box.
    const QList<Case> cases = {
        { "contain wide", QSizeF(400, 80), { ImageFit::Mode::contain, 1.0 }, QRectF(0, 20, 200, 40) },
        { "cover wide", QSizeF(400, 80), { ImageFit::Mode::cover, 1.0 }, QRectF(-100, 0, 400, 80) },
        { "contain tall", QSizeF(50, 100), { ImageFit::Mode::contain, 1.0 }, QRectF(80, 0, 40, 80) },
        { "contain enlarged", QSizeF(50, 100), { ImageFit::Mode::contain, 1.5 }, QRectF(70, -20, 60, 120) },
        { "empty picture takes the box", QSizeF(0, 0), { ImageFit::Mode::cover, 1.0 }, box },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedImageRect(c.image, box, c.fit), c.expected);
    }
}

TEST(AttachmentTileRulesTest, GifIsToldByTypeWithoutParametersOrByName)
{
    struct Case
    {
        const char *mimeType;
        const char *fileName;
        bool gif;
    };
    // Either the type or the name suffix is enough. Type matching ignores case, outer spaces and
    // parameters but needs the whole type, so "image/gifs" fails; a name needs a final ".gif", so
    // plain "gif" fails.
    const QList<Case> cases = {
        { "image/gif", "a.png", true },
        { " Image/GIF ; charset=binary", "a", true },
        { "image/png", "Party.GIF", true },
        { "application/octet-stream", "loop.gif", true },
        { "image/gifs", "a.png", false },
        { "image/png", "a.gif.png", false },
        { "", "gif", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mimeType) + " " + c.fileName);
        EXPECT_EQ(isGif(QString::fromLatin1(c.mimeType), QString::fromLatin1(c.fileName)), c.gif);
    }
}

TEST(AttachmentTileRulesTest, FileIconsDifferBetweenPendingAndExistingFiles)
{
    struct Case
    {
        const char *mimeType;
        FileIcon pending;
        FileIcon existing;
    };
    const QList<Case> cases = {
        { "application/pdf", FileIcon::pdf, FileIcon::pdf },
        { "text/plain", FileIcon::document, FileIcon::generic },
        { "application/zip", FileIcon::archive, FileIcon::generic },
        { "image/png", FileIcon::generic, FileIcon::image },
        { "video/mp4", FileIcon::generic, FileIcon::video },
        { "audio/ogg", FileIcon::generic, FileIcon::audio },
        { "application/x-unknown", FileIcon::generic, FileIcon::generic },
        { "", FileIcon::generic, FileIcon::generic },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimeType);
        EXPECT_EQ(pendingFileIcon(QString::fromLatin1(c.mimeType)), c.pending);
        EXPECT_EQ(existingFileIcon(QString::fromLatin1(c.mimeType)), c.existing);
    }
    // The rows compare enum values only, so this separately ensures that archives get a distinct
    // icon name.
    EXPECT_NE(iconName(FileIcon::archive), iconName(FileIcon::generic));
}

} // namespace
