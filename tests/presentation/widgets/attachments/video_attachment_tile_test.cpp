// The inline video of a message over scripted players, with the real file
// repository against the fake server on virtual time: its size, what starts
// playback and what does not, the shared audio, the controls' timing, the
// full-window player and the save button.
#include "presentation/widgets/attachments/video_attachment_tile.h"

#include "attachment_files_fixture.h"

#include "core/services/media_playback_service.h"
#include "presentation/screens/media/media_routes.h"
#include "presentation/screens/media/video_player_screen.h"
#include "presentation/widgets/attachments/attachment_save_flow.h"
#include "presentation/widgets/attachments/media_view_parts.h"
#include "presentation/widgets/media/video_frame_view.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "scripted_media_player.h"
#include "widget_input.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

using attachment_files::AttachmentFilesFixture;

// The MIME type and file type both say video, and the size is optional so that the fallback shape
// can be tested. Tests that play or save pass the id of a file seeded on the fake server.
FileAttachment videoTileAttachment(std::optional<int> width, std::optional<int> height,
    FileAttachmentStatus status = FileAttachmentStatus::ready, const QString &fileId = QStringLiteral("file-v"))
{
    FileAttachment::Fields fields;
    fields.fileId = fileId;
    fields.fileName = QStringLiteral("holiday.webm");
    fields.mimeType = QStringLiteral("video/webm");
    fields.fileSize = 5 * 1024 * 1024;
    fields.fileType = QStringLiteral("video");
    fields.status = status;
    fields.width = width;
    fields.height = height;
    return FileAttachment(fields);
}

TEST(VideoAttachmentTileSizeTest, TheTileKeepsTheVideosShapeWithinItsBox)
{
    struct Case
    {
        const char *name;
        std::optional<int> width;
        std::optional<int> height;
        int maxWidth;
        QSize expected;
    };
    // The ratio is limited to 0.5 through 2.5 and the box to 320 each way. In the narrow case the
    // width is 200, and 200 * 9 / 16 = 112.5 rounds up to 113. A zero height counts as no size,
    // which also avoids a division by zero.
    const std::vector<Case> cases {
        { "no size: 16:9", std::nullopt, std::nullopt, 400, { 320, 180 } },
        { "a zero height: 16:9", 640, 0, 400, { 320, 180 } },
        { "tall, clamped to 0.5", 100, 1000, 400, { 160, 320 } },
        { "wide, clamped to 2.5", 4000, 1000, 400, { 320, 128 } },
        { "16:9 in a narrow bubble", 1920, 1080, 200, { 200, 113 } },
        { "square", 500, 500, 400, { 320, 320 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoAttachmentTile::tileSize(videoTileAttachment(c.width, c.height), c.maxWidth), c.expected);
    }
}

// Two sets of scripted players are kept apart: audioPlayers feed the shared playback service and
// videoPlayers feed the tile and the full-window player. A test can thus see which side a call
// reached.
class VideoAttachmentTileTest : public AttachmentFilesFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the lines below change its services and seed a file
        // on its server.
        AttachmentFilesFixture::SetUp();
        // Runs for the players made by this factory and hands them the fixture's sink, through
        // which a test can push a frame of its own.
        videoPlayers.configure = [this](ScriptedMediaPlayer &player) { player.sink = &sink; };
        services.playback = &playback;
        services.players = videoPlayers.factory();
        services.media = std::make_shared<MediaRoutes>();
        // Only the id of the seeded file is kept. The attachment shown is built anew with a
        // 1280x720 size, which makes the tile 320x180.
        const FileAttachment seeded
            = seedDownload(QStringLiteral("holiday.webm"), QStringLiteral("video/webm"), QByteArray(4096, 'v'));
        attachment = videoTileAttachment(1280, 720, FileAttachmentStatus::ready, seeded.fileId());
    }

    void TearDown() override
    {
        // A test may end with the full-window player still open. Closing from the top down works
        // for stacked popups too, and the loop ends when no modal is left.
        while (ModalPopup *open = ModalHost::topModal(&window))
            open->done(ModalPopup::Rejected);
        // Deleting through the QPointer does nothing if the test has already deleted the tile. The
        // tile and any deferred deletions go before the base fixture is torn down.
        delete tile;
        flushDeletes();
        AttachmentFilesFixture::TearDown();
    }

    // Replaces the tile pointer without deleting the previous tile, so a test that makes several
    // must delete each one first.
    VideoAttachmentTile *makeTile(const FileAttachment &shown)
    {
        tile = new VideoAttachmentTile(
            shown, services,
            [this](QPoint, QString label, AttachmentDownloadAction action) {
                menuLabels.append(label);
                menuAction = std::move(action);
            },
            400, &window);
        tile->move(20, 20);
        tile->show();
        return tile;
    }

    // Presses and releases at the widget's centre. Time is virtual here, so the clock is settled
    // afterwards instead of waiting in real time.
    void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(widget, button, {}, widget->rect().center());
        time.clock.settle();
    }

    // Clicks the placeholder and lets the link arrive and the player open.
    void startPlaying()
    {
        // A failed assertion in here leaves only this helper, and the calling test goes on. Tests
        // that depend on the player therefore check its state again.
        click(tile);
        ASSERT_TRUE(waitUntil([&] { return tile->hasPlayer() && !tile->isLoading(); }));
    }

    // Counts the link requests seen by the server so far, so tests compare it with an earlier
    // value or start from zero.
    int linkRequests() const { return int(server.requests(QStringLiteral("file.get_download_url")).size()); }

    // The declaration order matters: playback is built from events and audioPlayers, so both must
    // come before it, and they are then also destroyed after it.
    ScriptedMediaPlayers audioPlayers;
    EventBus events;
    MediaPlaybackService playback { &events, audioPlayers.factory() };
    ScriptedMediaPlayers videoPlayers;
    QVideoSink sink;
    FileAttachment attachment;
    QPointer<VideoAttachmentTile> tile;
    // Filled by the callback given in makeTile in place of a real menu: the labels in the order
    // they were asked for, and the latest action, ready to be run by the test.
    QStringList menuLabels;
    AttachmentDownloadAction menuAction;
};

TEST_F(VideoAttachmentTileTest, OnlyAReadyVideoStartsOnAClick)
{
    for (const FileAttachmentStatus status : { FileAttachmentStatus::uploading, FileAttachmentStatus::failed }) {
        SCOPED_TRACE(file_attachment_status::name(status).toStdString());
        makeTile(videoTileAttachment(1280, 720, status, attachment.fileId()));
        const int before = linkRequests();

        // The click is followed by a second of virtual time, so a request or player started with a
        // delay would be noticed as well.
        click(tile);
        advance(1000);

        EXPECT_EQ(linkRequests(), before);
        EXPECT_EQ(videoPlayers.count(), 0);
        EXPECT_FALSE(tile->hasPlayer());
        // Clears the QPointer too, so the next round starts without a tile and TearDown does not
        // delete it twice.
        delete tile;
    }
}

TEST_F(VideoAttachmentTileTest, ASecondClickWhileTheLinkIsOnItsWayDoesNothing)
{
    // The answer is held back for 2000 ms of virtual time, which leaves a window in which the tile
    // is loading and the second click can land. The handler returns a link for whichever file id
    // was asked for.
    server.script(QStringLiteral("file.get_download_url"),
        FakeServer::Reply::handler([this](const QJsonObject &request) -> std::optional<QJsonObject> {
            const QString id
                = request.value(QStringLiteral("payload")).toObject().value(QStringLiteral("file_id")).toString();
            return QJsonObject { { "type", "file.get_download_url.response" },
                { "payload",
                    QJsonObject { { "download_url", fileHost().url(FakeServer::downloadPath(id)).toString() },
                        { "expires_at", 2000000000 }, { "file_id", id } } } };
        }).after(2000));
    makeTile(attachment);

    click(tile);
    // Waits until the request has reached the server, so that the second click falls between
    // request and answer.
    ASSERT_TRUE(waitUntil([&] { return linkRequests() == 1; }));
    EXPECT_TRUE(tile->isLoading());
    click(tile);
    advance(2000);
    ASSERT_TRUE(waitUntil([&] { return tile->hasPlayer() && !tile->isLoading(); }));

    EXPECT_EQ(linkRequests(), 1);
    EXPECT_EQ(videoPlayers.count(), 1);
    // A single "open" and nothing after it shows that the second click was neither queued as a
    // pause nor used to open the video again.
    EXPECT_EQ(videoPlayers.last()->calls, QStringList { QStringLiteral("open ") + tile->link() });
}

TEST_F(VideoAttachmentTileTest, StartingAVideoStopsTheSharedAudio)
{
    // Puts the shared service into use first, since otherwise there would be no audio to stop and
    // the checks below would mean nothing.
    ASSERT_TRUE(runTask(playback.playFromUrl(QStringLiteral("voice-1"), QStringLiteral("https://a.example/v.ogg"))));
    makeTile(attachment);

    startPlaying();

    EXPECT_FALSE(playback.activeFileId().has_value());
    EXPECT_EQ(audioPlayers.last()->calls.last(), QStringLiteral("stop"));
    EXPECT_TRUE(tile->isPlaying());
}

TEST_F(VideoAttachmentTileTest, ControlsHideAfterThreeSecondsOnlyWhilePlaying)
{
    makeTile(attachment);
    startPlaying();
    ASSERT_TRUE(tile->controlsVisible());

    // Stops one millisecond short of the limit, and the next step of 1 reaches it, which pins the
    // moment of hiding exactly.
    advance(VideoAttachmentTile::kHideControlsMs - 1, 100);
    EXPECT_TRUE(tile->controlsVisible());
    advance(1);
    EXPECT_FALSE(tile->controlsVisible());

    // Shown again by a click on the picture; a pause keeps them.
    click(tile->findChild<VideoFrameView *>());
    ASSERT_TRUE(tile->controlsVisible());
    auto *playPause = tile->findChild<QAbstractButton *>(QStringLiteral("videoTilePlayPause"));
    ASSERT_NE(playPause, nullptr);
    click(playPause);
    ASSERT_FALSE(tile->isPlaying());
    // Twice the limit is long enough for a timer left running from before the pause to show
    // itself.
    advance(2 * VideoAttachmentTile::kHideControlsMs, 100);
    EXPECT_TRUE(tile->controlsVisible());

    // Played to the end: back to 0, the controls as they were.
    click(playPause);
    ASSERT_TRUE(tile->isPlaying());
    // Plays the end of a video by hand: a last position, then playing turned off, then completion.
    // No time is advanced after the resuming click, so the controls are still visible at that
    // point and have to stay so.
    videoPlayers.last()->emitPosition(4000);
    videoPlayers.last()->setPlaying(false);
    videoPlayers.last()->emitCompleted(true);
    EXPECT_FALSE(tile->isPlaying());
    advance(2 * VideoAttachmentTile::kHideControlsMs, 100);
    EXPECT_TRUE(tile->controlsVisible());
}

TEST_F(VideoAttachmentTileTest, FullScreenPausesTheTileAndOpensThePlayerOnTheSameLink)
{
    makeTile(attachment);
    startPlaying();
    // Taken before the full-window player exists, because last() will then return the new one.
    ScriptedMediaPlayer *inline_ = videoPlayers.last();
    auto *fullscreen = tile->findChild<QAbstractButton *>(QStringLiteral("videoTileFullscreen"));
    ASSERT_NE(fullscreen, nullptr);
    const int requests = linkRequests();

    click(fullscreen);

    auto *screen = qobject_cast<VideoPlayerLayer *>(ModalHost::topModal(&window));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentUrl(), tile->link());
    EXPECT_EQ(inline_->calls.last(), QStringLiteral("pause"));
    EXPECT_FALSE(tile->isPlaying());
    // Makes sure that a second player was created, as last() would otherwise still be the inline
    // one in the next check.
    ASSERT_EQ(videoPlayers.count(), 2);
    EXPECT_EQ(videoPlayers.last()->calls, QStringList { QStringLiteral("open ") + tile->link() });
    // The link already held by the tile is handed over, so opening the large player costs no
    // further request.
    EXPECT_EQ(linkRequests(), requests);
}

TEST_F(VideoAttachmentTileTest, ThePlaybackErrorsTellTheUser)
{
    struct Case
    {
        const char *name;
        bool refuseLink;
        QString notice;
    };
    const std::vector<Case> cases {
        { "no link", true, QStringLiteral("Не удалось загрузить видео") },
        { "the player fails", false, QStringLiteral("Ошибка воспроизведения видео") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The notice and the script of the previous case are removed first. A leftover notice
        // would satisfy the wait below at once, and a leftover refusal would keep the second case
        // from getting a link.
        SnackBarHost::of(&window)->dismiss();
        server.clearScripts();
        if (c.refuseLink)
            server.script(
                QStringLiteral("file.get_download_url"), FakeServer::Reply::error({ { "code", "access_denied" } }));
        makeTile(videoTileAttachment(1280, 720, FileAttachmentStatus::ready, attachment.fileId()));
        advance(6 * 60 * 1000);

        click(tile);
        // The error can only be emitted once a player is running. In the refused case there is
        // none, and the notice comes from the failed link request.
        if (!c.refuseLink) {
            ASSERT_TRUE(waitUntil([&] { return tile->hasPlayer() && tile->isPlaying(); }));
            videoPlayers.last()->emitError(QStringLiteral("decoder error"));
        }
        ASSERT_TRUE(waitUntil([&] { return notice() != nullptr; }));

        EXPECT_EQ(notice()->text(), c.notice);
        EXPECT_FALSE(tile->isLoading());
        EXPECT_FALSE(tile->isPlaying());
        // A refused link never gets as far as a player, while a player that fails stays in the
        // tile, though it no longer plays.
        EXPECT_EQ(tile->hasPlayer(), !c.refuseLink);
        delete tile;
    }
}

TEST_F(VideoAttachmentTileTest, TheMenuSavesAndTheControlBarThenRevealsTheCopy)
{
    makeTile(attachment);
    // The right click lands on the placeholder, so saving is possible before anything was played.
    click(tile, Qt::RightButton);
    ASSERT_EQ(menuLabels, QStringList { QStringLiteral("Скачать видео") });
    ASSERT_TRUE(menuAction);

    // Calls the action that the menu callback stored, just as choosing the menu entry would, and
    // runs the returned task to its end.
    ASSERT_TRUE(runTask(menuAction(), 10000));
    ASSERT_TRUE(tile->saveFlow()->savedPath().has_value());
    EXPECT_EQ(savedNames(), QStringList { QStringLiteral("holiday.webm") });

    startPlaying();
    auto *download = tile->findChild<QAbstractButton *>(QStringLiteral("videoTileDownload"));
    ASSERT_NE(download, nullptr);
    // The button follows the same save flow as the menu action. With a saved path present it
    // offers to show the file in its folder instead of downloading it again.
    EXPECT_EQ(download->toolTip(), QStringLiteral("Показать в папке"));
    click(download);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shownItems.empty(); }));
    // The file manager receives URLs, so the first item of the first call is turned back into a
    // local path before comparing.
    EXPECT_EQ(QUrl(fileManager.shownItems.front().front()).toLocalFile(), *tile->saveFlow()->savedPath());
}

TEST_F(VideoAttachmentTileTest, ALongPressAsksForTheMenuWithoutStartingPlayback)
{
    makeTile(attachment);
    const QPoint centre = tile->rect().center();
    // Press and release are sent separately, since the click helper would release at once and no
    // time could pass while the button is down.
    QTest::mousePress(tile, Qt::LeftButton, {}, centre);
    time.clock.advance(LongPressDetector::kLongPressMs - 1);
    EXPECT_TRUE(menuLabels.isEmpty());
    time.clock.advance(1);
    EXPECT_EQ(menuLabels, QStringList { QStringLiteral("Скачать видео") });
    // The release after a long press must not count as a click, or the menu would come up and the
    // video would start as well.
    QTest::mouseRelease(tile, Qt::LeftButton, {}, centre);
    time.clock.settle();
    EXPECT_FALSE(tile->hasPlayer());
    EXPECT_FALSE(tile->isLoading());
}

TEST_F(VideoAttachmentTileTest, Screenshots)
{
    // Both tiles are 320x180. The first spans 20 to 340 and the second 360 to 680, so they stand
    // side by side with 20 between them.
    window.resize(760, 260);
    makeTile(attachment);
    auto *uploading = new VideoAttachmentTile(
        videoTileAttachment(std::nullopt, std::nullopt, FileAttachmentStatus::uploading), services, {}, 400, &window);
    uploading->move(360, 20);
    uploading->show();
    saveScreenshot(&window, QStringLiteral("video_attachment_tile_placeholder"));

    startPlaying();
    QImage picture(640, 360, QImage::Format_ARGB32);
    picture.fill(QColor(0x2b, 0x6c, 0xb0));
    QPainter painter(&picture);
    painter.fillRect(0, 240, 640, 120, QColor(0x3f, 0x8f, 0x3a));
    painter.setBrush(QColor(0xf4, 0xd0, 0x3f));
    painter.drawEllipse(QPoint(480, 90), 40, 40);
    painter.end();
    // An ARGB32 pixel lies in memory as B, G, R, A on a little-endian machine, which matches this
    // frame format, so rows can be copied without conversion.
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    // Copied row by row because a frame's rows may be padded: bytesPerLine can exceed the 640 * 4
    // = 2560 bytes of a picture row. The frame must be mapped while bits() is used and unmapped
    // before the sink gets it.
    for (int y = 0; y < picture.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y), picture.width() * 4);
    frame.unmap();
    sink.setVideoFrame(frame);
    // The duration and position put the progress at 31 / 95, about a third of the way, so the
    // screenshot shows a partly filled bar.
    videoPlayers.last()->emitDuration(95000);
    videoPlayers.last()->emitPosition(31000);
    EXPECT_TRUE(tile->controlsVisible());
    saveScreenshot(&window, QStringLiteral("video_attachment_tile_controls"));
    // The fixture keeps track of one tile only, so this second one is deleted here.
    delete uploading;
}

} // namespace
