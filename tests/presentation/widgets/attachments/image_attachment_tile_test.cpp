// The image tile against the loopback servers: where its picture comes from,
// what it shows while it cannot show it, the viewer list and saving.
#include "presentation/widgets/attachments/image_attachment_tile.h"

#include "gif_writer.h"
#include "media_views_fixture.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "qstring_printer.h"
#include "screenshot.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using media_views::MediaViewsFixture;
using media_views::pngBytes;
using State = ImageAttachmentTile::State;

namespace {

// Tiles made here are children of the fixture's window, so TearDown frees the ones a test leaves
// behind when it resets the window, and it does so before the image cache those tiles use goes
// away.
class ImageAttachmentTileTest : public MediaViewsFixture
{
protected:
    // Builds a shown tile with a 160 by 120 cell. The tile belongs to the window, but a test may
    // delete it earlier, as the table-driven tests do after each case.
    ImageAttachmentTile *tile(
        const FileAttachment &file, QList<FileAttachment> all = {}, int position = 0, AttachmentMenuRequest menu = {})
    {
        // An empty list stands for a message with this one image, which keeps the default position
        // 0 a valid index into the list.
        if (all.isEmpty())
            all = { file };
        ImageAttachmentTile::Inputs inputs { file, QSize(160, 120), ImageFit::Mode::cover, all, position };
        auto *made = new ImageAttachmentTile(inputs, services, std::move(menu), window.get());
        made->show();
        return made;
    }

    // Tells whether a tile has stopped changing by itself. Uploading, failed and broken count at
    // once. Shown is not enough for a still picture, because the bytes can be there before
    // decoding ends, so it also needs an image or a decode failure. A GIF is accepted as soon as
    // it is shown, since it leaves image() null.
    static bool settled(const ImageAttachmentTile *tile)
    {
        return tile->state() != State::loading
            && (tile->state() != State::shown || tile->isGif() || !tile->image().isNull() || tile->decodeFailed());
    }

    // Presses and releases in the centre of the widget. Both events are delivered before the call
    // returns, so signals and callbacks can be checked right after it.
    static void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(widget, button, Qt::NoModifier, widget->rect().center());
    }
};

TEST_F(ImageAttachmentTileTest, TilesOfOneReadyImageDownloadItOnce)
{
    // The picture has the same 4:3 shape as the cell, so a cover fit has nothing to crop and the
    // decoded width can be held to the cell width. At a device pixel ratio of 2 the limit below is
    // 321 pixels, with the extra one left for rounding.
    const FileAttachment photo
        = storedImage(QStringLiteral("cat.png"), QStringLiteral("image/png"), pngBytes(400, 300, Qt::darkCyan));
    // All three tiles exist before the test starts waiting, so they ask for the same file while
    // none of them has it yet.
    QList<ImageAttachmentTile *> tiles { tile(photo), tile(photo), tile(photo) };
    ASSERT_TRUE(waitUntil([&] { return std::all_of(tiles.begin(), tiles.end(), [](auto *t) { return settled(t); }); }));
    for (ImageAttachmentTile *t : tiles) {
        EXPECT_EQ(t->state(), State::shown);
        // Decoded at the cell size, not at the file's.
        EXPECT_LE(t->image().width(), 160 * t->devicePixelRatioF() + 1);
        EXPECT_FALSE(t->image().isNull());
    }
    // One link request and one transfer for three tiles show that the tiles share the work and do
    // not each fetch the file.
    EXPECT_EQ(server.requests("file.get_download_url").size(), 1);
    EXPECT_EQ(fileHost().requestCount(FakeServer::downloadPath(photo.fileId())), 1);

    // New inputs with the same file id and status keep the picture and ask nothing.
    ImageAttachmentTile::Inputs same = tiles.first()->inputs();
    // The list of images changes while the attachment stays the same, so the inputs really differ,
    // yet not in a way that calls for a new load.
    same.images = { photo, photo };
    tiles.first()->setInputs(same);
    EXPECT_EQ(tiles.first()->state(), State::shown);
    // The request log covers the whole test, so a total that is still 1 means that setInputs added
    // nothing.
    EXPECT_EQ(server.requests("file.get_download_url").size(), 1);
}

TEST_F(ImageAttachmentTileTest, GifsAreToldByTypeWithoutParametersOrByName)
{
    struct Case
    {
        const char *name;
        QString fileName;
        QString mimeType;
        bool gif;
    };
    // Either sign is enough: a name ending in .gif, or a type that is image/gif once case, outer
    // spaces and everything after the semicolon are ignored. So "image/gif; x=y" counts even with
    // a .png name, while "image/png; name=a.gif" does not, because its gif stands in the
    // parameter.
    const QList<Case> cases = {
        { "upper-case name with a PNG type", QStringLiteral("DANCE.GIF"), QStringLiteral("image/png"), true },
        { "GIF type with a parameter", QStringLiteral("dance.png"), QStringLiteral("image/gif; x=y"), true },
        { "type in odd case and spaces", QStringLiteral("dance"), QStringLiteral(" Image/GIF "), true },
        { "PNG", QStringLiteral("photo.png"), QStringLiteral("image/png"), false },
        { "gif only inside the name", QStringLiteral("gif.png"), QStringLiteral("image/png"), false },
        { "another type with gif parameter", QStringLiteral("x.png"), QStringLiteral("image/png; name=a.gif"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageAttachmentTile::isGifAttachment(
                      FileAttachment(FileAttachment::Fields { .fileName = c.fileName, .mimeType = c.mimeType })),
            c.gif);
    }

    // A GIF named in capitals but typed PNG plays as a GIF.
    const QByteArray gif = writeTestGif({ { Qt::red, 100 }, { Qt::blue, 100 } }, 16, 16);
    const FileAttachment file = storedImage(QStringLiteral("LOOP.GIF"), QStringLiteral("image/png"), gif, 16, 16);
    ImageAttachmentTile *shown = tile(file);
    ASSERT_TRUE(waitUntil([&] { return settled(shown); }));
    ASSERT_EQ(shown->state(), State::shown);
    // A GIF is drawn by its own view and the tile's still image stays null, which is why both are
    // checked.
    ASSERT_NE(shown->gifView(), nullptr);
    EXPECT_TRUE(shown->image().isNull());
}

TEST_F(ImageAttachmentTileTest, SourceFollowsStatusAndDirectLink)
{
    const QByteArray png = pngBytes(200, 200, Qt::magenta);
    const FileAttachment stored = storedImage(QStringLiteral("a.png"), QStringLiteral("image/png"), png);
    const FileAttachment addressed = addressedImage(QStringLiteral("/sticker.png"), png);
    // It has the file id of the stored image, so its bytes come from the route that storedImage
    // has set up for that id.
    FileAttachment::Fields memeNoLink { stored.fileId(), QStringLiteral("m.png"), QStringLiteral("image/png"),
        png.size(), QStringLiteral("meme"), FileAttachmentStatus::ready, 200, 200, QString() };
    struct Case
    {
        const char *name;
        FileAttachment file;
        State state;
        int linkRequests;
    };
    // The upload status is looked at before the address: the addressed item shows its upload even
    // though its picture could be fetched. The first two cases share a file id with the last one
    // but expect no link request, so the last case is the first to ask for that link.
    const QList<Case> cases = {
        { "uploading", withStatus(stored, FileAttachmentStatus::uploading), State::uploading, 0 },
        { "failed upload", withStatus(stored, FileAttachmentStatus::failed), State::failed, 0 },
        { "addressed item uploading shows the upload", withStatus(addressed, FileAttachmentStatus::uploading),
            State::uploading, 0 },
        { "addressed item loads by address", addressed, State::shown, 0 },
        { "meme without a link comes from the cache", FileAttachment(memeNoLink), State::shown, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server's log grows from case to case, so each case is judged by the difference and
        // not by the total.
        const qsizetype before = server.requests("file.get_download_url").size();
        ImageAttachmentTile *t = tile(c.file);
        ASSERT_TRUE(waitUntil([&] { return settled(t); }));
        EXPECT_EQ(t->state(), c.state);
        EXPECT_EQ(server.requests("file.get_download_url").size() - before, c.linkRequests);
        delete t;
    }
    // Two cases use the addressed item, and a single request shows that the one still uploading
    // did not fetch it.
    EXPECT_EQ(fileHost().requestCount(QStringLiteral("/sticker.png")), 1);

    // An upload that completes starts the load.
    ImageAttachmentTile *upload = tile(withStatus(stored, FileAttachmentStatus::uploading));
    // The new inputs differ from the old ones in the status alone; the file id stays the same. A
    // change of status must therefore be enough to start loading.
    ImageAttachmentTile::Inputs done = upload->inputs();
    done.attachment = stored;
    upload->setInputs(done);
    // An uploading tile already counts as settled, so this wait is of use only if setInputs has
    // taken the tile out of that state before it returns.
    ASSERT_TRUE(waitUntil([&] { return settled(upload); }));
    EXPECT_EQ(upload->state(), State::shown);
}

TEST_F(ImageAttachmentTileTest, ViewerGetsEveryImageAndStartsAtTheTile)
{
    const QByteArray png = pngBytes(100, 100, Qt::yellow);
    const FileAttachment ready = storedImage(QStringLiteral("r.png"), QStringLiteral("image/png"), png);
    const FileAttachment addressed = addressedImage(QStringLiteral("/s.png"), png);
    const FileAttachment uploading = withStatus(
        storedImage(QStringLiteral("u.png"), QStringLiteral("image/png"), png), FileAttachmentStatus::uploading);
    const FileAttachment failed = withStatus(
        storedImage(QStringLiteral("f.png"), QStringLiteral("image/png"), png), FileAttachmentStatus::failed);
    // The order matters: the ready image is the last of four, and its index 3 is passed as the
    // tile's position below.
    const QList<FileAttachment> all { uploading, failed, addressed, ready };

    ImageAttachmentTile *t = tile(ready, all, 3);
    ASSERT_TRUE(waitUntil([&] { return settled(t); }));
    const QList<ViewableImage> viewable = t->viewableImages();
    ASSERT_EQ(viewable.size(), 4);
    // std::get throws when the variant holds the other kind, so each of these lines also checks
    // whether the entry is a file or an address. Images that are uploading or failed keep their
    // places, which keeps the tile's position valid in the viewer's list.
    EXPECT_EQ(std::get<FileViewableImage>(viewable.at(0)).attachment.fileId(), uploading.fileId());
    EXPECT_EQ(std::get<FileViewableImage>(viewable.at(1)).attachment.fileId(), failed.fileId());
    EXPECT_EQ(std::get<UrlViewableImage>(viewable.at(2)).url, *addressed.url());
    EXPECT_EQ(std::get<UrlViewableImage>(viewable.at(2)).mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(std::get<FileViewableImage>(viewable.at(3)).repository, repository);

    // The spy has to be connected before the click, because the signal is emitted while the click
    // is being handled.
    QSignalSpy opened(t, &ImageAttachmentTile::viewerOpened);
    click(t);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first().toInt(), 3);
}

TEST_F(ImageAttachmentTileTest, PlaceholdersIgnoreClicksAndMenus)
{
    const QByteArray png = pngBytes(100, 100, Qt::green);
    const FileAttachment stalled = storedImage(QStringLiteral("slow.png"), QStringLiteral("image/png"), png);
    // storedImage has already routed this path to the complete bytes, so the replacement has to
    // come after it. The reply stops after 10 bytes, which keeps the tile loading for as long as
    // the test needs.
    fileHost().route(
        FakeServer::downloadPath(stalled.fileId()), FakeHttpServer::Response::bytes(png).stallingAfter(10));
    const FileAttachment missing = storedImage(QStringLiteral("gone.png"), QStringLiteral("image/png"), png);
    fileHost().route(FakeServer::downloadPath(missing.fileId()), FakeHttpServer::Response::empty(404));
    // The download of these bytes succeeds and decoding them fails, which sets this case apart
    // from the missing file, whose download fails.
    const FileAttachment undecodable
        = storedImage(QStringLiteral("bad.png"), QStringLiteral("image/png"), QByteArray("not a picture"));

    struct Case
    {
        const char *name;
        FileAttachment file;
        State state;
        bool reacts;
    };
    const QList<Case> cases = {
        { "uploading", withStatus(stalled, FileAttachmentStatus::uploading), State::uploading, false },
        { "failed", withStatus(stalled, FileAttachmentStatus::failed), State::failed, false },
        { "still loading", stalled, State::loading, false },
        { "download failed", missing, State::broken, false },
        // A picture that cannot be decoded still is the shown media.
        { "cannot be decoded", undecodable, State::shown, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int menus = 0;
        // The callback counts into a variable of this pass of the loop, so every case starts again
        // from zero.
        ImageAttachmentTile *t = tile(c.file, {}, 0, [&](QPoint, QString, AttachmentDownloadAction) { ++menus; });
        // The stalled tile cannot settle while its reply is held back. One stalled reply on the
        // host shows that its download is really under way and has not merely been asked for.
        if (c.state == State::loading)
            ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1; }));
        else
            ASSERT_TRUE(waitUntil([&] { return settled(t); }));
        EXPECT_EQ(t->state(), c.state);
        QSignalSpy opened(t, &ImageAttachmentTile::viewerOpened);
        click(t);
        click(t, Qt::RightButton);
        EXPECT_EQ(opened.size(), c.reacts ? 1 : 0);
        EXPECT_EQ(menus, c.reacts ? 1 : 0);
        // The uploading, failed and loading cases share the stalled file's id, so this comparison
        // expects a decode failure for the last case alone.
        EXPECT_EQ(t->decodeFailed(), c.file.fileId() == undecodable.fileId());
        delete t;
    }
    fileHost().releaseStalled();
}

TEST_F(ImageAttachmentTileTest, SavingWhileLoadingWaitsThenSaves)
{
    const QByteArray png = pngBytes(300, 200, Qt::darkRed);
    // The name has no extension on purpose: the saved file must get .png added, as the check for
    // holiday.png shows.
    const FileAttachment photo = storedImage(QStringLiteral("holiday"), QStringLiteral("image/png"), png);
    fileHost().route(FakeServer::downloadPath(photo.fileId()), FakeHttpServer::Response::bytes(png).stallingAfter(50));
    window->show();
    ImageAttachmentTile *t = tile(photo);
    ASSERT_TRUE(waitUntil([&] { return fileHost().stalledCount() == 1; }));
    ASSERT_EQ(t->state(), State::loading);

    // The save starts while part of the picture is still held back by the host, so it has to wait
    // for the rest.
    auto saving = startTask(t->saveImage());
    // Gives a save that does not wait a chance to finish or to write a file before the two checks
    // that it has done neither.
    QCoreApplication::processEvents();
    EXPECT_FALSE(saving.done());
    EXPECT_TRUE(savedFiles().isEmpty());
    fileHost().releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));
    EXPECT_EQ(savedFiles(), QStringList { QStringLiteral("holiday.png") });
    QFile saved(QDir(services.folders.downloads).filePath(QStringLiteral("holiday.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file holds the original bytes, not the picture scaled down for the cell.
    EXPECT_EQ(saved.readAll(), png);
    ASSERT_NE(SnackBarHost::of(window.get())->current(), nullptr);
    EXPECT_TRUE(SnackBarHost::of(window.get())->current()->text().startsWith(QStringLiteral("Сохранено: ")));

    // The menu entry of shown media runs the same save.
    ASSERT_TRUE(waitUntil([&] { return settled(t); }));
    QString label;
    AttachmentDownloadAction action;
    // The menu callback keeps the label and the action for later; the tile itself saves nothing
    // until the action is run.
    ImageAttachmentTile *withMenu = tile(photo, {}, 0, [&](QPoint, QString l, AttachmentDownloadAction a) {
        label = l;
        action = a;
    });
    ASSERT_TRUE(waitUntil([&] { return settled(withMenu); }));
    click(withMenu, Qt::RightButton);
    EXPECT_EQ(label, QStringLiteral("Скачать изображение"));
    ASSERT_TRUE(action);
    ASSERT_TRUE(runTask(action()));
    // The photo has been saved before under the same name, so a second file in the folder shows
    // that the first one was not overwritten.
    EXPECT_EQ(savedFiles().size(), 2);

    // Nothing is saved for an image that never uploaded.
    ImageAttachmentTile *failed = tile(withStatus(photo, FileAttachmentStatus::failed));
    // The count of files must stay at 2, one from each of the two saves above.
    ASSERT_TRUE(runTask(failed->saveImage()));
    EXPECT_EQ(savedFiles().size(), 2);
}

TEST_F(ImageAttachmentTileTest, ScreenshotOfTheStates)
{
    const QByteArray png = pngBytes(320, 240, QColor(0x2B, 0xA9, 0xB3));
    const FileAttachment ready = storedImage(QStringLiteral("ok.png"), QStringLiteral("image/png"), png);
    const FileAttachment stalled = storedImage(QStringLiteral("slow.png"), QStringLiteral("image/png"), png);
    // Holding the reply back keeps this tile in its loading look until the picture of the row has
    // been taken.
    fileHost().route(
        FakeServer::downloadPath(stalled.fileId()), FakeHttpServer::Response::bytes(png).stallingAfter(10));
    const FileAttachment missing = storedImage(QStringLiteral("gone.png"), QStringLiteral("image/png"), png);
    fileHost().route(FakeServer::downloadPath(missing.fileId()), FakeHttpServer::Response::empty(404));

    auto *row = new QWidget(window.get());
    auto *layout = new QHBoxLayout(row);
    layout->setSpacing(8);
    QList<ImageAttachmentTile *> tiles;
    for (const FileAttachment &file : { withStatus(ready, FileAttachmentStatus::uploading),
             withStatus(ready, FileAttachmentStatus::failed), stalled, missing, ready }) {
        // The tiles are built by hand, not with tile(), because they have to be children of the
        // row to be laid out and captured together.
        ImageAttachmentTile::Inputs inputs { file, QSize(140, 110), ImageFit::Mode::cover, { file }, 0 };
        auto *t = new ImageAttachmentTile(inputs, services, {}, row);
        t->setFixedSize(140, 110);
        layout->addWidget(t);
        tiles.append(t);
    }
    row->adjustSize();
    row->show();
    // Indexes 3 and 4 are the missing and the ready image. The first two tiles are settled from
    // the start, and waiting for index 2 would not end while its reply is held.
    ASSERT_TRUE(waitUntil([&] { return settled(tiles.at(3)) && settled(tiles.at(4)); }));
    saveScreenshot(row, QStringLiteral("image_tile_states"));
    // Has to follow the screenshot: once released, the third tile could finish loading and its
    // placeholder would be lost.
    fileHost().releaseStalled();
}

} // namespace
