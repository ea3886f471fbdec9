// Calls on one machine: the whole client (the root view over the real
// registration, with the test devices) against the real local server
// program and headless call peers, in a network namespace with only
// loopback. The client runs on virtual time that follows the real time at
// half its speed; media and the server run on real time.
#include "app_journey.h"
#include "child_program.h"
#include "tone_meter.h"

#include "media/rtc_media_client.h"
#include "media/sfu_rtc_media_client.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/screens/calls/voice_channel_screen.h"
#include "presentation/screens/main/main_screen_call.h"
#include "presentation/widgets/calls/call_bars.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace journey;

using Program = ChildProgram;

class CallJourneyTest : public JourneyTest
{
protected:
    void SetUp() override
    {
        qputenv("QUORVELIN_TEST_MEDIA", "1");
        server.start(QStringLiteral(QUORVELIN_LOCAL_SERVER), {});
        ASSERT_TRUE(waitUntil([this] { return !server.lines.isEmpty(); }, 30000)) << "the server printed nothing";
        address = server.lines.first();
        ServiceLocator::instance().reset();
        startApp(address);
    }

    void TearDown() override
    {
        for (Program *peer : peers)
            peer->stop();
        qDeleteAll(peers);
        JourneyTest::TearDown();
        server.stop();
        qunsetenv("QUORVELIN_TEST_MEDIA");
    }

    Program &startPeer(const QString &email, const QString &password, QStringList arguments)
    {
        auto *peer = new Program;
        peers.append(peer);
        peer->start(QStringLiteral(QUORVELIN_CALL_PEER),
            QStringList { QStringLiteral("--server"), address, QStringLiteral("--email"), email,
                QStringLiteral("--password"), password }
                + arguments);
        return *peer;
    }

    // Runs the event loop until `condition` holds; when nothing has come for
    // 20 ms of real time the client's clock moves 10 ms.
    bool drive(const std::function<bool()> &condition, int limitMs = 30000)
    {
        QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            if (settleUntil(time.clock, condition, 20))
                return true;
            time.clock.advance(10);
        }
        return false;
    }

    void signInAsAlice()
    {
        ASSERT_TRUE(drive([&] { return welcome() != nullptr; }));
        signInThroughTheForm(QStringLiteral("alice@example.com"), QStringLiteral("quorvelin-demo-1"));
        ASSERT_TRUE(drive([&] { return mainScreen() != nullptr; }));
    }

    RtcProvider *rtc() const { return ServiceLocator::instance().get<RtcProvider>(); }

    // Opens the direct chat with Boris and presses its call button.
    void callBorisFromTheChat()
    {
        auto *conversations = ServiceLocator::instance().get<ConversationsProvider>();
        QString chat;
        ASSERT_TRUE(drive([&] {
            for (const DirectChat &direct : conversations->directChats()) {
                if (direct.companion().id() == QLatin1String("u-boris"))
                    chat = direct.id();
            }
            return !chat.isEmpty();
        }));
        conversations->selectConversation(chat);
        MessagesPanel *pane = nullptr;
        ASSERT_TRUE(drive([&] {
            pane = mainScreen() ? mainScreen()->pane() : nullptr;
            return pane && pane->callButton()->isVisible() && pane->callButton()->isEnabled();
        }));
        QTest::mouseClick(pane->callButton(), Qt::LeftButton);
    }

    // The call page lies over the main screen, so the main screen is not on top.
    RtcCallScreen *callScreen() const
    {
        auto *screen = app->findChild<MainScreen *>();
        return screen ? qobject_cast<RtcCallScreen *>(screen->callHandling()->callScreenPage()) : nullptr;
    }

    // The client hears `frequency` in what its call plays.
    bool clientHears(double frequency)
    {
        auto *media = dynamic_cast<SfuRtcMediaClient *>(ServiceLocator::instance().get<RtcMediaClient>());
        if (!media || !drive([&] { return media->playbackOutput() != nullptr; }))
            return false;
        ToneMeter meter(media->playbackOutput());
        return drive([&] { return meter.measureWindow(4800, 100) && meter.decibels(frequency) > -30; });
    }

    // Boris's tile beside the own one.
    static ParticipantTile *borisTile(RtcCallScreen *screen)
    {
        const QList<ParticipantTile *> tiles = screen ? screen->grid()->tiles() : QList<ParticipantTile *>();
        for (ParticipantTile *tile : tiles) {
            if (tiles.size() == 2 && tile->data().userId == QLatin1String("u-boris"))
                return tile;
        }
        return nullptr;
    }

    static std::string tilesOf(RtcCallScreen *screen)
    {
        QStringList users;
        for (ParticipantTile *tile : screen ? screen->grid()->tiles() : QList<ParticipantTile *>())
            users << tile->data().userId + (tile->data().isConnecting ? QStringLiteral(" (connecting)") : QString());
        return (screen ? QStringLiteral("tiles: ") : QStringLiteral("no call screen; ")).toStdString()
            + users.join(QStringLiteral(", ")).toStdString();
    }

    Program server;
    QString address;
    QList<Program *> peers;
};

} // namespace

TEST_F(CallJourneyTest, TheRootViewCallsAPeerBothHearEachOtherAndHangingUpLeavesBothIdle)
{
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--answer"), QStringLiteral("--tone"), QStringLiteral("880"), QStringLiteral("--listen"),
            QStringLiteral("440") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));

    ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());

    ASSERT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::active; })) << int(rtc()->status());
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "active" } }); }));
    EXPECT_TRUE(clientHears(880));
    EXPECT_TRUE(drive([&] {
        return boris.printed({ { "event", "heard" }, { "hz", 440 } });
    })) << boris.lines.join('\n').toStdString();

    auto ending = startTask(rtc()->endCall());
    ASSERT_TRUE(drive([&] { return ending.done(); }));
    EXPECT_EQ(rtc()->status(), RtcCallStatus::idle);
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "idle" } }); }));
}

TEST_F(CallJourneyTest, ThreeMembersMeetInAVoiceChannel)
{
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice"), QStringLiteral("--tone"), QStringLiteral("880"),
            QStringLiteral("--listen"), QStringLiteral("440,660") });
    Program &elena = startPeer(QStringLiteral("elena@example.com"), QStringLiteral("quorvelin-demo-3"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice"), QStringLiteral("--tone"), QStringLiteral("660"),
            QStringLiteral("--listen"), QStringLiteral("440,880") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] {
        return boris.printed({ { "event", "status" }, { "status", "active" } })
            && elena.printed({ { "event", "status" }, { "status", "active" } });
    }));

    auto joining = startTask(rtc()->joinVoiceChannelRoom(QStringLiteral("c-north-voice")));
    ASSERT_TRUE(drive([&] { return joining.done(); }));
    ASSERT_EQ(rtc()->status(), RtcCallStatus::active);
    EXPECT_TRUE(clientHears(880));
    EXPECT_TRUE(clientHears(660));
    for (const auto &[peer, hz] : { std::pair { &boris, 440 }, { &boris, 660 }, { &elena, 440 }, { &elena, 880 } }) {
        SCOPED_TRACE(hz);
        EXPECT_TRUE(drive([&] {
            return peer->printed({ { "event", "heard" }, { "hz", hz } });
        })) << peer->lines.join('\n').toStdString();
    }
    EXPECT_TRUE(drive([&] { return rtc()->participants().size() == 3; })) << rtc()->participants().size();

    auto leaving = startTask(rtc()->leaveCall());
    ASSERT_TRUE(drive([&] { return leaving.done(); }));
    EXPECT_EQ(rtc()->status(), RtcCallStatus::idle);
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "left" }, { "user_id", "u-alice" } }); }));
}

TEST_F(CallJourneyTest, TheRootViewJoinsAChannelFromItsRowSeesThreeTilesAndLeavesWithItsControl)
{
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice") });
    Program &elena = startPeer(QStringLiteral("elena@example.com"), QStringLiteral("quorvelin-demo-3"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] {
        return boris.printed({ { "event", "status" }, { "status", "active" } })
            && elena.printed({ { "event", "status" }, { "status", "active" } });
    }));

    // The channel's row in the side panel: a tap joins and opens the page.
    ConversationsPanel *panel = nullptr;
    int row = -1;
    ASSERT_TRUE(drive([&] {
        panel = mainScreen() ? mainScreen()->findChild<ConversationsPanel *>() : nullptr;
        row = panel ? panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"))
                    : -1;
        return row >= 0;
    }));
    panel->clickRow(row, QPointF(100, 10));
    QPointer<VoiceChannelScreen> page;
    ASSERT_TRUE(drive([&] {
        page = app->findChild<VoiceChannelScreen *>();
        return page && page->connection() == VoiceChannelScreen::Connection::connected && page->grid()->tiles().size() == 3
            && page->subtitle() == QStringLiteral("3 участника");
    }, 60000)) << (page ? page->subtitle().toStdString() : std::string("no channel page"));
    saveScreenshot(app.get(), QStringLiteral("voice_channel_journey_three_tiles"));

    // The row and the bar follow the connection.
    row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(std::get<VoiceChannelListItem>(panel->model()->rowAt(row)).current);
    auto *bar = qobject_cast<VoiceChannelConnectedBar *>(panel->connectedBar());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(drive([&] { return bar->statusText() == QStringLiteral("Подключён"); }));
    EXPECT_TRUE(drive([&] {
        row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"));
        const auto &item = std::get<VoiceChannelListItem>(panel->model()->rowAt(row));
        return item.runtime && item.runtime->participantsCount() == 3;
    }));

    // "Выйти" closes the page at once; the peers see the user go.
    VoiceControlButton *leave = page->control(QStringLiteral("leaveControl"));
    ASSERT_TRUE(leave);
    QTest::mouseClick(leave, Qt::LeftButton);
    EXPECT_TRUE(page.isNull() || !page->isVisible()) << "closed before the leave ends";
    EXPECT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::idle; }, 60000)) << int(rtc()->status());
    for (Program *peer : { &boris, &elena }) {
        EXPECT_TRUE(drive([&] { return peer->printed({ { "event", "left" }, { "user_id", "u-alice" } }); }, 60000))
            << peer->lines.join('\n').toStdString();
    }
    EXPECT_TRUE(drive([&] { return !bar->isShown(); }));
}

namespace {

// The SMPTE bars of the pattern camera: distinct colours across a row.
int barColours(const QImage &frame)
{
    QSet<QRgb> colours;
    for (int bar = 0; bar < 7; ++bar) {
        const QRgb pixel = frame.pixel(frame.width() * (2 * bar + 1) / 14, frame.height() / 3);
        colours.insert(qRgb(qRed(pixel) & 0xc0, qGreen(pixel) & 0xc0, qBlue(pixel) & 0xc0));
    }
    return int(colours.size());
}

} // namespace

TEST_F(CallJourneyTest, TheCallScreenShowsThePeerAndItsCameraAndItsEndButtonClosesIt)
{
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--answer"), QStringLiteral("--video") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));

    // The placeholder lasts only while the call connects: it is seen as the
    // call screen opens, within the change that opens it.
    bool placeholderSeen = false;
    bool screenOpened = false;
    QPointer<RtcCallScreen> opened;
    const QMetaObject::Connection watch = QObject::connect(rtc(), &RtcProvider::changed, app.get(), [&] {
        RtcCallScreen *screen = callScreen();
        if (!screen || screenOpened)
            return;
        screenOpened = true;
        opened = screen;
        const QList<ParticipantTile *> tiles = screen->grid()->tiles();
        placeholderSeen = tiles.size() == 2 && tiles[1]->data().isConnecting;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveScreenshot(app.get(), QStringLiteral("call_journey_connecting"));
    });
    ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());
    ASSERT_TRUE(drive([&] { return screenOpened; }));
    QObject::disconnect(watch);
    EXPECT_TRUE(placeholderSeen);

    // Boris answers: his tile.
    ParticipantTile *tile = nullptr;
    ASSERT_TRUE(drive([&] {
        RtcCallScreen *screen = callScreen();
        tile = borisTile(screen);
        return tile && rtc()->status() == RtcCallStatus::active;
    }, 60000)) << int(rtc()->status()) << " " << tilesOf(callScreen());
    EXPECT_EQ(callScreen(), opened) << "one call screen for the call";
    EXPECT_FALSE(tile->data().isConnecting);
    saveScreenshot(app.get(), QStringLiteral("call_journey_two_tiles"));

    // His camera: the tile paints the pattern.
    ASSERT_TRUE(drive([&] {
        RtcCallScreen *screen = callScreen();
        tile = borisTile(screen);
        RtcStreamRenderer *view = tile ? tile->videoView() : nullptr;
        return view && view->shows() == RtcStreamRenderer::Shows::video && view->renderer()
            && !view->renderer()->frame().isNull() && barColours(view->renderer()->frame()) >= 5;
    }, 60000)) << tilesOf(callScreen()) << "\n" << boris.lines.join('\n').toStdString();
    EXPECT_FALSE(tile->data().isCameraPaused);
    saveScreenshot(app.get(), QStringLiteral("call_journey_camera"));

    // "Завершить" on the call screen ends the call and closes the screen.
    CallCircleButton *end = callScreen()->controlsBar()->control(QStringLiteral("endCallControl"));
    ASSERT_NE(end, nullptr);
    QTest::mouseClick(end, Qt::LeftButton);
    EXPECT_TRUE(drive([&] { return opened.isNull() || !opened->isVisible(); }, 60000));
    EXPECT_TRUE(drive([&] { return callScreen() == nullptr && rtc()->status() == RtcCallStatus::idle; }, 60000))
        << int(rtc()->status());
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "idle" } }); }, 60000));
}

TEST_F(CallJourneyTest, APeerTurningItsCameraOnAfterAnsweringShowsThePatternInItsTile)
{
    Program &boris = startPeer(
        QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"), { QStringLiteral("--answer") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));
    ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());

    // Boris answers without a camera: his tile shows his avatar.
    ParticipantTile *tile = nullptr;
    ASSERT_TRUE(drive([&] {
        tile = borisTile(callScreen());
        return tile && rtc()->status() == RtcCallStatus::active
            && boris.printed({ { "event", "consumed" }, { "kind", "audio" } });
    }, 60000)) << int(rtc()->status()) << " " << tilesOf(callScreen());
    EXPECT_TRUE(tile->data().isCameraPaused);
    EXPECT_EQ(tile->videoView(), nullptr);

    // Mid-call he turns it on: the same screen's tile paints the pattern.
    const QPointer<RtcCallScreen> screen = callScreen();
    EXPECT_TRUE(clientHears(440));
    boris.process.write("camera on\n");
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "camera" }, { "on", true } }); }, 60000))
        << boris.lines.join('\n').toStdString();
    ASSERT_TRUE(drive([&] {
        tile = borisTile(callScreen());
        RtcStreamRenderer *view = tile ? tile->videoView() : nullptr;
        return view && view->shows() == RtcStreamRenderer::Shows::video && view->renderer()
            && !view->renderer()->frame().isNull() && barColours(view->renderer()->frame()) >= 5;
    }, 60000)) << tilesOf(callScreen()) << "\n" << boris.lines.join('\n').toStdString();
    EXPECT_EQ(callScreen(), screen.data());
    EXPECT_FALSE(tile->data().isCameraPaused);
    saveScreenshot(app.get(), QStringLiteral("call_journey_camera_turned_on"));

    auto ending = startTask(rtc()->endCall());
    ASSERT_TRUE(drive([&] { return ending.done(); }, 60000));
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "idle" } }); }, 60000));
}
