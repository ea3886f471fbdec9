// Catalogue items in a message, loaded by address from the loopback file host.
#include "presentation/widgets/attachments/meme_attachment_view.h"

#include "media_views_fixture.h"
#include "presentation/widgets/attachments/attachment_network_saves.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/attachments/message_attachments_layout.h"
#include "qstring_printer.h"
#include "screenshot.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using media_views::MediaViewsFixture;
using media_views::pngBytes;
using MemeState = MemeAttachmentView::State;

namespace {

// The views are children of the fixture's window, which frees those a test does not delete itself.
// The host serves what each test has routed, so a test has to set up its paths before it makes a
// view.
class MemeAttachmentViewTest : public MediaViewsFixture
{
protected:
    // Takes paths on the loopback host and turns them into full addresses. A path that is not
    // given stays an empty address, which is how a test asks for an item without a thumbnail.
    MemeAttachment meme(MemeContentType type, const QString &original, const QString &thumbnail = QString(),
        const QString &mime = QStringLiteral("image/gif"))
    {
        MemeAttachment::Fields fields;
        fields.itemId = QStringLiteral("item-") + original;
        fields.contentType = type;
        fields.title = QStringLiteral("Танец");
        fields.originalUrl = original.isEmpty() ? QString() : fileHost().url(original).toString();
        fields.thumbnailUrl = thumbnail.isEmpty() ? QString() : fileHost().url(thumbnail).toString();
        fields.width = 300;
        fields.height = 200;
        fields.mimeType = mime;
        return MemeAttachment(fields);
    }

    // Sizes the view with the same layout functions that messages use, so the tests do not invent
    // sizes of their own. The infinite width means that no limit applies here, unlike in the
    // screenshot test, which passes 320.
    MemeAttachmentView *view(const MemeAttachment &item, AttachmentMenuRequest menu = {})
    {
        const QSize size = message_attachments_layout::pixelRect(
            QRectF(QPointF(), message_attachments_layout::memeSize(item, std::numeric_limits<qreal>::infinity())))
                               .size();
        auto *made = new MemeAttachmentView(item, size, services, std::move(menu), window.get());
        made->show();
        return made;
    }

    // The bytes are a still PNG whatever the extension in the path says, so a ".gif" item in these
    // tests has a single picture.
    void serve(const QString &path, QColor color)
    {
        fileHost().route(path, FakeHttpServer::Response::bytes(pngBytes(300, 200, color)));
    }
};

TEST_F(MemeAttachmentViewTest, LoadingShowsThumbnailAndProgressThenThePicture)
{
    const QByteArray full = pngBytes(300, 200, Qt::darkMagenta);
    // Half of the picture arrives and the rest is held back, which keeps the view loading while
    // the thumbnail and the progress are checked.
    fileHost().route(QStringLiteral("/full.gif"), FakeHttpServer::Response::bytes(full).stallingAfter(full.size() / 2));
    serve(QStringLiteral("/thumb.png"), Qt::gray);
    MemeAttachmentView *gif
        = view(meme(MemeContentType::gif, QStringLiteral("/full.gif"), QStringLiteral("/thumb.png")));
    // Both conditions are needed: the thumbnail has arrived, and the full picture is on its way
    // but not complete.
    ASSERT_TRUE(waitUntil([&] { return !gif->thumbnail().isNull() && fileHost().stalledCount() == 1; }));
    EXPECT_EQ(gif->state(), MemeState::loading);
    ASSERT_NE(gif->progressBadge(), nullptr);
    fileHost().releaseStalled();
    // Waits for the end of loading, not for success, so a picture that fails is reported by the
    // next check and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return gif->state() != MemeState::loading; }));
    EXPECT_EQ(gif->state(), MemeState::shown);
    EXPECT_FALSE(gif->picture().isNull());
    // The badge belongs to loading and has to be gone once the picture is shown.
    EXPECT_EQ(gif->progressBadge(), nullptr);
}

TEST_F(MemeAttachmentViewTest, StickerWithoutThumbnailShowsTheProgressLabel)
{
    const QByteArray full = pngBytes(300, 200, Qt::blue);
    // With no thumbnail to show, the stalled reply leaves the progress badge as the sign of
    // loading, so its text must not be empty.
    fileHost().route(QStringLiteral("/sticker.webp"), FakeHttpServer::Response::bytes(full).stallingAfter(100));
    MemeAttachmentView *sticker = view(meme(MemeContentType::sticker, QStringLiteral("/sticker.webp")));
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1; }));
    EXPECT_EQ(sticker->state(), MemeState::loading);
    EXPECT_TRUE(sticker->thumbnail().isNull());
    ASSERT_NE(sticker->progressBadge(), nullptr);
    EXPECT_FALSE(sticker->progressBadge()->text().isEmpty());
    fileHost().releaseStalled();
}

TEST_F(MemeAttachmentViewTest, AFailedPictureIsBroken)
{
    fileHost().route(QStringLiteral("/missing.gif"), FakeHttpServer::Response::empty(404));
    MemeAttachmentView *gif = view(meme(MemeContentType::gif, QStringLiteral("/missing.gif")));
    // The refusal has to come back from the host first, so this case needs a wait, unlike the
    // address below.
    ASSERT_TRUE(waitUntil([&] { return gif->state() != MemeState::loading; }));
    EXPECT_EQ(gif->state(), MemeState::broken);
    // An address that is never loaded is broken at once.
    MemeAttachment::Fields outside;
    outside.itemId = QStringLiteral("x");
    // The state is read right after the view is made, with no wait: an address with this scheme
    // has to be refused without any request.
    outside.originalUrl = QStringLiteral("ftp://example.org/a.gif");
    EXPECT_EQ(view(MemeAttachment(outside))->state(), MemeState::broken);
}

TEST_F(MemeAttachmentViewTest, ClicksOpenThePlayerForClipsAndTheViewerOtherwise)
{
    serve(QStringLiteral("/a.gif"), Qt::red);
    serve(QStringLiteral("/poster.png"), Qt::red);
    struct Case
    {
        const char *name;
        MemeContentType type;
        bool player;
    };
    // The type alone decides what a click opens. All four items have the same addresses and the
    // same image type, even the clip.
    const QList<Case> cases = {
        { "clip", MemeContentType::clip, true },
        { "gif", MemeContentType::gif, false },
        { "sticker", MemeContentType::sticker, false },
        { "meme", MemeContentType::meme, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemeAttachmentView *item = view(meme(c.type, QStringLiteral("/a.gif"), QStringLiteral("/poster.png")));
        // Both signals are watched, so a case fails if the click opens the wrong screen and also
        // if it opens both.
        QSignalSpy player(item, &MemeAttachmentView::playerOpened);
        QSignalSpy viewer(item, &MemeAttachmentView::viewerOpened);
        // The click follows at once, without waiting for the picture, so opening must not depend
        // on the item having loaded.
        QTest::mouseClick(item, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        EXPECT_EQ(player.size(), c.player ? 1 : 0);
        EXPECT_EQ(viewer.size(), c.player ? 0 : 1);
        delete item;
    }
    // A clip never loads its video as a picture, only its poster.
    MemeAttachmentView *clip
        = view(meme(MemeContentType::clip, QStringLiteral("/c.mp4"), QStringLiteral("/poster.png")));
    // The arrival of the poster shows that the view has done its loading, so the count of zero
    // below is not just a matter of checking too early.
    ASSERT_TRUE(waitUntil([&] { return !clip->thumbnail().isNull(); }));
    EXPECT_EQ(fileHost().requestCount(QStringLiteral("/c.mp4")), 0);
    // There is no full picture to wait for, so a clip must not show any progress.
    EXPECT_EQ(clip->progressBadge(), nullptr);
}

TEST_F(MemeAttachmentViewTest, SecondaryClickAsksForTheMenuWithTheSaveEntry)
{
    serve(QStringLiteral("/b.gif"), Qt::green);
    QList<QString> labels;
    QList<QPoint> points;
    // The callback stores what it is given and checks that an action comes with it. The action is
    // not run here.
    MemeAttachmentView *gif = view(meme(MemeContentType::gif, QStringLiteral("/b.gif")),
        [&](QPoint at, QString label, AttachmentDownloadAction action) {
            labels << label;
            points << at;
            EXPECT_TRUE(action);
        });
    // The point is away from the centre, so the check below can tell the place of the click from a
    // fixed place on the view.
    QTest::mouseClick(gif, Qt::RightButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_EQ(labels, QList<QString> { QStringLiteral("Скачать изображение") });
    ASSERT_EQ(points.size(), 1);
    // The callback gets screen coordinates, ready for placing a menu, while the click was given in
    // coordinates of the view.
    EXPECT_EQ(points.first(), gif->mapToGlobal(QPoint(10, 12)));
    // Without a menu callback nothing happens.
    MemeAttachmentView *plain = view(meme(MemeContentType::gif, QStringLiteral("/b.gif")));
    QTest::mouseClick(plain, Qt::RightButton, Qt::NoModifier, QPoint(10, 12));
    // The first view's callback is the one that fills this list, so it still holds the one label
    // from before.
    EXPECT_EQ(labels.size(), 1);
}

TEST_F(MemeAttachmentViewTest, ALongPressAsksForTheMenuInsteadOfOpening)
{
    serve(QStringLiteral("/c.gif"), Qt::green);
    QList<QPoint> points;
    MemeAttachmentView *gif = view(meme(MemeContentType::gif, QStringLiteral("/c.gif")),
        [&](QPoint at, QString, AttachmentDownloadAction) { points << at; });
    QSignalSpy viewer(gif, &MemeAttachmentView::viewerOpened);
    // Press and release are sent apart so that virtual time can pass while the button is down.
    QTest::mousePress(gif, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    // One millisecond short of the limit nothing may happen yet, and the next step reaches it
    // exactly. This pins the limit down from both sides.
    time.clock.advance(LongPressDetector::kLongPressMs - 1);
    EXPECT_TRUE(points.isEmpty());
    time.clock.advance(1);
    // The menu is asked for while the button is still down, not when it is released.
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first(), gif->mapToGlobal(QPoint(20, 30)));
    // This release ends a press that has already asked for the menu, so it must not count as a
    // click and open the viewer as well.
    QTest::mouseRelease(gif, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_EQ(viewer.size(), 0);
    // A short press is a click.
    QTest::mousePress(gif, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    time.clock.advance(100);
    QTest::mouseRelease(gif, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    // A press of 100 ms opens the viewer on release, and the unchanged count of points shows that
    // it did not ask for the menu too.
    EXPECT_EQ(viewer.size(), 1);
    EXPECT_EQ(points.size(), 1);
}

// Uses plain TEST because the function works on two strings and needs no servers, window or clock.
TEST(ClipSaveFileNameTest, ClipsKeepTheirVideoExtension)
{
    struct Case
    {
        QString title;
        QString mimeType;
        QString expected;
    };
    // The extension comes from the type after case, spaces and parameters are dropped, so "
    // Video/MP4; codecs=avc1 " gives .mp4. A title that already ends in a video extension is kept
    // as it is, capitals included: "clip.MP4" does not become "clip.MP4.mp4". An empty title
    // becomes "meme", and a type that is missing, unknown or not a video falls back to .mp4.
    const QList<Case> cases = {
        { QStringLiteral("Танец"), QStringLiteral("video/mp4"), QStringLiteral("Танец.mp4") },
        { QString(), QStringLiteral("video/webm"), QStringLiteral("meme.webm") },
        { QStringLiteral("clip.webm"), QStringLiteral("video/webm"), QStringLiteral("clip.webm") },
        { QStringLiteral("clip.MP4"), QStringLiteral("video/mp4"), QStringLiteral("clip.MP4") },
        { QStringLiteral("x"), QStringLiteral(" Video/MP4; codecs=avc1 "), QStringLiteral("x.mp4") },
        // Never a picture's extension, whatever the catalogue says.
        { QStringLiteral("x"), QStringLiteral("image/png"), QStringLiteral("x.mp4") },
        { QStringLiteral("x"), QString(), QStringLiteral("x.mp4") },
        { QStringLiteral("x"), QStringLiteral("video/x-unknown-thing"), QStringLiteral("x.mp4") },
    };
    for (const Case &c : cases) {
        // Some titles and types occur in several cases, so the trace joins both to tell which case
        // failed.
        SCOPED_TRACE((c.title + QStringLiteral(" | ") + c.mimeType).toStdString());
        EXPECT_EQ(clipSaveFileName(c.title, c.mimeType), c.expected);
    }
}

TEST_F(MemeAttachmentViewTest, ScreenshotOfGifStickerAndClip)
{
    serve(QStringLiteral("/gif.gif"), QColor(0xFA, 0xA6, 0x1A));
    serve(QStringLiteral("/sticker.png"), QColor(0x57, 0xF2, 0x87));
    serve(QStringLiteral("/poster.png"), QColor(0x1A, 0x7F, 0x87));
    auto *row = new QWidget(window.get());
    auto *layout = new QHBoxLayout(row);
    QList<MemeAttachmentView *> items;
    // The clip alone has a second picture, its poster. Its video path has no route, which does no
    // harm because a clip does not load its video as a picture.
    for (const MemeAttachment &item : { meme(MemeContentType::gif, QStringLiteral("/gif.gif")),
             meme(MemeContentType::sticker, QStringLiteral("/sticker.png")),
             meme(MemeContentType::clip, QStringLiteral("/clip.mp4"), QStringLiteral("/poster.png"),
                 QStringLiteral("video/mp4")) }) {
        // The width is limited to 320 here so that the three items fit next to each other.
        const QSize size
            = message_attachments_layout::pixelRect(QRectF(QPointF(), message_attachments_layout::memeSize(item, 320)))
                  .size();
        // Built by hand because the row, not the window, has to be the parent for the items to be
        // captured together.
        auto *v = new MemeAttachmentView(item, size, services, {}, row);
        v->setFixedSize(size);
        // Aligned to the top, so that items of different heights start on one line and are not
        // centred in the row.
        layout->addWidget(v, 0, Qt::AlignTop);
        items.append(v);
    }
    row->adjustSize();
    row->show();
    // The GIF and the sticker are ready when their full picture is shown. The clip is judged by
    // its poster, the only picture it loads.
    ASSERT_TRUE(waitUntil([&] {
        return items.at(0)->state() == MemeState::shown && items.at(1)->state() == MemeState::shown
            && !items.at(2)->thumbnail().isNull();
    }));
    saveScreenshot(row, QStringLiteral("meme_gif_sticker_clip"));
}

} // namespace
