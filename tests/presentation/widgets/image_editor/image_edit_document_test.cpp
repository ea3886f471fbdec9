// The list of edits replayed over the source: undo and redo, the history
// limit, the eraser's reach, crops and turns, and the output size.
#include "presentation/widgets/image_editor/image_edit_document.h"
#include "presentation/widgets/image_editor/image_editor_widget.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// One flat colour, so a pixel that differs after a render was put there by an edit.
QImage editDocTestSource(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    return image;
}

// The default width of 4 spreads 2 px to each side of the line, so a line at y = 50 covers about
// 48 to 52.
PaintShape editDocTestLine(QPointF from, QPointF to, QColor color = Qt::red, qreal width = 4)
{
    PaintShape shape;
    shape.tool = PaintTool::line;
    shape.points = { from, to };
    shape.color = color;
    shape.width = width;
    return shape;
}

} // namespace

TEST(ImageEditDocumentTest, UndoAndRedoReplayTheSameImages)
{
    const QImage source = editDocTestSource(120, 80);
    ImageEditDocument document(source.size());
    // The baseline is a render with no edits rather than the source itself, so both sides of the
    // later comparisons come through the same path.
    const QImage untouched = document.render(source, 1);
    document.push(editDocTestLine({ 10, 10 }, { 110, 10 }));
    const QImage oneLine = document.render(source, 1);
    PaintShape box;
    box.tool = PaintTool::rectangle;
    box.points = { { 20, 20 }, { 60, 60 } };
    box.fill = true;
    box.color = Qt::yellow;
    document.push(box);
    const QImage twoItems = document.render(source, 1);
    // These two checks give the undo checks their meaning: if an edit drew nothing, the renders
    // before and after it would be equal anyway.
    ASSERT_NE(oneLine, untouched);
    ASSERT_NE(twoItems, oneLine);
    EXPECT_EQ(twoItems.pixelColor(40, 40), QColor(Qt::yellow)) << "filled";

    // Two pushes allow exactly two undos; the third returns false and changes nothing.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.render(source, 1), oneLine);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.render(source, 1), untouched);
    EXPECT_FALSE(document.undo());
    EXPECT_FALSE(document.hasChanges());
    ASSERT_TRUE(document.redo());
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.render(source, 1), twoItems);
    EXPECT_FALSE(document.redo());

    // A new edit after an undo drops what could have been redone.
    document.undo();
    // The undone box covered (40, 40) and the blue line at y = 70 stays clear of it, so source
    // grey at that pixel shows that the box is not replayed.
    document.push(editDocTestLine({ 10, 70 }, { 110, 70 }, Qt::blue));
    EXPECT_FALSE(document.canRedo());
    EXPECT_EQ(document.render(source, 1).pixelColor(40, 40), source.pixelColor(40, 40));
}

TEST(ImageEditDocumentTest, HistoryKeepsAThousandStepsAndOlderEditsStayDrawn)
{
    const QImage source = editDocTestSource(40, 40);
    ImageEditDocument document(source.size());
    // The first five edits paint the top row; the rest a spot far from it.
    for (int i = 0; i < 5; ++i)
        document.push(editDocTestLine({ i * 8.0, 1 }, { i * 8.0 + 7, 1 }, Qt::green, 2));
    // With the five above, five more edits are pushed than the history holds, so the five oldest
    // can no longer be undone.
    for (int i = 0; i < ImageEditDocument::kHistoryLimit; ++i)
        document.push(editDocTestLine({ 30, 30 }, { 31, 31 }, Qt::red, 1));
    EXPECT_EQ(document.undoDepth(), ImageEditDocument::kHistoryLimit);
    int undone = 0;
    while (document.undo())
        ++undone;
    EXPECT_EQ(undone, ImageEditDocument::kHistoryLimit);
    const QImage rendered = document.render(source, 1);
    // (4, 1) lies on the very first line, which runs from x = 0 to 7, so this is the oldest edit
    // of all.
    EXPECT_EQ(rendered.pixelColor(4, 1).green(), 255) << "edits beyond the history are still part of the image";
    EXPECT_EQ(rendered.pixelColor(30, 30), source.pixelColor(30, 30));
    // Having nothing left to undo is not the same as being unchanged: the five green lines remain
    // in the output.
    EXPECT_TRUE(document.hasChanges());
}

TEST(ImageEditDocumentTest, TheEraserReachesItemsDrawnSinceTheLastCrop)
{
    const QImage source = editDocTestSource(100, 100);
    ImageEditDocument document(source.size());
    // The id that push returns is what itemsAt reports and what EraseItems takes.
    const int early = document.push(editDocTestLine({ 0, 50 }, { 100, 50 }));
    EXPECT_EQ(document.itemsAt({ 50, 51 }, 2), QList<int>({ early }));
    // 30 px from the line, well past its half width of 2 plus the reach of 2.
    EXPECT_TRUE(document.itemsAt({ 50, 80 }, 2).isEmpty());
    document.push(EraseItems { { early } });
    EXPECT_TRUE(document.itemsAt({ 50, 51 }, 2).isEmpty()) << "erased items are not hit again";
    EXPECT_EQ(document.render(source, 1), source) << "the erased line is gone";
    // Erasing is a step of its own in the history, so a single undo restores the line.
    document.undo();
    EXPECT_EQ(document.render(source, 1).pixelColor(50, 50), QColor(Qt::red)) << "undoing the eraser brings it back";

    // The crop starts at the origin and keeps y = 50, so the line is still in the picture at the
    // same coordinates. The miss below therefore comes from the crop itself, not from a shifted
    // position.
    document.push(CropRotate { 0, false, QRectF(0, 0, 100, 60) });
    EXPECT_TRUE(document.itemsAt({ 50, 50 }, 2).isEmpty()) << "drawn before the crop: out of reach";
    const int late = document.push(editDocTestLine({ 0, 10 }, { 100, 10 }, Qt::blue));
    EXPECT_EQ(document.itemsAt({ 50, 10 }, 2), QList<int>({ late }));
}

TEST(ImageEditDocumentTest, CropsAndTurnsChangeTheSizeAndWhereLaterEditsLand)
{
    QImage source = editDocTestSource(400, 200);
    // A marker in the top-left corner shows where each turn puts it.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            source.setPixelColor(x, y, Qt::white);
    // A quarter turn is clockwise: (x, y) of the 400 by 200 source moves to (199 - y, x), so the
    // corner square ends up at x 190 to 199. The crop rectangle is in turned coordinates: cutting
    // from x = 100 moves the marker from 195 to 95.
    const struct
    {
        const char *name;
        CropRotate step;
        QSize size;
        QPoint marker; // where the white corner ends up
    } cases[] = {
        { "a quarter turn", { 1, false, {} }, { 200, 400 }, { 195, 5 } },
        { "a half turn", { 2, false, {} }, { 400, 200 }, { 395, 195 } },
        { "mirrored", { 0, true, {} }, { 400, 200 }, { 395, 5 } },
        { "cropped to the corner", { 0, false, QRectF(0, 0, 50, 40) }, { 50, 40 }, { 5, 5 } },
        { "turned then cropped", { 1, false, QRectF(100, 0, 100, 100) }, { 100, 100 }, { 95, 5 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImageEditDocument document(source.size());
        document.push(c.step);
        EXPECT_EQ(document.currentSize(), QSizeF(c.size));
        const QImage full = document.render(source, 1);
        EXPECT_EQ(full.size(), c.size);
        EXPECT_EQ(full.pixelColor(c.marker), QColor(Qt::white));
        // Half scale (the preview) gives the same picture at half the size.
        EXPECT_EQ(document.render(source, 0.5).size(), c.size / 2);
    }
}

TEST(ImageEditDocumentTest, OutputFitsTwoThousandPixelsWithoutEnlarging)
{
    // The longer side sets the scale: 5000 by 3000 shrinks by 0.4 to 2000 by 1200. In the last
    // case the limit applies to the crop, not to the source: shrinking first would leave 600 by
    // 360 instead of 1500 by 900.
    const struct
    {
        const char *name;
        QSize source;
        std::optional<CropRotate> step;
        QSize output;
    } cases[] = {
        { "wide photo", { 5000, 3000 }, std::nullopt, { 2000, 1200 } },
        { "tall photo", { 3000, 5000 }, std::nullopt, { 1200, 2000 } },
        { "square", { 2500, 2500 }, std::nullopt, { 2000, 2000 } },
        { "small stays small", { 1000, 800 }, std::nullopt, { 1000, 800 } },
        { "turned wide photo", { 5000, 3000 }, CropRotate { 1, false, {} }, { 1200, 2000 } },
        { "crop within the limit keeps full detail", { 5000, 3000 },
            CropRotate { 0, false, QRectF(100, 100, 1500, 900) }, { 1500, 900 } },
    };
    ImageEditorConfig config;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = editDocTestSource(c.source.width(), c.source.height());
        ImageEditDocument document(source.size());
        if (c.step)
            document.push(*c.step);
        const QByteArray bytes = ImageEditorOutput::produce(source, document, config);
        // The size is read from the decoded JPEG, so encoding is covered as well as scaling.
        EXPECT_EQ(QImage::fromData(bytes, "JPEG").size(), c.output);
    }
}
