// Calls on one machine: a call, a voice channel and the call screen.
#include "call_journey_fixture.h"

#include <QPointer>
#include <QSet>

#include <gtest/gtest.h>

using namespace call_journey;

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
