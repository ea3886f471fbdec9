// The media controls of a call: the microphone toggle and its dead-track
// recovery, a moderator's hard mute that the next unmute or camera-on
// produces anew from (or rolls back with the refusal's text), the device
// lists after a microphone leaves, and a refused screen-share resume.
#include "presentation/widgets/calls/participant_tiles.h"

#include "rtc_call_fixture.h"

#include "qstring_printer.h"

#include <QWidget>

namespace {

// Adds three helpers to the call fixture. The tests start with activeCall(), which clears the
// recorded requests and media calls, so their expectations list only what happened after the join.
class RtcMediaControlsTest : public RtcCallFixture
{
protected:
    // Starts the task, gives it `ms` of virtual time and fails the test if it has not finished or
    // has thrown. The assertion leaves only this helper, so the test goes on after it. Pass 0
    // where the task must end without any time passing.
    void run(QCoro::Task<> task, qint64 ms = 3000)
    {
        auto probe = startTask(std::move(task));
        clock().advance(ms);
        ASSERT_TRUE(probe.done());
        probe.rethrowIfFailed();
    }
    // Matches `prefix` anywhere in the recorded call, as QStringList::filter does, and keeps the
    // arguments in the result.
    QStringList callsFrom(const QString &prefix) const { return media.calls.filter(prefix); }
    // Sends the moderation through the event router, as a server frame would come. It names
    // "room-1" and "me", so the test must be in that room for it to concern the own tracks.
    void moderated(const QString &action)
    {
        frame("voice.moderation_applied",
            { { "room_id", "room-1" }, { "target_user_id", "me" }, { "moderator_username", "boris" },
                { "action", action } });
        clock().advance(10);
    }
};

TEST_F(RtcMediaControlsTest, ASecondTapWhileTheFirstRunsIsDroppedAndARefusedPauseKeepsTheMute)
{
    activeCall("room-1", "chat-1");
    // Holds the media work open, so the first toggle is still running when the second comes.
    const auto muting = media.gate("toggleAudio");
    repository->failures.insert("pause mine-audio1", "no such producer");
    auto first = startTask(hub->toggleMic());
    EXPECT_TRUE(hub->state().isMicMuted()) << "the control flips before any media work";
    auto second = startTask(hub->toggleMic());
    // Finished while the first is still held at the gate, so it was dropped and not queued; a
    // queued toggle would have unmuted again later.
    EXPECT_TRUE(second.done());
    muting->complete(true);
    clock().advance(100);
    ASSERT_TRUE(first.done());
    EXPECT_EQ(media.calls, QStringList { "toggleAudio off" });
    EXPECT_EQ(repository->of("pause"), QStringList { "pause mine-audio1" });
    EXPECT_TRUE(hub->state().isMicMuted());
    // The server refused the pause, but the local track is already off, so the user stays muted
    // and sees no error.
    EXPECT_FALSE(hub->state().error().has_value());
}

TEST_F(RtcMediaControlsTest, TheMediaClientsQualityChangeReachesTheConnectionQualityAndTheOwnTile)
{
    activeCall("room-1", "chat-1");
    int changes = 0;
    QObject::connect(hub.get(), &RtcProvider::changed, [&] { ++changes; });
    for (const MediaQualityLevel level : { MediaQualityLevel::low, MediaQualityLevel::high }) {
        SCOPED_TRACE(int(level));
        const int before = changes;
        // Set before the callback is invoked: the callback carries no value, so the holder has to
        // read the level from the client.
        media.quality = level;
        ASSERT_TRUE(media.onQualityChanged) << "the holder listens to the media client's quality";
        media.onQualityChanged();
        EXPECT_GT(changes, before);
        EXPECT_EQ(hub->localNetworkQuality(), level);
        // The own tile comes first in the list and must show the same level as the connection
        // quality.
        const QList<ParticipantTileData> tiles = buildParticipantTiles(*hub, {});
        ASSERT_FALSE(tiles.isEmpty());
        EXPECT_TRUE(tiles.first().isLocal);
        EXPECT_EQ(tiles.first().networkQuality, level);
    }
}

TEST_F(RtcMediaControlsTest, OnlyADeadMicrophoneTrackIsReplacedBeforeTheUnmute)
{
    // `expectedCalls` covers the unmute only; the calls of the mute before it are cleared.
    struct Case
    {
        const char *name;
        bool hardMute; // the engine's mute ends the track
        QList<MediaDeviceInfo> inputs;
        QStringList expectedCalls;
        bool mutedAfter;
        std::optional<QString> error;
    };
    const MediaDeviceInfo mic { "mic-1", "audioinput", "Микрофон" };
    const Case cases[] = {
        { "live track", false, { mic }, { "toggleAudio on" }, false, std::nullopt },
        { "ended track", true, { mic }, { "getAudioInputDevices", "setAudioInputDevice mic-1", "toggleAudio on" },
            false, std::nullopt },
        { "ended track, no microphone", true, {}, { "getAudioInputDevices", "toggleAudio off" }, true,
            QString("Нет доступных аудио-устройств") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activeCall("room-1", "chat-1");
        media.hardMute = c.hardMute;
        media.audioInputs = c.inputs;
        // The first toggle mutes, which ends the track where `hardMute` is set. The second one,
        // after the clearing, is the unmute under test.
        run(hub->toggleMic());
        media.calls.clear();
        repository->requests.clear();
        run(hub->toggleMic());
        EXPECT_EQ(media.calls, c.expectedCalls);
        EXPECT_EQ(hub->state().isMicMuted(), c.mutedAfter);
        EXPECT_EQ(hub->state().error(), c.error);
        // Without a microphone the unmute is given up before the server is asked to resume, so
        // there is no request and the state goes back to muted.
        EXPECT_EQ(repository->of("resume").size(), c.mutedAfter ? 0 : 1);
        if (!c.mutedAfter && c.hardMute) {
            EXPECT_EQ(hub->state().selectedAudioInputId(), QString("mic-1")) << "the first input is taken";
        }
        // Ends the call so that the next case joins anew, with a live track and no chosen
        // microphone left over.
        run(hub->leaveCall());
    }
}

TEST_F(RtcMediaControlsTest, AModeratorsMuteStopsCaptureAndTheNextUnmuteProducesAnewOrRollsBack)
{
    activeCall("room-1", "chat-1");
    // The moderator's mute ends the track, so the later unmute needs a microphone in the list to
    // bind to.
    media.audioInputs = { MediaDeviceInfo { "mic-1", "audioinput", "Микрофон" } };
    moderated("mute_audio");
    EXPECT_TRUE(hub->state().isMicMuted());
    EXPECT_TRUE(media.calls.contains("forgetProducer audio"));
    // Without a producer id there is nothing to resume, which is why the next unmute has to
    // produce anew.
    EXPECT_FALSE(media.audioProducerId().has_value());
    EXPECT_TRUE(media.localStream()->audioTracks().first()->ended()) << "capture stopped, not only disabled";

    // Within the lock the server refuses the new producer: back to muted, with its text.
    repository->failures.insert("produce audio", "muted by a moderator|PERMISSION_DENIED");
    // The scripted failure holds the server's text before the bar and its code after it. The text
    // must reach the user behind the toggle's own prefix.
    run(hub->toggleMic());
    EXPECT_TRUE(hub->state().isMicMuted());
    ASSERT_TRUE(hub->state().error().has_value());
    EXPECT_TRUE(hub->state().error()->startsWith("Не удалось переключить микрофон: "));
    EXPECT_TRUE(hub->state().error()->contains("muted by a moderator"));

    // After the lock: a new producer on the chosen microphone, resumed on the server.
    repository->requests.clear();
    run(hub->toggleMic());
    EXPECT_FALSE(hub->state().isMicMuted());
    EXPECT_FALSE(hub->state().error().has_value());
    EXPECT_EQ(repository->of("produce"), QStringList { "produce audio" });
    // The join produced "mine-audio1" and the refused try took no number, so the new producer is
    // "mine-audio2".
    EXPECT_EQ(repository->of("resume"), QStringList { "resume mine-audio2" });
    EXPECT_TRUE(media.calls.contains("setAudioInputDevice mic-1"));

    // The camera the same way: stopped, and a refused camera-on goes back off with the reason.
    run(hub->toggleCamera());
    // The call starts with the camera paused, so it has to be producing before the moderator can
    // stop it.
    ASSERT_TRUE(media.videoProducerId().has_value());
    moderated("mute_video");
    EXPECT_TRUE(hub->state().isCameraPaused());
    EXPECT_FALSE(media.videoProducerId().has_value());
    repository->failures.insert("produce video", "muted by a moderator|PERMISSION_DENIED");
    run(hub->toggleCamera());
    EXPECT_TRUE(hub->state().isCameraPaused());
    ASSERT_TRUE(hub->state().error().has_value());
    EXPECT_TRUE(hub->state().error()->contains("muted by a moderator"));
    // The refusal was for one try. This toggle starts from the paused state that the rollback
    // left, so it turns the camera on and does not pause it.
    run(hub->toggleCamera());
    EXPECT_FALSE(hub->state().isCameraPaused());
    EXPECT_TRUE(media.videoProducerId().has_value());
}

TEST_F(RtcMediaControlsTest, ACameraThatDoesNotOpenLeavesOnlyTheProbesText)
{
    // `failure` is the text the camera probe fails with, and `expected` is the whole error shown,
    // so nothing of the engine's text may be added to it.
    struct Case
    {
        const char *failure;
        QString expected;
    };
    const Case cases[] = {
        { "NotAllowedError: camera access denied",
            "Доступ к камере запрещён. Проверьте, что камера подключена, не занята другой программой и что у вашей "
            "учётной записи есть права на устройство камеры." },
        // The engine's English reason becomes ours.
        { "Could not start video source: Device or resource busy",
            "Не удалось получить доступ к камере: устройство занято другим приложением" },
        { "NotFoundError: no camera", "Не удалось получить доступ к камере: устройство не найдено" },
        { "the camera does not link", "Не удалось получить доступ к камере: устройство не открывается" },
    };
    // One call serves all cases, because a failed probe leaves the camera paused and the next
    // toggle is again a camera-on.
    activeCall("room-1", "chat-1");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failure);
        media.calls.clear();
        media.failures.insert("probeCamera", c.failure);
        run(hub->toggleCamera());
        // The probe is the only media call: capture is not started and nothing is produced, so
        // there is nothing to undo.
        EXPECT_EQ(media.calls, QStringList { "probeCamera" });
        EXPECT_TRUE(hub->state().isCameraPaused());
        EXPECT_EQ(hub->state().error(), c.expected);
        EXPECT_TRUE(repository->of("produce").isEmpty());
    }

    // A camera that opens is probed, then started and produced.
    media.calls.clear();
    run(hub->toggleCamera());
    // Only the first two calls are compared, as their order is the point: the probe must pass
    // before capture starts.
    EXPECT_EQ(media.calls.mid(0, 2), (QStringList { "probeCamera", "startLocalVideo" }));
    EXPECT_FALSE(hub->state().isCameraPaused());
    EXPECT_TRUE(media.videoProducerId().has_value());
}

TEST_F(RtcMediaControlsTest, AGoneMicrophoneGivesWayToTheFirstListedAfterAnyScreenShare)
{
    activeCall("room-1", "chat-1");
    const MediaDeviceInfo first { "mic-1", "audioinput", "Встроенный" };
    const MediaDeviceInfo usb { "mic-2", "audioinput", "USB" };
    media.audioInputs = { first, usb };
    run(hub->setAudioInputDevice("mic-2"));
    run(hub->updateAllDevices());
    // The chosen microphone is still listed, so refreshing the devices keeps it and does not fall
    // back to the first.
    EXPECT_EQ(hub->state().selectedAudioInputId(), QString("mic-2"));

    // While the screen is shared the switch waits for the user's stop.
    QWidget view;
    view.show();
    hub->setScreenSourcePicker([](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QString("screen-1"); });
    run(hub->startScreenShare(&view));
    ASSERT_TRUE(hub->state().isScreenSharing());
    media.calls.clear();
    // Unplugs the chosen "mic-2" while the screen is shared, then reports the change the way the
    // media client does.
    media.audioInputs = { first };
    media.onDevicesChanged();
    clock().advance(100);
    // The selection moves to "mic-1" at once, but the device itself is not switched until the
    // share stops. The two are out of step on purpose in between.
    EXPECT_EQ(hub->state().selectedAudioInputId(), QString("mic-1"));
    EXPECT_TRUE(callsFrom("setAudioInputDevice").isEmpty());
    run(hub->stopScreenShare());
    EXPECT_EQ(callsFrom("setAudioInputDevice"), QStringList { "setAudioInputDevice mic-1" });
    // Stopping the share also closes its producer on the server.
    EXPECT_EQ(repository->of("close"), QStringList { "close mine-video2" });

    // An ended track is bound again even on the same microphone.
    media.calls.clear();
    media.onAudioTrackEnded();
    clock().advance(100);
    // The selection is already "mic-1" here, so comparing ids alone would skip the switch and
    // leave the dead track in place.
    EXPECT_EQ(callsFrom("setAudioInputDevice"), QStringList { "setAudioInputDevice mic-1" });

    // A second update while one runs is dropped; an empty list asks for access once and lists again.
    media.calls.clear();
    media.audioInputs = {};
    const auto listing = media.gate("getAudioInputDevices");
    auto updating = startTask(hub->updateAllDevices());
    // Runs with no time to spend: the first update is held at the gate, so this one can only
    // finish by being dropped.
    run(hub->updateAllDevices(), 0);
    listing->complete(true);
    clock().advance(100);
    ASSERT_TRUE(updating.done());
    // Both listings belong to the first update: one that came back empty and one after asking for
    // access. The dropped update adds none.
    EXPECT_EQ(media.calls.count("getAudioInputDevices"), 2);
    EXPECT_EQ(media.calls.count("ensureAudioPermission"), 1);
    // With no input left the old choice is cleared, so the state does not name a microphone that
    // is gone.
    EXPECT_FALSE(hub->state().selectedAudioInputId().has_value());
}

TEST_F(RtcMediaControlsTest, ARefusedScreenShareResumeClosesItLocallyAndOnTheServer)
{
    activeCall("room-1", "chat-1");
    QWidget view;
    view.show();
    hub->setScreenSourcePicker([](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return QString("screen-1"); });
    // Only the resume is refused, so the share has already been produced by then and has to be
    // undone on both sides.
    repository->failures.insert("resume mine-video2", "forbidden|PERMISSION_DENIED");
    run(hub->startScreenShare(&view));
    EXPECT_FALSE(hub->state().isScreenSharing());
    // The permission code is turned into a text of its own, and the server's "forbidden" is not
    // shown.
    EXPECT_EQ(hub->state().error(), QString("У вас нет разрешения на демонстрацию экрана"));
    EXPECT_TRUE(media.calls.contains("stopScreenShare"));
    EXPECT_EQ(repository->of("close"), QStringList { "close mine-video2" });

    // A closed picker shares nothing and says nothing.
    hub->setScreenSourcePicker(
        [](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(); });
    media.calls.clear();
    // A new call drops the error of the refused share, so the last check sees only what the closed
    // picker does.
    run(hub->leaveCall());
    activeCall("room-1", "chat-1");
    run(hub->startScreenShare(&view));
    EXPECT_TRUE(callsFrom("produceScreenShare").isEmpty());
    EXPECT_FALSE(hub->state().error().has_value());
}

TEST_F(RtcMediaControlsTest, WithoutASourceListTheSystemDialogPicks)
{
    activeCall("room-1", "chat-1");
    QWidget view;
    view.show();
    // Counts how often the app's own picker is opened, which must be zero although one is set.
    int asked = 0;
    hub->setScreenSourcePicker([&asked](QWidget *) -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return QString("screen-1");
    });
    media.capturer.listable = false;
    run(hub->startScreenShare(&view));
    EXPECT_EQ(asked, 0) << "Wayland has no list to pick from";
    // In place of a chosen source id the client gets this marker, and the share still counts as
    // started.
    EXPECT_EQ(callsFrom("produceScreenShare"), QStringList { "produceScreenShare <system-portal>" });
    EXPECT_TRUE(hub->state().isScreenSharing());
}

} // namespace
