/*
 * Drives the attachment strips and the attach menu as a user would and checks tile sizes,
 * controls, pictures and reported ids. Each strip test puts one or more strips into a themed
 * window, passes them attachments, and finds the tile controls by object name. Pictures load on
 * worker threads while animations and postponed actions follow a virtual clock, so tests poll with
 * `settleUntil` for the first and advance or settle the clock for the second. Callbacks append to
 * lists, which show both what was reported and in which order. Widgets that were dropped are gone
 * only after `flushDeletes`.
 */
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/attachments/attachment_menu_button.h"
#include "presentation/widgets/attachments/attachment_preview_strip.h"
#include "presentation/widgets/attachments/attachment_tile_parts.h"
#include "presentation/widgets/attachments/edit_attachment_preview_strip.h"
#include "presentation/widgets/attachments/looping_gif_file.h"
#include "presentation/widgets/ui_kit/bottom_sheet.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include "fake_http_server.h"
#include "fake_video_inputs.h"
#include "gif_writer.h"
#include "screenshot.h"
#include "theme/app_colors.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "wait.h"
#include "widget_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The fixed size of 1536 bytes is what the file tiles show as 1.5 KB. Path, bytes, width and
// height stay unset, so a test that needs a picture or a particular tile shape fills them in
// afterwards.
PendingAttachment stripPending(const QString &id, const QString &name, const QString &mime,
    AttachmentUploadStatus status = AttachmentUploadStatus::reserving, double progress = 0)
{
    PendingAttachment a;
    a.localId = id;
    a.fileName = name;
    a.mimeType = mime;
    a.size = 1536;
    a.status = status;
    a.progress = progress;
    return a;
}

// One solid colour lets a test sample nearly any pixel after scaling and still know which source
// was decoded.
QByteArray stripPng(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The assertion leaves only this helper. With a null widget the test is marked failed, no click is
// sent and the caller carries on.
void stripClick(QWidget *widget)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Looks at direct children only, so a control of the same name deeper in the tree is not found. A
// missing name or another type gives null.
template <typename T> T *stripChild(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// Asks whether the widget would be visible if its parent were, so the answer does not depend on
// the window being on screen. Null counts as not shown, which lets a tile leave out a control
// entirely.
bool stripShown(QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->parentWidget());
}

// A shown window in one theme; light again afterwards.
class StripWindow
{
public:
    // The theme is switched before the test adds its widgets, so they are built under the
    // requested brightness.
    explicit StripWindow(Brightness brightness = Brightness::light)
    {
        ThemeController::instance().setBrightness(brightness, false);
        window.setAutoFillBackground(true);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(12, 12, 12, 12);
        window.resize(560, 140);
    }
    ~StripWindow() { ThemeController::instance().setBrightness(Brightness::light, false); }

    // The stretch goes in last and keeps strips added earlier at the top. A strip added after this
    // call lands below the stretch.
    void show()
    {
        column->addStretch(1);
        window.show();
        // Lets the pending layout run, so sizes and positions can be read straight afterwards.
        QApplication::processEvents();
    }

    QWidget window;
    // Owned by `window`, like the widgets added to it.
    QVBoxLayout *column = nullptr;
};

class AttachmentStripsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value. The file is flushed and closed when `file` goes out of scope on return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Worker threads decode pictures and read files.
    bool settleUntil(const std::function<bool()> &condition)
    {
        // Every poll settles the virtual clock before looking at the condition, so a result that a
        // worker has just handed over is taken into account in the same round.
        return waitUntil([&] {
            clock.settle();
            return condition();
        });
    }

    QTemporaryDir dir;
    ScopedVirtualClock scoped;
    // Refers into `scoped`, which therefore has to be declared first.
    VirtualClock &clock = scoped.clock;
    QStringList removed, retried, edited;
    // The three entries are positional: remove, retry, edit. Each appends to its own list, so a
    // control wired to the wrong action shows up in the wrong list.
    AttachmentPreviewStrip::Callbacks callbacks {
        [this](const QString &id) { removed.append(id); },
        [this](const QString &id) { retried.append(id); },
        [this](const QString &id) { edited.append(id); },
    };
};

TEST_F(AttachmentStripsTest, AnEmptyTrayTakesNoSpace)
{
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    auto *existing = new EditAttachmentPreviewStrip(nullptr, {}, &w.window);
    w.column->addWidget(existing);
    // Showing a window also shows children that were not hidden explicitly, so an invisible strip
    // here means the strip hid itself.
    w.show();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(existing->isVisible());

    strip->setAttachments(
        { stripPending(QStringLiteral("a"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf")) });
    // The strip gets its height from the layout, which runs only when events are processed.
    QApplication::processEvents();
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->height(), 80);

    strip->setAttachments({});
    // Clears away the dropped tile before the strip is checked as empty.
    flushDeletes();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_TRUE(strip->tiles().isEmpty());
}

TEST_F(AttachmentStripsTest, ImageTilesShowTheirUploadState)
{
    struct Case
    {
        const char *name;
        AttachmentUploadStatus status;
        // The darkening over the picture: 0.4 while the upload is still under way, 0 once it has
        // finished or failed.
        double shade;
        bool spinner;
        bool ring;
        bool retry;
        bool check;
        bool edit;
    };
    const QList<Case> cases = {
        { "reserving turns without a value", AttachmentUploadStatus::reserving, 0.4, true, false, false, false, true },
        { "uploading shows its progress", AttachmentUploadStatus::uploading, 0.4, false, true, false, false, true },
        { "uploaded keeps edit and remove", AttachmentUploadStatus::uploaded, 0, false, false, false, true, true },
        { "failed offers retry, no edit", AttachmentUploadStatus::failed, 0, false, false, true, false, false },
    };
    const QString path = writeFile(QStringLiteral("p.png"), stripPng(QSize(100, 100), Qt::red));
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    w.show();
    // All four states go to the same local id in one strip, so a control left over from the state
    // before would fail the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Progress 0.25 is passed in every state, but only uploading may show it as a ring.
        PendingAttachment a
            = stripPending(QStringLiteral("img"), QStringLiteral("p.png"), QStringLiteral("image/png"), c.status, 0.25);
        a.path = path;
        strip->setAttachments({ a });
        auto *tile = qobject_cast<PendingImageTile *>(strip->tiles().value(0));
        ASSERT_NE(tile, nullptr);
        EXPECT_DOUBLE_EQ(tile->shade(), c.shade);
        EXPECT_EQ(stripShown(stripChild<Spinner>(tile, "reservingSpinner")), c.spinner);
        auto *ring = stripChild<AttachmentProgressRing>(tile, "progressRing");
        EXPECT_EQ(stripShown(ring), c.ring);
        if (c.ring) {
            EXPECT_DOUBLE_EQ(ring->progress(), 0.25);
        }
        EXPECT_EQ(stripShown(stripChild<QWidget>(tile, "retryControl")), c.retry);
        EXPECT_EQ(stripShown(stripChild<QWidget>(tile, "uploadedMark")), c.check);
        EXPECT_EQ(stripShown(stripChild<QWidget>(tile, "editControl")), c.edit);
        // Removing has to stay possible in every state, so it has no column in the table.
        EXPECT_TRUE(stripShown(stripChild<QWidget>(tile, "removeControl")));
    }
}

TEST_F(AttachmentStripsTest, ControlsReportTheLocalIdAndATileMayGoWhileTapped)
{
    const QString path = writeFile(QStringLiteral("p.png"), stripPng(QSize(100, 100), Qt::red));
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    w.show();
    PendingAttachment image = stripPending(QStringLiteral("img"), QStringLiteral("p.png"), QStringLiteral("image/png"));
    image.path = path;
    // Copies the first image and changes only id and status, so the controls differ because of the
    // status alone.
    PendingAttachment failedImage = image;
    failedImage.localId = QStringLiteral("bad");
    failedImage.status = AttachmentUploadStatus::failed;
    PendingAttachment failedFile = stripPending(QStringLiteral("doc"), QStringLiteral("a.pdf"),
        QStringLiteral("application/pdf"), AttachmentUploadStatus::failed);
    strip->setAttachments({ image, failedImage, failedFile });
    // The list stays valid through the three clicks because these callbacks only record ids and do
    // not change the strip.
    const QList<QWidget *> tiles = strip->tiles();
    ASSERT_EQ(tiles.size(), 3);

    stripClick(stripChild<QWidget>(tiles[0], "editControl"));
    stripClick(stripChild<QWidget>(tiles[1], "retryControl"));
    stripClick(stripChild<QWidget>(tiles[2], "retryControl"));
    EXPECT_EQ(edited, QStringList { QStringLiteral("img") });
    // Image tiles and file tiles report a retry through the same callback, so both ids arrive in
    // one list in click order.
    EXPECT_EQ(retried, (QStringList { QStringLiteral("bad"), QStringLiteral("doc") }));

    // The host drops the attachment from inside the tap, as the tray does.
    AttachmentPreviewStrip *hostStrip = nullptr;
    // The callback needs the strip that is being constructed here, hence the pointer declared
    // beforehand and captured by reference. It is read only on a click, when it has long been
    // assigned.
    hostStrip = new AttachmentPreviewStrip({ [&](const QString &id) {
                                                removed.append(id);
                                                // This drops the tile whose click is still being
                                                // handled, so the tile must outlive the call. Its
                                                // deletion is carried out at `flushDeletes` below.
                                                hostStrip->setAttachments({ failedImage });
                                            },
                                               {}, {} },
        &w.window);
    w.column->addWidget(hostStrip);
    hostStrip->setAttachments({ image, failedImage });
    stripClick(stripChild<QWidget>(hostStrip->tiles().value(0), "removeControl"));
    flushDeletes();
    EXPECT_EQ(removed, QStringList { QStringLiteral("img") });
    ASSERT_EQ(hostStrip->tiles().size(), 1);
    EXPECT_EQ(hostStrip->tiles()[0]->property("localId").toString(), QStringLiteral("bad"));
}

TEST_F(AttachmentStripsTest, TilesFollowTheTrayWithoutBeingRebuilt)
{
    // Two frames of 100 ms in different colours, so the frame on show tells how far playback has
    // come.
    const QString gifPath = writeFile(
        QStringLiteral("loop.gif"), writeTestGif({ { QColor(200, 0, 0), 100 }, { QColor(0, 200, 0), 100 } }));
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    w.show();
    PendingAttachment gif = stripPending(QStringLiteral("gif"), QStringLiteral("loop.gif"), QStringLiteral("image/gif"),
        AttachmentUploadStatus::uploading, 0.1);
    gif.path = gifPath;
    PendingAttachment doc
        = stripPending(QStringLiteral("doc"), QStringLiteral("a.zip"), QStringLiteral("application/zip"));
    strip->setAttachments({ gif, doc });
    auto *gifTile = qobject_cast<PendingImageTile *>(strip->tiles().value(0));
    ASSERT_NE(gifTile, nullptr);
    ASSERT_TRUE(gifTile->isGif());
    // An animated picture has no edit control, although a still one offers it in the same
    // uploading state.
    EXPECT_FALSE(stripShown(stripChild<QWidget>(gifTile, "editControl")));
    ASSERT_TRUE(settleUntil([&] { return !gifTile->gif()->currentFrame().isNull(); }));
    // Moves playback one frame on. A view rebuilt by the next update would start again and no
    // longer match `playing`.
    clock.advance(100);
    const QImage playing = gifTile->gif()->currentFrame();

    // Progress and order change; the playing GIF is the same view.
    gif.progress = 0.9;
    strip->setAttachments({ doc, gif });
    // Comparing pointers proves that the tile was moved and not made anew: tiles are matched by
    // local id, not by position.
    EXPECT_EQ(strip->tiles().value(1), gifTile);
    EXPECT_EQ(gifTile->gif()->currentFrame(), playing);
    // Positions change only when the layout runs, so the order on screen can be compared only
    // after this.
    QApplication::processEvents();
    EXPECT_LT(strip->tiles().value(0)->x(), gifTile->x());
    EXPECT_DOUBLE_EQ(stripChild<AttachmentProgressRing>(gifTile, "progressRing")->progress(), 0.9);
}

TEST_F(AttachmentStripsTest, AnEditedPictureTakesItsNewShapeAndEditNeedsAnAction)
{
    const QString path = writeFile(QStringLiteral("sq.png"), stripPng(QSize(100, 100), Qt::red));
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    // The empty third callback means there is no editor to open, and the edit control must then
    // stay hidden even on an uploaded still picture.
    auto *noEditor = new AttachmentPreviewStrip({ callbacks.onRemove, callbacks.onRetry, {} }, &w.window);
    w.column->addWidget(noEditor);
    w.show();
    PendingAttachment a = stripPending(
        QStringLiteral("sq"), QStringLiteral("sq.png"), QStringLiteral("image/png"), AttachmentUploadStatus::uploaded);
    a.path = path;
    a.width = 100;
    a.height = 100;
    strip->setAttachments({ a });
    noEditor->setAttachments({ a });
    EXPECT_FALSE(stripShown(stripChild<QWidget>(noEditor->tiles().value(0), "editControl")));

    auto *tile = qobject_cast<PendingImageTile *>(strip->tiles().value(0));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(stripShown(stripChild<QWidget>(tile, "editControl")));
    // Waits for the first picture, so that the edited one has to replace something already on
    // show.
    ASSERT_TRUE(settleUntil([&] { return tile->picture()->state() == AttachmentPicture::State::shown; }));
    // The tile is 80 high and takes its width from the proportions, so a square picture gives 80.
    EXPECT_EQ(tile->width(), 80);

    // The editor hands back a cropped picture as bytes.
    a.bytes = stripPng(QSize(300, 100), Qt::blue);
    a.width = 300;
    a.height = 100;
    a.status = AttachmentUploadStatus::reserving;
    strip->setAttachments({ a });
    EXPECT_EQ(strip->tiles().value(0), tile);
    // Ratio 3 would need 80 * 3 = 240, which is cut to the maximum of 220.
    EXPECT_EQ(tile->width(), 220);
    EXPECT_EQ(tile->fit().mode, ImageFit::Mode::contain);
    // The tile's own ratio is 220 / 80 = 2.75. Fitted whole, the picture would be 220 wide and
    // only 73.3 high, and scaling by 3 / 2.75, about 1.09, brings it back to the full 80.
    EXPECT_NEAR(tile->fit().scale, 3.0 / 2.75, 1e-9);
    // `right()` is the last pixel inside the rectangle, hence the extra 1: with a margin of 4 the
    // control ends at 215. It has to move along when the tile widens.
    EXPECT_EQ(stripChild<QWidget>(tile, "removeControl")->geometry().right(), 220 - 4 - 1);
    // Waits for the colour and not for the state, since the old red picture may count as shown
    // until the new bytes are decoded.
    ASSERT_TRUE(settleUntil([&] { return colorDistance(tile->picture()->image().pixelColor(1, 1), Qt::blue) <= 8; }));
}

TEST_F(AttachmentStripsTest, FileTilesShowStatusIconAndRetry)
{
    struct Case
    {
        const char *name;
        const char *mimeType;
        AttachmentUploadStatus status;
        // Empty while uploading, when the progress bar stands in for the text.
        QString statusText;
        bool bar;
        bool retry;
        // The icon follows the MIME type and not the name, which is "file" in every case. A type
        // that fits no group gets the general file icon.
        const char *icon;
    };
    const QList<Case> cases = {
        { "reserving shows the size", "application/pdf", AttachmentUploadStatus::reserving, QStringLiteral("1.5 KB"),
            false, false, "attachments_pdf" },
        { "uploading shows a bar", "text/plain", AttachmentUploadStatus::uploading, QString(), true, false,
            "attachments_document" },
        { "uploaded shows the size", "application/zip", AttachmentUploadStatus::uploaded, QStringLiteral("1.5 KB"),
            false, false, "attachments_archive" },
        { "failed says so and retries", "application/x-thing", AttachmentUploadStatus::failed, QStringLiteral("Failed"),
            false, true, "attachments_file" },
    };
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    w.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One id is used for all cases, so text, bar and retry control have to change with the
        // status.
        strip->setAttachments({ stripPending(
            QStringLiteral("f"), QStringLiteral("file"), QString::fromLatin1(c.mimeType), c.status, 0.5) });
        auto *tile = qobject_cast<PendingFileTile *>(strip->tiles().value(0));
        ASSERT_NE(tile, nullptr);
        // File tiles have a fixed size whatever they show, unlike image tiles, whose width follows
        // the picture.
        EXPECT_EQ(tile->width(), 166);
        EXPECT_EQ(tile->height(), 80);
        EXPECT_EQ(tile->statusText(), c.statusText);
        EXPECT_EQ(tile->showsProgressBar(), c.bar);
        EXPECT_EQ(stripShown(stripChild<QWidget>(tile, "retryControl")), c.retry);
        EXPECT_EQ(tile->iconName(), QString::fromLatin1(c.icon));
    }
}

TEST_F(AttachmentStripsTest, PicturesDecodeSmallFromHeldBytesElseTheFile)
{
    const QString redPath = writeFile(QStringLiteral("wide.png"), stripPng(QSize(1000, 250), Qt::red));
    struct Case
    {
        const char *name;
        // Path and bytes are separate options: bytes win when both are given, and with neither the
        // picture fails without waiting for anything.
        std::optional<QString> path;
        std::optional<QByteArray> bytes;
        AttachmentPicture::State state;
        QColor color;
    };
    const QList<Case> cases = {
        { "from the file", redPath, std::nullopt, AttachmentPicture::State::shown, Qt::red },
        { "edited bytes win", redPath, stripPng(QSize(1000, 250), Qt::blue), AttachmentPicture::State::shown,
            Qt::blue },
        { "missing file", dir.filePath(QStringLiteral("gone.png")), std::nullopt, AttachmentPicture::State::failed,
            QColor() },
        { "no source at all", std::nullopt, std::nullopt, AttachmentPicture::State::failed, QColor() },
    };
    StripWindow w;
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    w.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is part of the id, so each case gets a new tile and cannot pass on the
        // picture of the case before.
        PendingAttachment a = stripPending(
            QStringLiteral("p") + QString::fromLatin1(c.name), QStringLiteral("wide.png"), QStringLiteral("image/png"));
        // The declared size alone sets the tile's width: ratio 4 would give 320 and is cut to 220.
        // This holds for the cases without a readable picture as well.
        a.width = 1000;
        a.height = 250;
        a.path = c.path;
        a.bytes = c.bytes;
        strip->setAttachments({ a });
        auto *tile = qobject_cast<PendingImageTile *>(strip->tiles().value(0));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->width(), 220);
        ASSERT_TRUE(settleUntil([&] { return tile->picture()->state() != AttachmentPicture::State::loading; }));
        EXPECT_EQ(tile->picture()->state(), c.state);
        if (c.state != AttachmentPicture::State::shown)
            continue;
        // Enough to cover 440 x 160 with the proportions kept, no more.
        const QImage image = tile->picture()->image();
        // Covering 440 x 160 from 1000 x 250 takes the larger of 0.44 and 0.64, and 0.64 gives 640
        // x 160. The target is twice the 220 x 80 tile.
        EXPECT_EQ(image.size(), QSize(640, 160));
        EXPECT_LE(colorDistance(image.pixelColor(10, 10), c.color), 8);
    }
}

TEST_F(AttachmentStripsTest, ExistingAttachmentsShowCatalogueItemsFirstAndReportTheirIdentity)
{
    FakeHttpServer http;
    http.route(QStringLiteral("/thumb.png"), FakeHttpServer::Response::bytes(stripPng(QSize(160, 80), Qt::green)));
    http.route(QStringLiteral("/direct.png"), FakeHttpServer::Response::bytes(stripPng(QSize(80, 80), Qt::blue)));
    // Declared before the window, so it is destroyed after the strip that loads through it.
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});

    MemeAttachment::Fields itemOnly;
    itemOnly.itemId = QStringLiteral("item-1");
    itemOnly.thumbnailUrl = http.url(QStringLiteral("/thumb.png")).toString();
    // The host cannot resolve, so the picture can appear only if the thumbnail is preferred to the
    // original.
    itemOnly.originalUrl = QStringLiteral("https://example.invalid/original.gif");
    itemOnly.width = 200;
    itemOnly.height = 100;
    // Has a stored file as well as a catalogue item, but no thumbnail and no size. The tile must
    // fall back to the original address and to a square of 80.
    MemeAttachment::Fields stored;
    stored.itemId = QStringLiteral("item-2");
    stored.fileId = QStringLiteral("file-meme");
    stored.originalUrl = http.url(QStringLiteral("/thumb.png")).toString();

    FileAttachment::Fields catalogueFile {};
    catalogueFile.fileId = QStringLiteral("file-direct");
    catalogueFile.fileName = QStringLiteral("cat.gif");
    catalogueFile.mimeType = QStringLiteral("image/gif");
    // This type makes the file a picture tile loaded from its own address. The photo below is an
    // image too but gets a file tile with an icon.
    catalogueFile.fileType = QStringLiteral("meme");
    catalogueFile.url = http.url(QStringLiteral("/direct.png")).toString();
    FileAttachment::Fields photo;
    photo.fileId = QStringLiteral("file-photo");
    photo.fileName = QStringLiteral("photo.jpg");
    photo.mimeType = QStringLiteral("image/jpeg");
    photo.fileType = QStringLiteral("image");
    photo.fileSize = 2048;
    FileAttachment::Fields archive;
    archive.fileId = QStringLiteral("file-zip");
    archive.fileName = QStringLiteral("a.zip");
    archive.mimeType = QStringLiteral("application/zip");

    QStringList removedFiles, removedMemes;
    StripWindow w;
    auto *strip = new EditAttachmentPreviewStrip(&images,
        { [&](const QString &id) { removedFiles.append(id); }, [&](const QString &id) { removedMemes.append(id); } },
        &w.window);
    w.column->addWidget(strip);
    w.show();
    strip->setAttachments({ FileAttachment(catalogueFile), FileAttachment(photo), FileAttachment(archive) },
        { MemeAttachment(itemOnly), MemeAttachment(stored) });
    // Two catalogue items come first and then the three files, each group in its given order.
    const QList<QWidget *> tiles = strip->tiles();
    ASSERT_EQ(tiles.size(), 5);

    auto *first = qobject_cast<ExistingPictureTile *>(tiles[0]);
    auto *second = qobject_cast<ExistingPictureTile *>(tiles[1]);
    auto *direct = qobject_cast<ExistingPictureTile *>(tiles[2]);
    auto *photoTile = qobject_cast<ExistingFileTile *>(tiles[3]);
    auto *zipTile = qobject_cast<ExistingFileTile *>(tiles[4]);
    // The types are checked together before use, because `qobject_cast` gives null for a tile of
    // another kind.
    ASSERT_TRUE(first && second && direct && photoTile && zipTile);
    // The declared 200 x 100 has ratio 2, so the tile is 80 * 2 = 160 wide.
    EXPECT_EQ(first->width(), 160);
    EXPECT_EQ(second->width(), 80);
    EXPECT_EQ(photoTile->iconName(), QStringLiteral("attachments_image"));
    EXPECT_EQ(photoTile->statusText(), QStringLiteral("2.0 KB"));
    // A zip gets the general file icon in this strip, while the pending strip shows an archive
    // icon for the same MIME type.
    EXPECT_EQ(zipTile->iconName(), QStringLiteral("attachments_file"));

    ASSERT_TRUE(settleUntil([&] {
        return first->picture()->state() != AttachmentPicture::State::loading
            && second->picture()->state() != AttachmentPicture::State::loading
            && direct->picture()->state() != AttachmentPicture::State::loading;
    }));
    EXPECT_EQ(first->picture()->state(), AttachmentPicture::State::shown);
    EXPECT_EQ(second->picture()->state(), AttachmentPicture::State::shown);
    EXPECT_LE(colorDistance(direct->picture()->image().pixelColor(5, 5), Qt::blue), 8);
    // The first two tiles use the same address, one as thumbnail and one as original, and must
    // share a single request.
    EXPECT_EQ(http.requestCount(QStringLiteral("/thumb.png")), 1);

    // The callbacks only record, so the strip keeps its tiles while the loop clicks through them.
    for (QWidget *tile : tiles)
        stripClick(stripChild<QWidget>(tile, "removeControl"));
    // An item with a stored file is reported by its file id, and one without by its item id. The
    // host has to be ready for either kind in this list.
    EXPECT_EQ(removedMemes, (QStringList { QStringLiteral("item-1"), QStringLiteral("file-meme") }));
    EXPECT_EQ(removedFiles,
        (QStringList { QStringLiteral("file-direct"), QStringLiteral("file-photo"), QStringLiteral("file-zip") }));
}

TEST_F(AttachmentStripsTest, PicturesThatCannotLoadShowTheImageSymbol)
{
    FakeHttpServer http;
    // The request itself succeeds and only decoding fails, which is a different path from a
    // missing file.
    http.route(QStringLiteral("/broken.png"), FakeHttpServer::Response::bytes("not a picture"));
    NetworkImageCache images(Clock::instance(), NetworkImageCache::Options {});
    MemeAttachment::Fields broken;
    broken.itemId = QStringLiteral("b");
    broken.thumbnailUrl = http.url(QStringLiteral("/broken.png")).toString();
    MemeAttachment::Fields local;
    local.itemId = QStringLiteral("l");
    // An address that is not a web address must be refused, not read from disk.
    local.thumbnailUrl = QStringLiteral("file:///etc/passwd");

    StripWindow w;
    auto *strip = new EditAttachmentPreviewStrip(&images, {}, &w.window);
    w.column->addWidget(strip);
    auto *withoutCache = new EditAttachmentPreviewStrip(nullptr, {}, &w.window);
    w.column->addWidget(withoutCache);
    w.show();
    strip->setAttachments({}, { MemeAttachment(broken), MemeAttachment(local) });
    withoutCache->setAttachments({}, { MemeAttachment(broken) });
    auto *brokenTile = qobject_cast<ExistingPictureTile *>(strip->tiles().value(0));
    auto *localTile = qobject_cast<ExistingPictureTile *>(strip->tiles().value(1));
    auto *uncached = qobject_cast<ExistingPictureTile *>(withoutCache->tiles().value(0));
    ASSERT_TRUE(brokenTile && localTile && uncached);
    // Checked without waiting: a refused address and a strip without a cache both fail during
    // `setAttachments`, while the broken picture first has to be fetched.
    EXPECT_EQ(localTile->picture()->state(), AttachmentPicture::State::failed);
    EXPECT_EQ(uncached->picture()->state(), AttachmentPicture::State::failed);
    ASSERT_TRUE(settleUntil([&] { return brokenTile->picture()->state() != AttachmentPicture::State::loading; }));
    EXPECT_EQ(brokenTile->picture()->state(), AttachmentPicture::State::failed);
}

class AttachMenuTest : public AttachmentStripsTest
{
protected:
    void SetUp() override
    {
        AttachmentStripsTest::SetUp();
        window.resize(480, 400);
        // The actions are positional: camera, gallery, file. Each records its own word, so a row
        // bound to the wrong action is noticed.
        button = new AttachmentMenuButton(
            { [this] { chosen.append(QStringLiteral("camera")); }, [this] { chosen.append(QStringLiteral("gallery")); },
                [this] { chosen.append(QStringLiteral("file")); } },
            cameras, &window);
        button->move(10, 360);
        window.show();
        QApplication::processEvents();
    }

    // Opens the sheet with a real click and then moves the clock past the slide, so its rows are
    // in place before a test clicks them. The result is null when no sheet opened.
    BottomSheet *openMenu()
    {
        stripClick(button);
        clock.advance(BottomSheet::kSlideMs);
        return button->openSheet();
    }

    // The rows of the open sheet, top to bottom.
    QStringList rowTexts(BottomSheet *sheet) const
    {
        QList<QAbstractButton *> buttons = sheet->content()->findChildren<QAbstractButton *>();
        // `findChildren` follows the object tree and not the screen, hence the sort. `y()` is
        // relative to the parent, so the order is right for rows that share one.
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
        QStringList texts;
        for (QAbstractButton *b : buttons)
            texts.append(b->text());
        return texts;
    }

    // Shared with the button, so a test can change the count afterwards and the next opening sees
    // it.
    std::shared_ptr<FakeVideoInputs> cameras = std::make_shared<FakeVideoInputs>(1);
    QWidget window;
    // Owned by `window` and created in `SetUp`, once the window exists.
    AttachmentMenuButton *button = nullptr;
    QStringList chosen;
};

TEST_F(AttachMenuTest, TheSheetOffersCameraGalleryFileAndEachCallsItsAction)
{
    EXPECT_EQ(button->toolTip(), QStringLiteral("Прикрепить файл"));
    EXPECT_GE(button->width(), 32);
    EXPECT_GE(button->height(), 32);

    const QList<std::pair<const char *, QString>> rows = {
        { "takePhotoRow", QStringLiteral("camera") },
        { "pickPhotosRow", QStringLiteral("gallery") },
        { "pickFilesRow", QStringLiteral("file") },
    };
    for (const auto &[rowName, action] : rows) {
        SCOPED_TRACE(rowName);
        chosen.clear();
        BottomSheet *sheet = openMenu();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(rowTexts(sheet),
            (QStringList { QStringLiteral("Камера"), QStringLiteral("Галерея"), QStringLiteral("Файл") }));

        stripClick(sheet->findChild<QAbstractButton *>(QString::fromLatin1(rowName)));
        // Not while the sheet is closing: on a later turn.
        EXPECT_TRUE(chosen.isEmpty());
        // Runs the postponed action. Until this turn the choice has been made but not reported.
        clock.settle();
        EXPECT_EQ(chosen, QStringList { action });
        // Removes the closed sheet, so that the next round opens and searches a fresh one.
        flushDeletes();
    }
}

// Each opening asks again, so a camera plugged in or out in between counts;
// without one the other rows keep their own actions.
TEST_F(AttachMenuTest, TheCameraIsOfferedOnlyWhileAVideoInputIsPluggedIn)
{
    const QStringList withoutCamera { QStringLiteral("Галерея"), QStringLiteral("Файл") };
    // The camera row comes first when it is offered, so leaving it out moves the other rows up by
    // one.
    const QStringList withCamera = QStringList { QStringLiteral("Камера") } + withoutCamera;
    const struct
    {
        const char *name;
        int plugged;
        QStringList rows;
    } cases[] = {
        { "no video input", 0, withoutCamera },
        { "one plugged in", 1, withCamera },
        { "two", 2, withCamera },
        { "unplugged again", 0, withoutCamera },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the menu opens, because the inputs are counted at each opening. The last case
        // returns to 0 to show that an earlier count is not kept.
        cameras->count = c.plugged;
        BottomSheet *sheet = openMenu();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(rowTexts(sheet), c.rows);
        EXPECT_TRUE(sheet->dismiss());
        clock.settle();
        flushDeletes();
    }

    // With the camera row gone, gallery and file sit one place higher. Clicking them by name shows
    // that actions belong to rows and not to positions.
    cameras->count = 0;
    const QList<std::pair<const char *, QString>> rows = {
        { "pickPhotosRow", QStringLiteral("gallery") },
        { "pickFilesRow", QStringLiteral("file") },
    };
    for (const auto &[rowName, action] : rows) {
        SCOPED_TRACE(rowName);
        chosen.clear();
        BottomSheet *sheet = openMenu();
        ASSERT_NE(sheet, nullptr);
        stripClick(sheet->findChild<QAbstractButton *>(QString::fromLatin1(rowName)));
        clock.settle();
        EXPECT_EQ(chosen, QStringList { action });
        flushDeletes();
    }
}

TEST_F(AttachMenuTest, NothingIsChosenWhenDisabledDismissedOrGone)
{
    button->setEnabled(false);
    // A disabled button is drawn in the secondary text colour, the visible sign that the click
    // below will do nothing.
    EXPECT_EQ(button->symbolColor(), appColors(button).textSecondary);
    stripClick(button);
    clock.settle();
    EXPECT_EQ(button->openSheet(), nullptr);
    // Also looks at the window, in case a sheet was opened that the button does not know about.
    EXPECT_FALSE(ModalHost::hasOpenModal(&window));

    button->setEnabled(true);
    BottomSheet *sheet = openMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->dismiss());
    // Gives a postponed action the chance to run, without which an empty list would prove nothing.
    clock.settle();
    EXPECT_TRUE(chosen.isEmpty());
    flushDeletes();

    // Chosen, but the button left the screen before the next turn.
    sheet = openMenu();
    ASSERT_NE(sheet, nullptr);
    stripClick(sheet->findChild<QAbstractButton *>(QStringLiteral("pickFilesRow")));
    // Hidden between the click and the turn that would report it. The action has to check the
    // button again at that later turn and drop the choice.
    button->hide();
    clock.settle();
    EXPECT_TRUE(chosen.isEmpty());
    flushDeletes();
}

// The base is already a test class, so only the parameter interface is added. Deriving from
// `TestWithParam` would bring in a second test base.
class StripScreenshotTest : public AttachmentStripsTest, public ::testing::WithParamInterface<Brightness>
{
};

TEST_P(StripScreenshotTest, PendingExistingAndMenu)
{
    const bool dark = GetParam() == Brightness::dark;
    // Goes into the picture names so that the two themes do not overwrite each other.
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    const QString photo = writeFile(QStringLiteral("photo.png"), stripPng(QSize(1200, 800), QColor(70, 130, 180)));
    const QString wide = writeFile(QStringLiteral("wide.png"), stripPng(QSize(3000, 1000), QColor(200, 120, 60)));
    StripWindow w(GetParam());
    w.window.resize(1000, 220);
    auto *strip = new AttachmentPreviewStrip(callbacks, &w.window);
    w.column->addWidget(strip);
    // Without a cache no address is requested, so the catalogue item shows its failed state the
    // same way on every run.
    auto *existing = new EditAttachmentPreviewStrip(nullptr, {}, &w.window);
    w.column->addWidget(existing);

    auto image = [&](const char *id, AttachmentUploadStatus status, double progress, const QString &path, int width,
                     int height) {
        PendingAttachment a = stripPending(
            QString::fromLatin1(id), QStringLiteral("photo.png"), QStringLiteral("image/png"), status, progress);
        a.path = path;
        a.width = width;
        a.height = height;
        return a;
    };
    PendingAttachment uploadingFile
        = stripPending(QStringLiteral("f1"), QStringLiteral("Quarterly report 2026 final.pdf"),
            QStringLiteral("application/pdf"), AttachmentUploadStatus::uploading, 0.6);
    PendingAttachment failedFile = stripPending(QStringLiteral("f2"), QStringLiteral("archive.zip"),
        QStringLiteral("application/zip"), AttachmentUploadStatus::failed);
    // The declared sizes give tiles of different widths: 1200 x 800 gives 120, 3000 x 1000 is cut
    // to 220, and the failed one is declared square and gives 80.
    strip->setAttachments({ image("i1", AttachmentUploadStatus::reserving, 0, photo, 1200, 800),
        image("i2", AttachmentUploadStatus::uploading, 0.65, wide, 3000, 1000),
        image("i3", AttachmentUploadStatus::uploaded, 1, photo, 1200, 800),
        image("i4", AttachmentUploadStatus::failed, 0, photo, 800, 800), uploadingFile, failedFile });

    MemeAttachment::Fields meme;
    meme.itemId = QStringLiteral("m");
    meme.thumbnailUrl = QStringLiteral("https://example.invalid/t.gif");
    meme.width = 160;
    meme.height = 120;
    FileAttachment::Fields photoFile;
    photoFile.fileId = QStringLiteral("p");
    photoFile.fileName = QStringLiteral("holiday.jpg");
    photoFile.mimeType = QStringLiteral("image/jpeg");
    photoFile.fileSize = 3 * 1024 * 1024;
    FileAttachment::Fields pdf;
    pdf.fileId = QStringLiteral("d");
    pdf.fileName = QStringLiteral("contract.pdf");
    pdf.mimeType = QStringLiteral("application/pdf");
    pdf.fileSize = 240 * 1024;
    existing->setAttachments({ FileAttachment(photoFile), FileAttachment(pdf) }, { MemeAttachment(meme) });
    w.show();
    // The screenshot must not catch a picture halfway. Failing counts as finished too, and file
    // tiles are passed over because they have no picture to wait for.
    ASSERT_TRUE(settleUntil([&] {
        for (QWidget *tile : strip->tiles()) {
            auto *imageTile = qobject_cast<PendingImageTile *>(tile);
            if (imageTile && imageTile->picture()->state() == AttachmentPicture::State::loading)
                return false;
        }
        return true;
    }));
    saveScreenshot(&w.window, QStringLiteral("attachment_strips") + suffix);

    // Created while `w` still exists, because the destructor of `w` puts the light theme back.
    QWidget menuWindow;
    menuWindow.setAutoFillBackground(true);
    menuWindow.resize(480, 360);
    // Empty actions are enough, since the sheet is only photographed and no row is clicked.
    auto *menuButton = new AttachmentMenuButton({}, std::make_shared<FakeVideoInputs>(1), &menuWindow);
    menuButton->move(12, 316);
    menuWindow.show();
    QApplication::processEvents();
    stripClick(menuButton);
    clock.advance(BottomSheet::kSlideMs);
    QApplication::processEvents();
    saveScreenshot(&menuWindow, QStringLiteral("attachment_menu") + suffix);
    ASSERT_NE(menuButton->openSheet(), nullptr);
    // Closes the sheet and clears it away while its window still exists.
    menuButton->openSheet()->dismiss();
    clock.settle();
    flushDeletes();
}

INSTANTIATE_TEST_SUITE_P(Themes, StripScreenshotTest, ::testing::Values(Brightness::light, Brightness::dark));

} // namespace
