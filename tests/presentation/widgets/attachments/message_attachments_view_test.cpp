// The attachments block of one message: items where the layout puts them,
// kept across updates, and the grid's look for common image counts.
#include "presentation/widgets/attachments/message_attachments_view.h"

#include "media_views_fixture.h"
#include "presentation/widgets/attachments/image_attachment_tile.h"
#include "presentation/widgets/attachments/meme_attachment_view.h"
#include "screenshot.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QtMath>

#include <gtest/gtest.h>

#include <limits>

using media_views::MediaViewsFixture;
using media_views::pngBytes;

namespace {

// No limit from the bubble, so the grid takes its full 420 in these tests.
constexpr qreal kUnboundedWidth = std::numeric_limits<qreal>::infinity();

// The id doubles as the file name, and every file is 800x600, whatever its type. The fields are
// filled by position, so this list has to follow the order in which FileAttachment::Fields
// declares them.
FileAttachment viewFile(const QString &id, const QString &mime, const QString &type,
    FileAttachmentStatus status = FileAttachmentStatus::uploading)
{
    return FileAttachment(FileAttachment::Fields { id, id, mime, 1000, type, status, 800, 600, std::nullopt });
}

MemeAttachment viewMeme(const QString &id)
{
    MemeAttachment::Fields fields;
    fields.itemId = id;
    fields.width = 200;
    fields.height = 100;
    return MemeAttachment(fields);
}

class MessageAttachmentsViewTest : public MediaViewsFixture
{
};

TEST_F(MessageAttachmentsViewTest, ItemsStandWhereTheLayoutPutsThem)
{
    // One file for each way a file can be shown, with two images so that the grid has neighbouring
    // cells. Together with the meme that makes six items: the meme at 0, the images at 1 and 2,
    // then video, audio and document.
    const QList<FileAttachment> viewFiles { viewFile("a", "image/png", "image"), viewFile("b", "image/png", "image"),
        viewFile("v", "video/mp4", "video"), viewFile("s", "audio/ogg", "audio"),
        viewFile("d", "application/pdf", "document") };
    MessageAttachmentsView view(viewFiles, { viewMeme("m") }, services, {}, kUnboundedWidth, window.get());
    const message_attachments_layout::Layout &layout = view.blockLayout();
    ASSERT_EQ(view.items().size(), 6);
    for (int i = 0; i < view.items().size(); ++i) {
        SCOPED_TRACE(i);
        // Widgets have whole-pixel geometry, so the comparison goes through pixelRect. It also
        // fixes that items() and layout.items run in the same order, which the index here depends
        // on.
        EXPECT_EQ(view.items().at(i)->geometry(), message_attachments_layout::pixelRect(layout.items.at(i).rect));
    }
    EXPECT_NE(qobject_cast<MemeAttachmentView *>(view.items().at(0)), nullptr);
    EXPECT_NE(qobject_cast<ImageAttachmentTile *>(view.items().at(1)), nullptr);
    EXPECT_EQ(view.size(), view.sizeHint());
    // A fractional block height is rounded up, so the last item is not cut off at the bottom.
    EXPECT_EQ(view.sizeHint().height(), qCeil(layout.size.height()));

    MessageAttachmentsView empty({}, {}, services, {}, kUnboundedWidth, window.get());
    EXPECT_TRUE(empty.items().isEmpty());
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
}

TEST_F(MessageAttachmentsViewTest, AnUpdateKeepsTheViewsOfItemsThatStay)
{
    const FileAttachment a = viewFile("a", "image/png", "image");
    const FileAttachment b = viewFile("b", "image/png", "image");
    const FileAttachment doc = viewFile("d", "application/pdf", "document");
    MessageAttachmentsView view({ a, b, doc }, { viewMeme("m") }, services, {}, kUnboundedWidth, window.get());
    // A QPointer becomes null when its widget is destroyed, so the list tells a kept view from a
    // deleted one without touching freed memory. The order is meme, a, b, document.
    QList<QPointer<QWidget>> before;
    for (QWidget *item : view.items())
        before << item;

    // The meme is a newly built object with equal fields, so views have to be matched by what the
    // attachment holds and not by which object it is.
    view.setAttachments({ a, b, doc }, { viewMeme("m") });
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(view.items().at(i), before.at(i).data()) << i;

    // b leaves: a and the rest stay; the document's finished upload is a new card.
    view.setAttachments({ a, doc.copyWith(FileAttachmentStatus::ready) }, { viewMeme("m") });
    // The old views of b and of the document are checked right after the update, with no event
    // loop turn in between, so a deferred deletion would still leave their pointers set.
    ASSERT_EQ(view.items().size(), 3);
    EXPECT_EQ(view.items().at(0), before.at(0).data());
    EXPECT_EQ(view.items().at(1), before.at(1).data());
    EXPECT_TRUE(before.at(2).isNull());
    EXPECT_TRUE(before.at(3).isNull());
    // The single remaining image now fills the grid's width.
    EXPECT_EQ(view.items().at(1)->width(), 420);
}

TEST_F(MessageAttachmentsViewTest, TheSameFileTwiceOpensTheViewerAtItsFirstPosition)
{
    const FileAttachment a = viewFile("a", "image/png", "image");
    const FileAttachment b = viewFile("b", "image/png", "image");
    MessageAttachmentsView view({ a, b, a }, {}, services, {}, kUnboundedWidth, window.get());
    QList<int> positions;
    // The cast is used without a null check, which holds because the block contains nothing but
    // images.
    for (QWidget *item : view.items())
        positions << qobject_cast<ImageAttachmentTile *>(item)->inputs().position;
    EXPECT_EQ(positions, (QList<int> { 0, 1, 0 }));
}

TEST_F(MessageAttachmentsViewTest, ScreenshotOfGridLayouts)
{
    const QList<QColor> colours { QColor(0x2B, 0xA9, 0xB3), QColor(0xFA, 0xA6, 0x1A), QColor(0x57, 0xF2, 0x87),
        QColor(0xED, 0x42, 0x45), QColor(0x1A, 0x7F, 0x87) };
    // The PNG has a quarter of the declared width and height, which keeps it small while the
    // layout still works from the full size. The index names the file and picks its colour,
    // starting over after five.
    auto stored = [&](int index, int width, int height) {
        return storedImage(QStringLiteral("p%1.png").arg(index), QStringLiteral("image/png"),
            pngBytes(width / 4, height / 4, colours.at(index % colours.size())), width, height);
    };
    QList<QList<FileAttachment>> grids;
    // Runs on across all grids, so that no two stored images share a name.
    int n = 0;
    for (int count = 1; count <= 5; ++count) {
        QList<FileAttachment> grid;
        // The sizes vary with i to give mixed ratios: 1200x1000, 800x800, 1200x800, 800x1000 and
        // 1200x800 for a grid of five.
        for (int i = 0; i < count; ++i, ++n)
            grid << stored(n, i % 2 ? 800 : 1200, i % 3 ? 800 : 1000);
        grids << grid;
    }
    // A 4:1 panorama beside two squares covers a ratio far from the others. Elements of a braced
    // list are evaluated left to right, so the n++ calls number the files in order.
    grids << QList<FileAttachment> { stored(n++, 4000, 1000), stored(n++, 1000, 1000), stored(n++, 1000, 1000) };

    auto *row = new QWidget(window.get());
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(16);
    QList<MessageAttachmentsView *> views;
    for (const QList<FileAttachment> &grid : grids) {
        auto *view = new MessageAttachmentsView(grid, {}, services, {}, 300, row);
        // Fixing the size to the hint keeps the row's layout from stretching a view beyond its
        // computed grid.
        view->setFixedSize(view->sizeHint());
        layout->addWidget(view, 0, Qt::AlignTop);
        views << view;
    }
    row->adjustSize();
    row->show();
    // Images arrive asynchronously, so the picture is taken only once every tile has one. The cast
    // can go unchecked because the grids hold images only.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (MessageAttachmentsView *view : views) {
                for (QWidget *item : view->items()) {
                    if (qobject_cast<ImageAttachmentTile *>(item)->image().isNull())
                        return false;
                }
            }
            return true;
        },
        10000));
    saveScreenshot(row, QStringLiteral("image_grid_layouts"));
}

} // namespace
