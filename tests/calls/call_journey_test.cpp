// Calls on one machine: a call, a voice channel and the call screen.
#include "call_journey_fixture.h"
#include "pulse_sound_server.h"

#include "media/rtc_media_client.h"
#include "media/sfu_rtc_media_client.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/calls/main_screen_call.h"
#include "presentation/screens/calls/rtc_call_screen.h"
#include "presentation/screens/calls/voice_channel_screen.h"
#include "presentation/widgets/calls/call_bars.h"
#include "presentation/widgets/calls/participant_tiles.h"
#include "presentation/widgets/calls/rtc_stream_renderer.h"
#include "presentation/widgets/calls/voice_channel_connected_bar.h"
#include "presentation/widgets/conversations/conversations_panel.h"
#include "presentation/widgets/messages/messages_panel.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>

#include <gtest/gtest.h>

using namespace call_journey;

TEST_F(CallJourneyTest, TheRootViewCallsAPeerBothHearEachOtherAndHangingUpLeavesBothIdle)
{
    // The two directions use different tones: Boris sends 880 Hz and listens for Alice's 440 Hz.
    // Neither side can pass by hearing itself.
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--answer"), QStringLiteral("--tone"), QStringLiteral("880"), QStringLiteral("--listen"),
            QStringLiteral("440") });
    // A fatal assertion inside a helper only leaves the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    // The call must not start before the peer is signed in, or there would be nobody to answer it.
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));

    ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());

    ASSERT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::active; })) << int(rtc()->status());
    // The client's own status is not proof for the other end, so the peer's printed status is
    // awaited separately.
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "active" } }); }));
    EXPECT_TRUE(clientHears(880));
    EXPECT_TRUE(drive([&] {
        return boris.printed({ { "event", "heard" }, { "hz", 440 } });
    })) << boris.lines.join('\n').toStdString();

    // The task cannot be waited for by blocking: the client runs on this thread's event loop and
    // on the virtual clock, and drive() moves both.
    auto ending = startTask(rtc()->endCall());
    ASSERT_TRUE(drive([&] { return ending.done(); }));
    // Checked without another drive(): the client must already be idle when endCall's task is
    // done. The peer learns of it through the server, so its status is awaited.
    EXPECT_EQ(rtc()->status(), RtcCallStatus::idle);
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "idle" } }); }));
}

TEST_F(CallJourneyTest, ThreeMembersMeetInAVoiceChannel)
{
    // Each member has its own tone, 440 Hz for Alice, 880 for Boris and 660 for Elena, and listens
    // for the other two. A stream that is missing or sent to the wrong member shows up as one
    // particular tone not heard.
    Program &boris = startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice"), QStringLiteral("--tone"), QStringLiteral("880"),
            QStringLiteral("--listen"), QStringLiteral("440,660") });
    Program &elena = startPeer(QStringLiteral("elena@example.com"), QStringLiteral("quorvelin-demo-3"),
        { QStringLiteral("--join"), QStringLiteral("c-north-voice"), QStringLiteral("--tone"), QStringLiteral("660"),
            QStringLiteral("--listen"), QStringLiteral("440,880") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    // Both peers are in the channel before Alice joins, so she has to pick up streams that already
    // exist.
    ASSERT_TRUE(drive([&] {
        return boris.printed({ { "event", "status" }, { "status", "active" } })
            && elena.printed({ { "event", "status" }, { "status", "active" } });
    }));

    auto joining = startTask(rtc()->joinVoiceChannelRoom(QStringLiteral("c-north-voice")));
    ASSERT_TRUE(drive([&] { return joining.done(); }));
    ASSERT_EQ(rtc()->status(), RtcCallStatus::active);
    EXPECT_TRUE(clientHears(880));
    EXPECT_TRUE(clientHears(660));
    // Each pair is a listener and a tone it must hear, four in all; the trace adds the tone to a
    // failure message.
    for (const auto &[peer, hz] : { std::pair { &boris, 440 }, { &boris, 660 }, { &elena, 440 }, { &elena, 880 } }) {
        SCOPED_TRACE(hz);
        EXPECT_TRUE(drive([&] {
            return peer->printed({ { "event", "heard" }, { "hz", hz } });
        })) << peer->lines.join('\n').toStdString();
    }
    // The user counts as a participant too, hence three with two peers.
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
    // -1 stands for not found, both while there is no panel yet and while the model has no such
    // row.
    int row = -1;
    ASSERT_TRUE(drive([&] {
        panel = mainScreen() ? mainScreen()->findChild<ConversationsPanel *>() : nullptr;
        row = panel ? panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"))
                    : -1;
        return row >= 0;
    }));
    panel->clickRow(row, QPointF(100, 10));
    // Leaving may delete the page, and the QPointer then turns null instead of dangling.
    QPointer<VoiceChannelScreen> page;
    // All four conditions must hold in the same pass, so a page that is connected but still short
    // of a tile or of the final subtitle is not accepted.
    ASSERT_TRUE(drive(
        [&] {
            page = app->findChild<VoiceChannelScreen *>();
            return page && page->connection() == VoiceChannelScreen::Connection::connected
                && page->grid()->tiles().size() == 3 && page->subtitle() == QStringLiteral("3 участника");
        },
        60000))
        << (page ? page->subtitle().toStdString() : std::string("no channel page"));
    saveScreenshot(app.get(), QStringLiteral("voice_channel_journey_three_tiles"));

    // The row and the bar follow the connection.
    row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"));
    // Stops the test before rowAt() would be given -1.
    ASSERT_GE(row, 0);
    EXPECT_TRUE(std::get<VoiceChannelListItem>(panel->model()->rowAt(row)).current);
    auto *bar = qobject_cast<VoiceChannelConnectedBar *>(panel->connectedBar());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(drive([&] { return bar->statusText() == QStringLiteral("Подключён"); }));
    // The row is looked up anew in each pass, since the list may be rebuilt and rows may move
    // while the count travels from the server to the panel.
    EXPECT_TRUE(drive([&] {
        row = panel->model()->find(ConversationsPanelModel::Kind::voiceChannel, QStringLiteral("c-north-voice"));
        const auto &item = std::get<VoiceChannelListItem>(panel->model()->rowAt(row));
        return item.runtime && item.runtime->participantsCount() == 3;
    }));

    // "Выйти" closes the page at once; the peers see the user go.
    VoiceControlButton *leave = page->control(QStringLiteral("leaveControl"));
    ASSERT_TRUE(leave);
    QTest::mouseClick(leave, Qt::LeftButton);
    // There is no drive() between the click and this check, so the page has to close within the
    // click itself. Either way of closing counts, deleted or just hidden.
    EXPECT_TRUE(page.isNull() || !page->isVisible()) << "closed before the leave ends";
    // Only now is the leave given time to finish; the page was already gone by then.
    EXPECT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::idle; }, 60000)) << int(rtc()->status());
    // Each peer must be told of the departure, not only one of them.
    for (Program *peer : { &boris, &elena }) {
        EXPECT_TRUE(drive(
            [&] {
                return peer->printed({ { "event", "left" }, { "user_id", "u-alice" } });
            },
            60000))
            << peer->lines.join('\n').toStdString();
    }
    EXPECT_TRUE(drive([&] { return !bar->isShown(); }));
}

namespace {

// The SMPTE bars of the pattern camera: distinct colours across a row.
int barColours(const QImage &frame)
{
    // Samples the middle of each of seven equal columns: in a frame 640 wide these are x = 45,
    // 137, 228, 320, 411, 502 and 594. A third of the way down lies inside the tall upper bars of
    // the SMPTE pattern, clear of the different strips at the bottom.
    QSet<QRgb> colours;
    for (int bar = 0; bar < 7; ++bar) {
        const QRgb pixel = frame.pixel(frame.width() * (2 * bar + 1) / 14, frame.height() / 3);
        // Keeping the top two bits leaves four levels per channel, so small coding errors mostly
        // vanish: 180 and 190 both become 128. A frame of one colour yields 1. The callers ask for
        // 5 of the possible 7, which tolerates two bars falling together.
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
    // Runs inside the provider's signal, because a connecting state could come and go between two
    // passes of drive(). The app is the context object, so the connection also ends with it.
    const QMetaObject::Connection watch = QObject::connect(rtc(), &RtcProvider::changed, app.get(), [&] {
        RtcCallScreen *screen = callScreen();
        // Returns while no call screen exists yet, and again after the first one was seen, so the
        // later changes of the call do not overwrite what was noted.
        if (!screen || screenOpened)
            return;
        screenOpened = true;
        opened = screen;
        const QList<ParticipantTile *> tiles = screen->grid()->tiles();
        // The size is tested first, so tiles[1] is read only when there is a second tile.
        placeholderSeen = tiles.size() == 2 && tiles[1]->data().isConnecting;
        // Lays out the new screen for the screenshot by delivering only the pending layout events.
        // Running the whole loop here could let the call move on and the placeholder disappear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveScreenshot(app.get(), QStringLiteral("call_journey_connecting"));
    });
    ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());
    ASSERT_TRUE(drive([&] { return screenOpened; }));
    QObject::disconnect(watch);
    EXPECT_TRUE(placeholderSeen);

    // Boris answers: his tile.
    ParticipantTile *tile = nullptr;
    // borisTile() returns a tile only when there are exactly two, so this also checks their
    // number. The active status is needed as well, because a tile alone could still be the
    // placeholder.
    ASSERT_TRUE(drive(
        [&] {
            RtcCallScreen *screen = callScreen();
            tile = borisTile(screen);
            return tile && rtc()->status() == RtcCallStatus::active;
        },
        60000))
        << int(rtc()->status()) << " " << tilesOf(callScreen());
    // The screen that showed the placeholder must be the one that shows the call, not a
    // replacement.
    EXPECT_EQ(callScreen(), opened) << "one call screen for the call";
    EXPECT_FALSE(tile->data().isConnecting);
    saveScreenshot(app.get(), QStringLiteral("call_journey_two_tiles"));

    // His camera: the tile paints the pattern.
    ASSERT_TRUE(drive(
        [&] {
            // Screen, tile and view are fetched again in each pass, as any of them may be replaced
            // while the video starts.
            RtcCallScreen *screen = callScreen();
            tile = borisTile(screen);
            RtcStreamRenderer *view = tile ? tile->videoView() : nullptr;
            // The order of the tests matters: each one guards the next, down to the pixels, which
            // barColours() can read only from a frame that is not null.
            return view && view->shows() == RtcStreamRenderer::Shows::video && view->renderer()
                && !view->renderer()->frame().isNull() && barColours(view->renderer()->frame()) >= 5;
        },
        60000))
        << tilesOf(callScreen()) << "\n"
        << boris.lines.join('\n').toStdString();
    // The tile is the one found by the last pass of the wait above, the pass that saw the pattern.
    EXPECT_FALSE(tile->data().isCameraPaused);
    saveScreenshot(app.get(), QStringLiteral("call_journey_camera"));

    // "Завершить" on the call screen ends the call and closes the screen.
    CallCircleButton *end = callScreen()->controlsBar()->control(QStringLiteral("endCallControl"));
    ASSERT_NE(end, nullptr);
    QTest::mouseClick(end, Qt::LeftButton);
    EXPECT_TRUE(drive([&] { return opened.isNull() || !opened->isVisible(); }, 60000));
    // The page being hidden is not the end: the main screen must also hold no call screen any more
    // and the provider must be idle.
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
    // The audio event shows that the peer's media is running, so the checks for a missing camera
    // below look at a settled call and not at one still being set up.
    ASSERT_TRUE(drive(
        [&] {
            tile = borisTile(callScreen());
            return tile && rtc()->status() == RtcCallStatus::active
                && boris.printed({ { "event", "consumed" }, { "kind", "audio" } });
        },
        60000))
        << int(rtc()->status()) << " " << tilesOf(callScreen());
    EXPECT_TRUE(tile->data().isCameraPaused);
    // Without a camera the tile has no video view at all, so the later wait must first see one
    // appear.
    EXPECT_EQ(tile->videoView(), nullptr);

    // Mid-call he turns it on: the same screen's tile paints the pattern.
    const QPointer<RtcCallScreen> screen = callScreen();
    // Here 440 Hz comes from Boris, whose peer was started without a tone option. Hearing it shows
    // that his sound arrives before the camera changes anything.
    EXPECT_TRUE(clientHears(440));
    // The peer takes commands on its standard input, one to a line, so the line break is part of
    // the command.
    boris.process.write("camera on\n");
    // Waiting first for the peer's own report tells a camera that never came on from a picture
    // that did not reach the tile.
    ASSERT_TRUE(drive(
        [&] {
            return boris.printed({ { "event", "camera" }, { "on", true } });
        },
        60000))
        << boris.lines.join('\n').toStdString();
    ASSERT_TRUE(drive(
        [&] {
            tile = borisTile(callScreen());
            RtcStreamRenderer *view = tile ? tile->videoView() : nullptr;
            return view && view->shows() == RtcStreamRenderer::Shows::video && view->renderer()
                && !view->renderer()->frame().isNull() && barColours(view->renderer()->frame()) >= 5;
        },
        60000))
        << tilesOf(callScreen()) << "\n"
        << boris.lines.join('\n').toStdString();
    // The camera must appear within the open call screen, without a new one being made.
    EXPECT_EQ(callScreen(), screen.data());
    EXPECT_FALSE(tile->data().isCameraPaused);
    saveScreenshot(app.get(), QStringLiteral("call_journey_camera_turned_on"));

    auto ending = startTask(rtc()->endCall());
    ASSERT_TRUE(drive([&] { return ending.done(); }, 60000));
    EXPECT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "idle" } }); }, 60000));
}

namespace {

// One side's sound server: a PulseAudio daemon of its own whose microphone is
// fed `toneHz` and whose speaker is recorded from the sink's monitor.
struct SideSound
{
    std::unique_ptr<PulseSoundServer> pulse;
    GstElement *feed = nullptr;
    GstElement *recorder = nullptr;

    // Empty when it runs.
    QString start(double toneHz)
    {
        pulse = std::make_unique<PulseSoundServer>();
        if (!pulse->error().isEmpty())
            return pulse->error();
        const QByteArray server = pulse->address();
        // A live source produces sound at real-time pace, as a microphone does. Half volume is
        // about 6 dB below the generator's full level, far above the -30 dB at which a tone counts
        // as heard.
        feed = gst_parse_launch(QStringLiteral("audiotestsrc is-live=true freq=%1 volume=0.5 ! audioconvert "
                                               "! pulsesink server=%2 device=mic_feed")
                                    .arg(toneHz)
                                    .arg(QString::fromUtf8(server))
                                    .toUtf8()
                                    .constData(),
            nullptr);
        recorder = gst_parse_launch(pulse->speakerRecorderDescription().constData(), nullptr);
        if (!feed || !recorder)
            return QStringLiteral("the feed or the recorder does not build");
        // A state change may finish later, so a pipeline may not be running yet when start()
        // returns; speakerPlays() copes by measuring until its limit.
        gst_element_set_state(feed, GST_STATE_PLAYING);
        gst_element_set_state(recorder, GST_STATE_PLAYING);
        return {};
    }
    void stop()
    {
        for (GstElement *pipeline : { feed, recorder }) {
            if (pipeline) {
                // GStreamer requires an element to be in the NULL state before its last reference
                // is dropped.
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            }
        }
        // Cleared so that a second stop() finds nothing to release; the daemon goes only after
        // both of its pipelines.
        feed = recorder = nullptr;
        pulse.reset();
    }
};

// Alice's client and Boris's call peer, each on a sound server of its own:
// Alice's microphone is fed 440 Hz, Boris's 880 Hz, and what each one's
// speaker plays is measured from that speaker's monitor.
class SoundServerCallJourneyTest : public CallJourneyTest
{
protected:
    // Makes the base SetUp() clear the test media variable, so the client opens the sound server's
    // devices.
    bool testDevices() const override { return false; }
    void SetUp() override
    {
        gst_init(nullptr, nullptr); // the media module starts its own later; this is the same library
        // Boris's first: Alice's, made last, is the one this process (her client) records and plays on.
        const QString borisError = boris.start(880);
        ASSERT_TRUE(borisError.isEmpty()) << borisError.toStdString();
        const QString aliceError = alice.start(440);
        ASSERT_TRUE(aliceError.isEmpty()) << aliceError.toStdString();
        // Comes last because it starts the client, which must find the sound server already in its
        // environment.
        CallJourneyTest::SetUp();
    }
    void TearDown() override
    {
        // The peers and the client are shut down first, while the sound servers they play on still
        // run.
        CallJourneyTest::TearDown();
        // Each server gives back the PULSE_SERVER it found: the last made goes first.
        alice.stop();
        boris.stop();
    }

    // Boris's call peer on his own sound server.
    Program &startBoris(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited environment names Alice's server, the last one made, so it has to be
        // replaced or both sides would share one microphone and one speaker.
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(boris.pulse->address()));
        env.remove(QStringLiteral("QUORVELIN_TEST_MEDIA"));
        // Its media engine's steps on its error output, which a failure shows.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvelin.media.debug=true"));
        // Does not go through startPeer(), because the environment has to be set before the
        // process starts. Adding the peer to the list leaves stopping and deleting it to
        // TearDown().
        auto *peer = new Program;
        peers.append(peer);
        peer->process.setProcessEnvironment(env);
        peer->start(QStringLiteral(QUORVELIN_CALL_PEER),
            QStringList { QStringLiteral("--server"), address, QStringLiteral("--email"),
                QStringLiteral("boris@example.com"), QStringLiteral("--password"), QStringLiteral("quorvelin-demo-2"),
                QStringLiteral("--sound-server") }
                + arguments);
        return *peer;
    }

    // What `side`'s speaker plays: `frequency` above -30 dB, or below -50.
    bool speakerPlays(const SideSound &side, double frequency, bool playing = true)
    {
        ToneMeter meter(side.recorder);
        meter.measureWindow(4800, 100); // what the recorder held before
        windows = 0;
        // Stays at -200 if no window could be measured, which lastLook() then shows beside a count
        // of 0.
        lastDecibels = -200;
        return drive([&] {
            if (!meter.measureWindow(4800, 100))
                return false;
            ++windows;
            lastDecibels = meter.decibels(frequency);
            return playing ? lastDecibels > -30 : lastDecibels < -50;
        });
    }
    // What a failed look saw, and what the call peer said.
    std::string lastLook() const
    {
        QStringList said;
        // Keeps the last 40 lines of each peer: from 100 lines it starts at 60, and from 25 it
        // takes them all.
        for (const Program *peer : peers)
            said += peer->lines.mid(qMax(0, int(peer->lines.size()) - 40));
        // The peer's text is filled in last, because arg() also replaces markers inside text
        // inserted earlier, and a log line may contain a percent sign and a digit.
        return QStringLiteral("\n%1 windows measured, the last at %2 dB; the peer said:\n%3")
            .arg(windows)
            .arg(lastDecibels, 0, 'f', 1)
            .arg(said.join(QLatin1Char('\n')))
            .toStdString();
    }
    // Both ways: Alice hears Boris's 880 Hz, and Boris hears Alice's 440 Hz or, while she is muted, not.
    void soundBothWays(bool aliceHeard, const char *step)
    {
        SCOPED_TRACE(step);
        EXPECT_TRUE(speakerPlays(alice, 880)) << "Alice does not hear Boris" << lastLook();
        EXPECT_TRUE(speakerPlays(boris, 440, aliceHeard))
            << (aliceHeard ? "Boris does not hear Alice" : "Boris still hears Alice") << lastLook();
    }

    SideSound boris;
    SideSound alice;
    int windows = 0;
    double lastDecibels = -200;
};

} // namespace

// A voice channel between two sides on real microphones and speakers, each on
// its own sound server: sound both ways after joining, after muting (Boris
// hears nothing, Alice still hears him), after unmuting, again after a second
// mute and unmute, and after leaving (neither hears the other) and joining
// again.
TEST_F(SoundServerCallJourneyTest, MuteUnmuteAndRejoinKeepSoundBothWays)
{
    // No tone options are given here: both tones come from the sound servers' microphones, so
    // capture and playback are part of what is tested.
    Program &peer = startBoris({ QStringLiteral("--join"), QStringLiteral("c-north-voice") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] {
        return peer.printed({ { "event", "status" }, { "status", "active" } });
    })) << peer.lines.join('\n').toStdString();

    // Used for the first join and for the rejoin, so both are held to the same conditions. A call
    // can be active without a microphone, which is why that is checked separately.
    const auto join = [&] {
        auto joining = startTask(rtc()->joinVoiceChannelRoom(QStringLiteral("c-north-voice")));
        EXPECT_TRUE(drive([&] { return joining.done(); }));
        EXPECT_EQ(rtc()->status(), RtcCallStatus::active) << rtc()->state().error().value_or("").toStdString();
        EXPECT_FALSE(rtc()->state().isMicUnavailable());
    };
    join();
    soundBothWays(true, "joined");

    // The second round repeats the switch on a microphone that has already been muted and restored
    // once, where leftovers of the first round would show.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The call is a toggle, so its effect depends on the state before it. Each round has to
        // end unmuted for the next one to begin with a mute.
        auto muting = startTask(rtc()->toggleMic());
        ASSERT_TRUE(drive([&] { return muting.done(); }));
        EXPECT_TRUE(rtc()->state().isMicMuted());
        // The flag only says what the client believes; this measures at Boris's speaker that the
        // sound has really stopped.
        soundBothWays(false, "muted");
        auto unmuting = startTask(rtc()->toggleMic());
        ASSERT_TRUE(drive([&] { return unmuting.done(); }));
        EXPECT_FALSE(rtc()->state().isMicMuted()) << rtc()->state().error().value_or("").toStdString();
        soundBothWays(true, "unmuted");
    }

    // Boris stays in the channel and both microphones are still fed, so silence on either speaker
    // can only come from the leave.
    auto leaving = startTask(rtc()->leaveCall());
    ASSERT_TRUE(drive([&] { return leaving.done(); }));
    EXPECT_TRUE(speakerPlays(alice, 880, false)) << "Alice still hears Boris" << lastLook();
    EXPECT_TRUE(speakerPlays(boris, 440, false)) << "Boris still hears Alice" << lastLook();
    // The recorders listen at the sound servers' speakers and not at the client's output, so they
    // go on working although the client builds its playback again.
    join();
    soundBothWays(true, "joined again");
}
