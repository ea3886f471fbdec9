// The full-window video player over scripted players, with the real file
// repository against the fake server on virtual time: recovering from an
// expired link, the error view, the display kept awake through a fake
// screen saver, the shared audio, times and keys.
#include "presentation/screens/media/video_player_screen.h"

#include "../../../data/file_transfer_fixture.h"

#include "core/services/media_playback_service.h"
#include "core/services/screen_saver_inhibitor.h"
#include "fake_screen_saver.h"
#include "presentation/widgets/media/media_seek_bar.h"
#include "presentation/widgets/media/video_frame_view.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "screenshot.h"
#include "scripted_media_player.h"
#include "widget_input.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

using file_transfer::FileTransferFixture;

// A frame like a test card: colour bars over a dark ground.
QVideoFrame videoPlayerTestFrame(QSize size)
{
    // Both sizes must be positive. At 640x360 each of the seven bars is 640 / 7 + 1 = 92 pixels
    // wide, 644 in total, so rounding down leaves no gap at the right edge. The bars end at row
    // 240 and the ground fills the rest.
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    const QList<QColor> bars { Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue };
    const int barWidth = size.width() / int(bars.size()) + 1;
    for (int i = 0; i < bars.size(); ++i)
        painter.fillRect(i * barWidth, 0, barWidth, size.height() * 2 / 3, bars.at(i));
    painter.fillRect(0, size.height() * 2 / 3, size.width(), size.height(), QColor(0x20, 0x20, 0x28));
    // The painter has to let go of the image before its pixels are read below.
    painter.end();
    // Blue, green, red, alpha is the byte order of ARGB32 on a little-endian machine, so rows can
    // be copied without swapping channels.
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    // Copied row by row because the frame chooses its own stride: a row holds 640 * 4 = 2560 bytes
    // of pixels, but bytesPerLine may be larger.
    for (int y = 0; y < size.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), converted.constScanLine(y), size.width() * 4);
    frame.unmap();
    return frame;
}

// Opens the player screen in a real window and drives it through the scripted player it creates.
// Member order matters: the bus comes before the two objects that connect to it, the audio players
// before the service taking their factory, and the window comes after the sink and the services,
// so it is destroyed before them.
class VideoPlayerScreenTest : public FileTransferFixture
{
protected:
    void SetUp() override
    {
        FileTransferFixture::SetUp();
        ASSERT_TRUE(dbus.isRunning());
        ASSERT_TRUE(screenSaver.registered);
        // Links live ten minutes; the repository reuses one while it has five left.
        server.messaging().setFileLinkLifetime(600);
        // Seeding and linking happen before the screen exists, so the screen starts with a valid
        // link just as a caller would pass it. This first request is already in the server's log,
        // which is why tests compare linkRequests() with an earlier value.
        fileId = server.messaging().seedFile(
            general, QStringLiteral("u-alice"), QStringLiteral("holiday.webm"), QStringLiteral("video/webm"), 4096);
        auto linking = run(files->getDownloadUrl(fileId));
        ASSERT_TRUE(linking.succeeded());
        firstLink = *linking.value();
        // Set before any screen opens, so that players made later by the factory draw into the
        // fixture's sink and a test can push frames through it.
        videoPlayers.configure = [this](ScriptedMediaPlayer &player) { player.sink = &sink; };
        services.files = repository;
        services.playback = &playback;
        services.players = videoPlayers.factory();
        services.screenSaver = inhibitor;
        // Tests rely on this size: the click at (480, 300) is its centre, and the expected picture
        // rectangle is computed from 960x600.
        window.resize(960, 600);
        window.show();
    }

    // Also runs after a failed assertion, when a screen may still be open. It is closed and its
    // deferred deletion carried out while the server and clock of the base fixture still exist.
    void TearDown() override
    {
        if (VideoPlayerLayer *open = layer())
            open->closeScreen();
        flushDeletes();
        FileTransferFixture::TearDown();
    }

    // Null when the top modal is not a video player, so tests assert on it before use; press() and
    // errorShown() expect an open layer.
    VideoPlayerLayer *layer() const { return qobject_cast<VideoPlayerLayer *>(ModalHost::topModal(&window)); }
    // Looked up anew on each call, because the player is deleted together with its screen.
    ScriptedMediaPlayer *player() const { return videoPlayers.last(); }
    int linkRequests() const { return int(server.requests(QStringLiteral("file.get_download_url")).size()); }

    // Passes the file id along with the link, which is what lets the screen ask for another link
    // later. Settling the clock lets the first open reach the player before the test goes on. The
    // returned probe reports done once the screen has closed.
    TaskProbe<void> showAttachment()
    {
        auto probe
            = startTask(VideoPlayerScreen::show(&window, fileId, QStringLiteral("holiday.webm"), firstLink, services));
        time.clock.settle();
        return probe;
    }

    // Gives the screen an address and no file id, so there is nothing to request a fresh link
    // with.
    TaskProbe<void> showClip()
    {
        auto probe = startTask(VideoPlayerScreen::showUrl(
            &window, QStringLiteral("clip"), QStringLiteral("https://media.example/clip.mp4"), services));
        time.clock.settle();
        return probe;
    }

    // Sends the event straight to the layer, so the result does not depend on which widget has the
    // focus. The autoRepeat flag imitates the events a held key produces.
    void press(int key, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(layer(), &event);
        time.clock.settle();
    }

    // The view counts as shown only if it exists and is visible on screen, which also needs the
    // window shown in SetUp.
    bool errorShown() const
    {
        auto *view = layer()->findChild<QWidget *>(QStringLiteral("videoPlayerError"));
        return view && view->isVisible();
    }

    PrivateDBus dbus;
    FakeScreenSaver screenSaver { dbus.connect() };
    // Talks to the fake service over the private bus, so a change in playback shows up there a
    // little later; tests wait for inhibited() to change instead of reading it at once.
    std::shared_ptr<ScreenSaverInhibitor> inhibitor = std::make_shared<ScreenSaverInhibitor>(dbus.connect());
    // Kept apart from the video players, so that calls and counts of the shared audio never mix
    // with those of the screen.
    ScriptedMediaPlayers audioPlayers;
    MediaPlaybackService playback { &bus, audioPlayers.factory() };
    ScriptedMediaPlayers videoPlayers;
    QVideoSink sink;
    AttachmentViewServices services;
    QWidget window;
    QString fileId;
    QString firstLink;
};

TEST_F(VideoPlayerScreenTest, APlayerErrorOnAnExpiredLinkAsksOneFreshLinkAndResumesWhereItWas)
{
    auto shown = showAttachment();
    ASSERT_NE(layer(), nullptr);
    ASSERT_EQ(player()->calls, QStringList { QStringLiteral("open ") + firstLink });
    player()->emitDuration(120000);
    player()->emitPosition(42000);
    // Past the link's reuse window: the repository must ask the server again.
    advance(6 * 60 * 1000);
    // The link lives 600 seconds and 360 have passed; the 240 left are under the 300 needed for
    // reuse.
    const int before = linkRequests();

    player()->emitError(QStringLiteral("Not Found"));

    // Three calls make a full recovery: the first open, the second open and the seek. Waiting for
    // the third keeps the checks below from running halfway.
    ASSERT_TRUE(waitUntil([&] { return player()->calls.size() >= 3; }));
    EXPECT_EQ(linkRequests(), before + 1);
    const QString freshLink = layer()->currentUrl();
    EXPECT_NE(freshLink, firstLink);
    EXPECT_TRUE(freshLink.contains(FakeServer::downloadPath(fileId)));
    // The order matters: the seek to 42000 comes after the new address is open, since it has to
    // apply to the reopened video.
    EXPECT_EQ(player()->calls,
        (QStringList {
            QStringLiteral("open ") + firstLink, QStringLiteral("open ") + freshLink, QStringLiteral("seek 42000") }));
    EXPECT_FALSE(layer()->hasError());
    EXPECT_FALSE(errorShown());
    // Recovery reuses the same player, and the screen's task keeps running.
    EXPECT_EQ(videoPlayers.count(), 1);
    EXPECT_FALSE(shown.done());
}

TEST_F(VideoPlayerScreenTest, ErrorsThatCannotBeRecoveredShowTheErrorView)
{
    struct Case
    {
        const char *name;
        bool attachment;
        std::function<void()> before; // before the first error
        bool secondErrorDuringRecovery;
        int linkRequests; // asked for by the screen
        int opens; // by the end
    };
    // In the second case the link is still fresh, so the repository hands it out again: no
    // request, but two opens. In the third it is too old, the one request is refused, and the
    // player never gets a second open.
    const std::vector<Case> cases {
        { "a clip known only by its address", false, [] {}, false, 0, 1 },
        { "a second error while the link reopens", true,
            [this] { player()->nextOpenOutcomes = { ScriptedMediaPlayer::OpenOutcome::hangs }; }, true, 0, 2 },
        { "the server refuses a fresh link", true,
            [this] {
                server.script(
                    QStringLiteral("file.get_download_url"), FakeServer::Reply::error({ { "code", "access_denied" } }));
                advance(6 * 60 * 1000);
            },
            false, 1, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = c.attachment ? showAttachment() : showClip();
        ASSERT_NE(layer(), nullptr);
        // Runs once the screen is open, so a scripted hanging open hits the recovery and not the
        // first open.
        c.before();
        const int requestsBefore = linkRequests();

        player()->emitError(QStringLiteral("Internal data stream error"));
        if (c.secondErrorDuringRecovery) {
            // Two calls mean the recovery has started its open, which hangs; only then does the
            // second error fall inside the recovery.
            ASSERT_TRUE(waitUntil([&] { return player()->calls.size() == 2; }));
            player()->emitError(QStringLiteral("Internal data stream error"));
        }
        ASSERT_TRUE(waitUntil([&] { return errorShown(); }));

        EXPECT_TRUE(layer()->hasError());
        auto *text = layer()->findChild<QLabel *>(QStringLiteral("videoPlayerErrorText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QStringLiteral("Не удалось воспроизвести видео"));
        EXPECT_EQ(linkRequests() - requestsBefore, c.linkRequests);
        EXPECT_EQ(player()->opened.size(), c.opens);

        // "Повторить" opens the last address again from the start.
        const QString last = layer()->currentUrl();
        // Gives the screen a position it could resume from. If retrying resumed as recovery does,
        // a "seek 30000" would appear in the calls checked below.
        player()->emitPosition(30000);
        auto *retry = layer()->findChild<QPushButton *>(QStringLiteral("videoPlayerRetry"));
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->text(), QStringLiteral("Повторить"));
        // A leftover hanging outcome must not catch the open made by the button.
        player()->nextOpenOutcomes.clear();
        retry->click();
        time.clock.settle();
        EXPECT_FALSE(errorShown());
        EXPECT_EQ(player()->calls.last(), QStringLiteral("open ") + last);
        EXPECT_FALSE(player()->calls.join(QLatin1Char(',')).contains(QStringLiteral("seek")));

        // A recovery still waiting for its open ends before the screen does.
        player()->finishHangingOpen();
        time.clock.settle();
        layer()->closeScreen();
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
        flushDeletes();
        // The cases share one server, so a scripted refusal must not reach the next one.
        server.clearScripts();
    }
}

// Follows one session through playing, paused, playing and closed. Each stretch of playing takes
// its own inhibition, and the number in UnInhibit shows which one is released: 1 on pause, 2 on
// closing. The exact list also rules out doubled or missing calls.
TEST_F(VideoPlayerScreenTest, TheDisplayStaysAwakeOnlyWhilePlaying)
{
    auto shown = showAttachment();
    ASSERT_NE(layer(), nullptr);
    ASSERT_TRUE(layer()->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));

    press(Qt::Key_Space);
    EXPECT_FALSE(layer()->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));

    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));

    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));
    EXPECT_EQ(screenSaver.calls,
        (QStringList { QStringLiteral("Inhibit Quorvelin"), QStringLiteral("UnInhibit 1"),
            QStringLiteral("Inhibit Quorvelin"), QStringLiteral("UnInhibit 2") }));
    // Closed: the player went with the screen, and what it might still say is not heard.
    flushDeletes();
    EXPECT_EQ(player(), nullptr);
}

TEST_F(VideoPlayerScreenTest, OpeningStopsTheSharedAudio)
{
    ASSERT_TRUE(runTask(playback.playFromUrl(QStringLiteral("voice-1"), QStringLiteral("https://a.example/v.ogg"))));
    ASSERT_TRUE(playback.isPlaying());

    auto shown = showAttachment();

    // The stop is not awaited by showAttachment(), so the test waits for the active file to clear.
    ASSERT_TRUE(waitUntil([&] { return !playback.activeFileId().has_value(); }));
    EXPECT_EQ(audioPlayers.last()->calls.last(), QStringLiteral("stop"));
    EXPECT_FALSE(playback.isPlaying());
    // Still one audio player: the video did not take its player from the shared service's factory.
    EXPECT_EQ(audioPlayers.count(), 1);
}

TEST_F(VideoPlayerScreenTest, TimesAndTheSeekBarFollowThePlayer)
{
    struct Case
    {
        const char *name;
        qint64 durationMs; // -1: not reported yet
        qint64 positionMs;
        QString duration;
        QString position;
        qint64 barMaximum;
        qint64 barValue;
    };
    // 3725000 ms is 1 h 2 min 5 s, and hours appear only from one hour on; 65400 ms is cut down to
    // 01:05. Without a duration the bar keeps a maximum of 1. Past the end the label tells the
    // reported 7 seconds while the bar stops at its maximum of 5000.
    const std::vector<Case> cases {
        { "no duration yet", -1, 0, "00:00", "00:00", 1, 0 },
        { "an hour and more", 3725000, 65400, "1:02:05", "01:05", 3725000, 65400 },
        { "just under an hour", 3599000, 3599000, "59:59", "59:59", 3599000, 3599000 },
        { "a position past the end", 5000, 7000, "00:05", "00:07", 5000, 5000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = showClip();
        ASSERT_NE(layer(), nullptr);
        if (c.durationMs >= 0)
            player()->emitDuration(c.durationMs);
        player()->emitPosition(c.positionMs);

        EXPECT_EQ(layer()->durationText(), c.duration);
        EXPECT_EQ(layer()->positionText(), c.position);
        EXPECT_EQ(layer()->findChild<QLabel *>(QStringLiteral("videoPlayerDuration"))->text(), c.duration);
        EXPECT_EQ(layer()->findChild<QLabel *>(QStringLiteral("videoPlayerPosition"))->text(), c.position);
        EXPECT_EQ(layer()->seekBar()->maximum(), c.barMaximum);
        EXPECT_EQ(layer()->seekBar()->value(), c.barValue);

        layer()->closeScreen();
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
        flushDeletes();
    }
}

TEST_F(VideoPlayerScreenTest, KeysActOncePerPressEvenWithTheControlsHidden)
{
    auto shown = showAttachment();
    ASSERT_NE(layer(), nullptr);
    player()->emitDuration(60000);
    player()->emitPosition(20000);
    // Hidden controls: the keys still work.
    QTest::mouseClick(layer()->frameView(), Qt::LeftButton, {}, QPoint(480, 300));
    ASSERT_FALSE(layer()->controlsVisible());
    // Drops the opening call, so the steps see only what the keys cause.
    player()->calls.clear();

    struct Step
    {
        int key;
        bool autoRepeat;
        QString call; // empty: nothing reaches the player
    };
    // Arrows move by 5000 ms from 20000. The test emits no position between the steps, so "seek
    // 30000" shows that a second press counts on from the first one's target. Repeats of a held
    // key and the unbound A reach nothing.
    const std::vector<Step> steps {
        { Qt::Key_Right, false, "seek 25000" },
        { Qt::Key_Right, true, "" },
        { Qt::Key_Right, true, "" },
        { Qt::Key_Right, false, "seek 30000" },
        { Qt::Key_Left, false, "seek 25000" },
        { Qt::Key_Left, true, "" },
        { Qt::Key_Space, false, "playOrPause" },
        { Qt::Key_Space, true, "" },
        { Qt::Key_A, false, "" },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(QStringLiteral("key %1%2").arg(step.key).arg(step.autoRepeat ? " (repeat)" : "").toStdString());
        const qsizetype before = player()->calls.size();
        press(step.key, step.autoRepeat);
        if (step.call.isEmpty()) {
            EXPECT_EQ(player()->calls.size(), before);
        } else {
            ASSERT_EQ(player()->calls.size(), before + 1);
            EXPECT_EQ(player()->calls.last(), step.call);
        }
    }
    EXPECT_FALSE(layer()->controlsVisible());

    // A held Escape does not close the screen; a fresh press does.
    press(Qt::Key_Escape, true);
    EXPECT_FALSE(shown.done());
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
}

TEST_F(VideoPlayerScreenTest, Screenshots)
{
    auto shown = showAttachment();
    ASSERT_NE(layer(), nullptr);
    // Scaled to the window's width, 640x360 becomes 960x540, and the remaining 60 rows split into
    // 30 above and 30 below.
    sink.setVideoFrame(videoPlayerTestFrame(QSize(640, 360)));
    player()->emitBuffering(false);
    player()->emitDuration(185000);
    player()->emitPosition(62000);
    ASSERT_TRUE(layer()->frameView()->hasFrame());
    // The picture keeps its shape inside the window, with black above and below.
    EXPECT_EQ(layer()->frameView()->pictureRect(), QRect(0, 30, 960, 540));
    saveScreenshot(&window, QStringLiteral("video_player_screen"));

    // With the refusal scripted and the link too old for reuse, the next player error cannot be
    // recovered and leads to the error view.
    server.script(QStringLiteral("file.get_download_url"), FakeServer::Reply::error({ { "code", "access_denied" } }));
    advance(6 * 60 * 1000);
    player()->emitError(QStringLiteral("Not Found"));
    ASSERT_TRUE(waitUntil([&] { return errorShown(); }));
    saveScreenshot(&window, QStringLiteral("video_player_screen_error"));
}

} // namespace
