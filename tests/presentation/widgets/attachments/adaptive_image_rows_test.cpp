/*
 * Checks how a list of image attachments is laid out as rows of cells, in four respects: exact
 * sizes, how many images each row takes, limits over many mixed inputs, and the clamping of the
 * available width. Small helpers turn plain width and height pairs into attachments with numbered
 * ids, and each test passes these to `buildAdaptiveImageRows` and reads the returned rows.
 * Expected sizes assume a gap of 4 between cells. The ids let a test prove that no image was lost,
 * repeated or moved.
 */
#include "presentation/widgets/attachments/adaptive_image_rows.h"

#include <QList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A negative side means the attachment gets no value for it, while 0 is passed on as a real 0. The
// two are separate inputs that should lay out alike.
struct RowsSize
{
    int width = 0;
    int height = 0;
};

// The index goes into the file id, which the order check later compares, so it must be unique
// within one list.
FileAttachment gridImage(int index, RowsSize size)
{
    FileAttachment::Fields fields;
    fields.fileId = QStringLiteral("img-%1").arg(index);
    fields.fileName = QStringLiteral("photo%1.jpg").arg(index);
    fields.mimeType = QStringLiteral("image/jpeg");
    fields.fileType = QStringLiteral("image");
    if (size.width >= 0)
        fields.width = size.width;
    if (size.height >= 0)
        fields.height = size.height;
    return FileAttachment(fields);
}

QList<FileAttachment> gridImages(const QList<RowsSize> &sizes)
{
    QList<FileAttachment> images;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        images.append(gridImage(static_cast<int>(i), sizes.at(i)));
    return images;
}

QList<RowsSize> rowsRepeated(RowsSize size, int count)
{
    return QList<RowsSize>(count, size);
}

constexpr RowsSize kRowsSquare { 1000, 1000 };
// Leaves both width and height unset, as for an image whose size was not recorded.
constexpr RowsSize kRowsUnknown { -1, -1 };
constexpr RowsSize kRowsPanorama { 4000, 1000 };

struct RowsExpectedRow
{
    double height;
    QList<double> widths;
};

TEST(AdaptiveImageRowsTest, RowsFollowTheWorkedExamples)
{
    struct Case
    {
        const char *name;
        QList<RowsSize> images;
        double width;
        QList<RowsExpectedRow> rows;
    };
    // Three cells in 420 leave 420 - 2 * 4 = 412 for the images, a third of it each.
    const double third = 412.0 / 3.0; // 137.33
    // Some expected sizes come from limits and not from the image's own ratio. The 500 x 2000
    // image has ratio 0.25 but gets 189 = 420 * 0.45. The panorama at 180 would be 180 / 4 = 45
    // high and is raised to 72. Two images of ratio 3.3 get cells of (180 - 4) / 2 = 88 and a
    // height of 88 / 2.9, about 30.34. Three of ratio 0.9 would be 145 * 0.9 = 130.5 wide and are
    // widened to 137.33.
    const QList<Case> cases = {
        { "one 1000x500 in an unbounded space", { { 1000, 500 } }, 420, { { 210, { 420 } } } },
        { "one image without a size", { kRowsUnknown }, 300, { { 300 / 1.35, { 300 } } } },
        { "zero width counts as no size", { { 0, 500 } }, 300, { { 300 / 1.35, { 300 } } } },
        { "tall image capped at 420 high", { { 500, 2000 } }, 420, { { 420, { 189 } } } },
        { "panorama at 180: width clamped, height raised to 72", { kRowsPanorama }, 180, { { 72, { 180 } } } },
        { "two of ratio 1.5", { { 1500, 1000 }, { 1500, 1000 } }, 420, { { 416.0 / 3.0, { 208, 208 } } } },
        { "two of ratio 3.3 squeezed into 180", { { 3300, 1000 }, { 3300, 1000 } }, 180,
            { { 176.0 / 5.8, { 88, 88 } } } },
        { "three squares fill the row", rowsRepeated(kRowsSquare, 3), 420, { { third, { third, third, third } } } },
        { "three of ratio 0.9 stretched to 137.33", rowsRepeated({ 900, 1000 }, 3), 420,
            { { 145, { third, third, third } } } },
        { "four squares: two rows left 294 wide", rowsRepeated(kRowsSquare, 4), 420,
            { { 145, { 145, 145 } }, { 145, { 145, 145 } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ImageLayoutRow> rows = buildAdaptiveImageRows(gridImages(c.images), c.width);
        // The counts are asserted before the loops because the indexes below run over the actual
        // rows and are used on the expected ones too.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_NEAR(rows.at(r).height, c.rows.at(r).height, 0.01);
            ASSERT_EQ(rows.at(r).cells.size(), c.rows.at(r).widths.size());
            for (qsizetype k = 0; k < rows.at(r).cells.size(); ++k)
                EXPECT_NEAR(rows.at(r).cells.at(k).width, c.rows.at(r).widths.at(k), 0.01);
        }
    }
}

// Two cells of 208 and one gap give 420, and two of 145 give 294. A row without cells must give 0,
// not the -4 that counting one gap fewer than cells would produce.
TEST(AdaptiveImageRowsTest, TotalWidthAddsGapsBetweenCells)
{
    const QList<ImageLayoutRow> twoOfOnePointFive
        = buildAdaptiveImageRows(gridImages({ { 1500, 1000 }, { 1500, 1000 } }), 420);
    EXPECT_NEAR(twoOfOnePointFive.first().totalWidth(), 420, 0.01);
    const QList<ImageLayoutRow> fourSquares = buildAdaptiveImageRows(gridImages(rowsRepeated(kRowsSquare, 4)), 420);
    EXPECT_NEAR(fourSquares.first().totalWidth(), 294, 0.01);
    EXPECT_EQ(ImageLayoutRow {}.totalWidth(), 0);
}

TEST(AdaptiveImageRowsTest, RowSizesDependOnCountWideImagesAndPanoramas)
{
    struct Case
    {
        const char *name;
        QList<RowsSize> images;
        QList<int> rowSizes;
    };
    // Ratio 2.5 counts as wide here without being a panorama, which the 4000 x 1000 image is.
    const RowsSize wide { 2500, 1000 };
    // Rows are filled from the front and the choice depends on what remains. With wide, square,
    // wide in front of six images, the next three hold two wide ones, so a pair is taken and the
    // remaining four split 2 + 2. With a panorama fourth among eight, three squares form a row,
    // the panorama stands alone and the last four again give 2 + 2. Once three or fewer remain
    // after an earlier row, a panorama no longer breaks them up.
    const QList<Case> cases = {
        { "1", rowsRepeated(kRowsSquare, 1), { 1 } },
        { "2", rowsRepeated(kRowsSquare, 2), { 2 } },
        { "3", rowsRepeated(kRowsSquare, 3), { 3 } },
        { "4 give 2 + 2", rowsRepeated(kRowsSquare, 4), { 2, 2 } },
        { "5 give 2 + 3", rowsRepeated(kRowsSquare, 5), { 2, 3 } },
        { "6 give 3 + 3", rowsRepeated(kRowsSquare, 6), { 3, 3 } },
        { "7 give 3 + 2 + 2", rowsRepeated(kRowsSquare, 7), { 3, 2, 2 } },
        { "8 give 3 + 2 + 3", rowsRepeated(kRowsSquare, 8), { 3, 2, 3 } },
        { "images without sizes are never wide", rowsRepeated(kRowsUnknown, 6), { 3, 3 } },
        { "two wide among the next three make a pair",
            { wide, kRowsSquare, wide, kRowsSquare, kRowsSquare, kRowsSquare }, { 2, 2, 2 } },
        { "one wide among three is not enough",
            { wide, kRowsSquare, kRowsSquare, kRowsSquare, kRowsSquare, kRowsSquare }, { 3, 3 } },
        { "a panorama first stands alone", { kRowsPanorama, kRowsSquare, kRowsSquare }, { 1, 2 } },
        { "a panorama after others starts its own row",
            { kRowsSquare, kRowsSquare, kRowsSquare, kRowsPanorama, kRowsSquare, kRowsSquare, kRowsSquare,
                kRowsSquare },
            { 3, 1, 2, 2 } },
        { "a panorama inside the last three shares their row", { kRowsSquare, kRowsSquare, kRowsPanorama }, { 3 } },
        { "a panorama ending five shares the last row",
            { kRowsSquare, kRowsSquare, kRowsSquare, kRowsSquare, kRowsPanorama }, { 2, 3 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FileAttachment> images = gridImages(c.images);
        const QList<ImageLayoutRow> rows = buildAdaptiveImageRows(images, 420);
        QList<int> sizes;
        // Flattens the cells row by row so they can be compared with the input list.
        QList<FileAttachment> order;
        for (const ImageLayoutRow &row : rows) {
            sizes.append(static_cast<int>(row.cells.size()));
            for (const ImageLayoutCell &cell : row.cells)
                order.append(cell.attachment);
        }
        EXPECT_EQ(sizes, c.rowSizes);
        // Every image once, in message order.
        ASSERT_EQ(order.size(), images.size());
        for (qsizetype i = 0; i < order.size(); ++i)
            EXPECT_EQ(order.at(i).fileId(), images.at(i).fileId());
    }
}

TEST(AdaptiveImageRowsTest, RowsNeverExceedTheirSpace)
{
    // Mixed shapes at every width the grid uses: the fit step keeps each
    // row within the width and compensation only widens up to it.
    const QList<RowsSize> shapes = { kRowsSquare, { 300, 1200 }, { 3000, 1000 }, kRowsUnknown, { 900, 1000 },
        kRowsPanorama, { 2300, 1000 }, { 1000, 999 }, { 1, 1000 }, { 1000, 1 } };
    // 17 widths, 9 counts and 10 starting shapes make 1530 layouts, so the trace below is what
    // identifies a failing one.
    for (int width = 180; width <= 420; width += 15) {
        for (int count = 1; count <= 9; ++count) {
            for (int offset = 0; offset < shapes.size(); ++offset) {
                QList<RowsSize> sizes;
                // A step of 3 through ten shapes repeats none within nine images. Offset 8 with
                // three images takes shapes 8, 1 and 4.
                for (int i = 0; i < count; ++i)
                    sizes.append(shapes.at((offset + i * 3) % shapes.size()));
                SCOPED_TRACE(
                    QStringLiteral("width %1, %2 images from %3").arg(width).arg(count).arg(offset).toStdString());
                for (const ImageLayoutRow &row : buildAdaptiveImageRows(gridImages(sizes), width)) {
                    EXPECT_LE(row.totalWidth(), width + 0.01);
                    EXPECT_GT(row.height, 0);
                    for (const ImageLayoutCell &cell : row.cells)
                        EXPECT_GT(cell.width, 0);
                }
            }
        }
    }
}

TEST(AdaptiveImageRowsTest, AvailableWidthIsKeptTo180Through420)
{
    struct Case
    {
        const char *name;
        double maxWidth;
        double expected;
    };
    // Infinity and NaN both mean that no usable limit is known and give the full 420. NaN needs
    // its own case because every ordered comparison with it is false, so a plain clamp cannot be
    // relied on.
    const QList<Case> cases = {
        { "unbounded", std::numeric_limits<double>::infinity(), 420 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 420 },
        { "narrow raised", 100, 180 },
        { "wide cut", 1000, 420 },
        { "inside kept", 300, 300 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(adaptive_image_grid::availableWidth(c.maxWidth), c.expected);
    }
}

TEST(AdaptiveImageRowsTest, SingleImageBelow160StaysWithinTheSpace)
{
    // 120 lies below the 180 floor of `availableWidth`. The row builder is called directly here,
    // so it has to respect the smaller width itself.
    const QList<ImageLayoutRow> rows = buildAdaptiveImageRows(gridImages({ kRowsSquare }), 120);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_LE(rows.first().cells.first().width, 120);
    // No images give no rows at all, so a caller must check before taking the first row.
    EXPECT_TRUE(buildAdaptiveImageRows({}, 420).isEmpty());
}

} // namespace
