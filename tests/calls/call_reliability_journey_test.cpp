// Calls that break and come back on their own: the server drops every link,
// the SFU loses packets or restarts, the chosen microphone is unplugged.
// Each case ends with sound both ways. Boris (a call peer) plays 880 Hz and
// rejoins his room whenever his link or transport comes back.
#include "call_journey_fixture.h"

#include "media/engine/media_devices.h"

#include <QElapsedTimer>

#include <algorithm>
#include <gtest/gtest.h>

using namespace call_journey;

namespace {

constexpr int kRecoveryMs = 90000;

class CallReliabilityJourneyTest : public CallJourneyTest
{
protected:
    Program &startBoris(QStringList arguments, const QString &listen = QStringLiteral("440"))
    {
        return startPeer(QStringLiteral("boris@example.com"), QStringLiteral("quorvelin-demo-2"),
            arguments + QStringList { QStringLiteral("--tone"), QStringLiteral("880"), QStringLiteral("--listen"), listen });
    }

    std::optional<QString> microphoneProducer() const
    {
        SfuRtcMediaClient *media = mediaClient();
        return media ? media->audioProducerId() : std::nullopt;
    }

    // Waits out a break. The server's grace for a lost link and the peer's
    // reconnects run on the wall clock, so here the client's clock keeps pace
    // with it (drive() moves it at half pace at most): its reconnect backoff of
    // about 7 s took over 14 s of real time, past the server's 15 s grace under
    // load, and the room was gone when the client came back.
    bool recover(const std::function<bool()> &condition)
    {
        QElapsedTimer wall;
        wall.start();
        qint64 moved = 0;
        while (wall.elapsed() < kRecoveryMs) {
            if (settleUntil(time.clock, condition, 20))
                return true;
            const qint64 step = std::clamp<qint64>(wall.elapsed() - moved, 10, 50);
            time.clock.advance(step);
            moved += step;
        }
        return false;
    }

    // The call is back: active, the microphone produced anew (a producer id
    // other than `before`) and no rejoin running; Boris rejoined after `mark`.
    bool cameBack(const Program &boris, qsizetype mark, const std::optional<QString> &before)
    {
        return recover([&] {
            const std::optional<QString> now = microphoneProducer();
            return rtc()->status() == RtcCallStatus::active && !rtc()->isRejoining() && now && now != before
                && lastPrinted(boris, { { "event", "rejoined" } }, mark) >= 0;
        });
    }

    // The console `command` breaks the call; it comes back (statuses watched meanwhile).
    bool breaksAndComesBack(const Program &boris, const QByteArray &command)
    {
        watchStatuses();
        const qsizetype mark = boris.json.size();
        const std::optional<QString> before = microphoneProducer();
        console(command);
        return cameBack(boris, mark, before);
    }

    // Boris consumed the client's present microphone and hears `hz` from it
    // (his listener starts afresh with every consumer); the client hears him.
    void expectSoundBothWays(const Program &boris, double hz = 440)
    {
        const std::optional<QString> producer = microphoneProducer();
        ASSERT_TRUE(producer);
        qsizetype consumed = -1;
        EXPECT_TRUE(drive([&] {
            consumed = lastPrinted(boris, { { "event", "consumed" }, { "producer_id", *producer } });
            return consumed >= 0 && lastPrinted(boris, { { "event", "heard" }, { "hz", hz } }, consumed) >= 0;
        })) << boris.lines.join('\n').toStdString();
        EXPECT_TRUE(clientHears(880));
    }

    // Signed in, the client calls Boris, who answers; sound both ways.
    void callBorisWithSound(Program &boris)
    {
        ASSERT_NO_FATAL_FAILURE(signInAsAlice());
        ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));
        ASSERT_NO_FATAL_FAILURE(callBorisFromTheChat());
        ASSERT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::active; })) << int(rtc()->status());
        ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));
    }

    // The call's statuses as they change, from now on.
    void watchStatuses()
    {
        statuses.clear();
        QObject::disconnect(statusWatch);
        statusWatch = QObject::connect(rtc(), &RtcProvider::changed, app.get(), [this] {
            if (statuses.isEmpty() || statuses.last() != rtc()->status())
                statuses.append(rtc()->status());
        });
    }

    QList<RtcCallStatus> statuses;
    QMetaObject::Connection statusWatch;
};

} // namespace

// The client's own call survives both a short and a long break of every
// link: it stays active while its transports are rebuilt in the same room.
TEST_F(CallReliabilityJourneyTest, ACallersCallRejoinsItsRoomAfterLinksDrop)
{
    Program &boris = startBoris({ QStringLiteral("--answer") });
    ASSERT_NO_FATAL_FAILURE(callBorisWithSound(boris));
    const std::optional<QString> room = rtc()->state().roomId();

    for (const QByteArray &seconds : { QByteArray("5"), QByteArray("2") }) {
        SCOPED_TRACE("drop " + seconds.toStdString());
        ASSERT_TRUE(breaksAndComesBack(boris, "drop " + seconds)) << int(rtc()->status()) << "\n"
                                                                   << boris.lines.join('\n').toStdString();
        EXPECT_EQ(rtc()->state().roomId(), room);
        EXPECT_FALSE(statuses.contains(RtcCallStatus::idle));
        ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));
    }
}

// Called by Boris: after a break the call rings again, and answering it
// brings the sound back.
TEST_F(CallReliabilityJourneyTest, ACalleesCallRingsAgainAfterLinksDrop)
{
    Program &boris = startBoris({});
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "signed_in" } }); }));
    boris.process.write("call u-alice\n");
    ASSERT_TRUE(drive([&] { return rtc()->status() == RtcCallStatus::incoming; })) << int(rtc()->status());
    const QString room = rtc()->state().roomId().value_or(QString());
    auto answering = startTask(rtc()->joinCall(room));
    ASSERT_TRUE(drive([&] { return answering.done() && rtc()->status() == RtcCallStatus::active; }))
        << int(rtc()->status());
    ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));

    for (const QByteArray &seconds : { QByteArray("5"), QByteArray("2") }) {
        SCOPED_TRACE("drop " + seconds.toStdString());
        const qsizetype mark = boris.json.size();
        const std::optional<QString> before = microphoneProducer();
        console("drop " + seconds);
        ASSERT_TRUE(recover([&] { return rtc()->status() == RtcCallStatus::incoming; }))
            << int(rtc()->status());
        EXPECT_EQ(rtc()->state().roomId(), room);
        EXPECT_EQ(rtc()->state().callerId(), QStringLiteral("u-boris"));
        auto again = startTask(rtc()->joinCall(room));
        ASSERT_TRUE(drive([&] { return again.done(); }));
        ASSERT_TRUE(cameBack(boris, mark, before)) << int(rtc()->status()) << "\n"
                                                   << boris.lines.join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));
    }
}

// In a voice channel a break leaves the channel until the link is back,
// then the client joins it again by itself.
TEST_F(CallReliabilityJourneyTest, AVoiceChannelIsJoinedAgainAfterLinksDrop)
{
    Program &boris = startBoris({ QStringLiteral("--join"), QStringLiteral("c-north-voice") });
    ASSERT_NO_FATAL_FAILURE(signInAsAlice());
    ASSERT_TRUE(drive([&] { return boris.printed({ { "event", "status" }, { "status", "active" } }); }));
    auto joining = startTask(rtc()->joinVoiceChannelRoom(QStringLiteral("c-north-voice")));
    ASSERT_TRUE(drive([&] { return joining.done(); }));
    ASSERT_EQ(rtc()->status(), RtcCallStatus::active);
    ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));

    for (const QByteArray &seconds : { QByteArray("5"), QByteArray("2") }) {
        SCOPED_TRACE("drop " + seconds.toStdString());
        ASSERT_TRUE(breaksAndComesBack(boris, "drop " + seconds)) << int(rtc()->status()) << "\n"
                                                                   << boris.lines.join('\n').toStdString();
        EXPECT_TRUE(statuses.contains(RtcCallStatus::idle));
        EXPECT_EQ(rtc()->state().conversationId(), QStringLiteral("c-north-voice"));
        EXPECT_FALSE(rtc()->state().error()) << rtc()->state().error()->toStdString();
        ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));
    }
}

// 40 % of the forwarded packets lost: the tones still come through both
// ways, and do once the loss ends.
TEST_F(CallReliabilityJourneyTest, ACallKeepsItsSoundThroughPacketLoss)
{
    Program &boris = startBoris({ QStringLiteral("--answer") });
    ASSERT_NO_FATAL_FAILURE(callBorisWithSound(boris));
    const std::optional<QString> producer = microphoneProducer();

    const auto borisHearsSince = [&](qsizetype mark) {
        return drive([&] {
            for (qsizetype i = mark; i < boris.json.size(); ++i) {
                const QJsonObject &line = boris.json.at(i);
                if (line.value("event") == QLatin1String("stats")
                    && line.value("levels").toObject().value("440").toDouble(-120) > -30)
                    return true;
            }
            return false;
        });
    };
    console("media-drop 40");
    ASSERT_TRUE(drive([&] { return server.lines.join('\n').contains("dropping 40 %"); }));
    const qsizetype lossy = boris.json.size();
    EXPECT_TRUE(borisHearsSince(lossy)) << boris.lines.join('\n').toStdString();
    EXPECT_TRUE(clientHears(880));

    console("media-drop 0");
    ASSERT_TRUE(drive([&] { return server.lines.join('\n').contains("dropping 0 %"); }));
    EXPECT_TRUE(borisHearsSince(boris.json.size()));
    EXPECT_TRUE(clientHears(880));
    EXPECT_EQ(microphoneProducer(), producer) << "no rejoin for lost packets";
    EXPECT_EQ(rtc()->status(), RtcCallStatus::active);
}

// The SFU closes every transport and keeps the rooms: ICE notices (about
// 50 s: libnice's keep-alive checks go unanswered), both ends rejoin the
// room and the sound is back. Runs as a test of its own.
TEST_F(CallReliabilityJourneyTest, SlowAnSfuRestartIsFollowedByARejoinWithSound)
{
    Program &boris = startBoris({ QStringLiteral("--answer") });
    ASSERT_NO_FATAL_FAILURE(callBorisWithSound(boris));
    ASSERT_TRUE(breaksAndComesBack(boris, "sfu-restart")) << int(rtc()->status()) << "\n"
                                                            << boris.lines.join('\n').toStdString();
    EXPECT_FALSE(statuses.contains(RtcCallStatus::idle));
    EXPECT_FALSE(rtc()->state().error());
    ASSERT_NO_FATAL_FAILURE(expectSoundBothWays(boris));
}

// The chosen test microphone (named by its tone) is unplugged: the next one
// plays through the same producer and SSRC; while the screen is shared the
// switch waits for the share to stop.
TEST_F(CallReliabilityJourneyTest, AnUnpluggedMicrophoneGivesWayToTheNextWithTheSameSsrc)
{
    Program &boris = startBoris({ QStringLiteral("--answer") }, QStringLiteral("440,550,660"));
    ASSERT_NO_FATAL_FAILURE(callBorisWithSound(boris));

    SfuRtcMediaClient *media = mediaClient();
    const auto microphones = [](const QStringList &ids) {
        QList<EngineDevice> devices;
        for (const QString &id : ids)
            devices.append(EngineDevice { QStringLiteral("Audio/Source"), QStringLiteral("Mic ") + id, id, {} });
        return devices;
    };
    const auto selected = [&] { return rtc()->state().selectedAudioInputId().value_or(QString()); };
    media->deviceMonitor()->setDevices(microphones({ "440", "550", "660" }));
    ASSERT_TRUE(drive([&] { return selected() == QLatin1String("440"); })) << selected().toStdString();
    const quint32 ssrc = media->producerSsrc(QStringLiteral("audio"));
    const std::optional<QString> producer = media->audioProducerId();
    ASSERT_NE(ssrc, 0u);

    // Unplugged while sharing the screen: chosen at once, switched after the share.
    rtc()->setScreenSourcePicker([](QWidget *) -> QCoro::Task<std::optional<QString>> { co_return "screen:0"; });
    auto sharing = startTask(rtc()->startScreenShare(app.get()));
    ASSERT_TRUE(drive([&] { return sharing.done() && rtc()->state().isScreenSharing(); }));
    const qsizetype unplugged = boris.json.size();
    media->deviceMonitor()->setDevices(microphones({ "550", "660" }));
    ASSERT_TRUE(drive([&] { return selected() == QLatin1String("550"); })) << selected().toStdString();
    EXPECT_LT(lastPrinted(boris, { { "event", "heard" }, { "hz", 550 } }, unplugged), 0);
    auto stopping = startTask(rtc()->stopScreenShare());
    ASSERT_TRUE(drive([&] { return stopping.done(); }));
    EXPECT_TRUE(drive([&] { return lastPrinted(boris, { { "event", "heard" }, { "hz", 550 } }, unplugged) >= 0; }))
        << boris.lines.join('\n').toStdString();
    EXPECT_EQ(media->producerSsrc(QStringLiteral("audio")), ssrc);
    EXPECT_EQ(media->audioProducerId(), producer);

    // Unplugged in a plain call: switched at once.
    const qsizetype again = boris.json.size();
    media->deviceMonitor()->setDevices(microphones({ "660" }));
    ASSERT_TRUE(drive([&] { return selected() == QLatin1String("660"); })) << selected().toStdString();
    EXPECT_TRUE(drive([&] { return lastPrinted(boris, { { "event", "heard" }, { "hz", 660 } }, again) >= 0; }))
        << boris.lines.join('\n').toStdString();
    EXPECT_EQ(media->producerSsrc(QStringLiteral("audio")), ssrc);
    EXPECT_EQ(media->audioProducerId(), producer);
    EXPECT_TRUE(clientHears(880));
    EXPECT_EQ(rtc()->status(), RtcCallStatus::active);
}
