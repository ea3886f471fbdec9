// Call sounds over the host's sound channel: the ringtone belongs to the room
// that started it, stops by itself after a minute, and a failed start leaves
// it silent for the next try; the wake lock holds the screen saver off with
// the call's reason.
#include "core/platform/channel_names.h"
#include "core/services/call_sound_service.h"
#include "core/services/screen_saver_inhibitor.h"

#include "fake_screen_saver.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

class CallSoundServiceTest : public ::testing::Test
{
protected:
    CallSoundServiceTest()
    {
        messenger.setMethodHandler(
            channel_names::sound, &host, [this](const QString &method, const QVariant &args, MethodReply reply) {
                calls << method + QLatin1Char(' ') + args.toMap().value(QStringLiteral("id")).toString();
                if (failPlay && method == QLatin1String("play"))
                    reply.error(QStringLiteral("ASSET_NOT_FOUND"), QStringLiteral("no"));
                else
                    reply.success();
            });
    }

    void run(QCoro::Task<> task)
    {
        auto probe = startTask(std::move(task));
        time.clock.settle();
        ASSERT_TRUE(probe.done());
    }

    ScopedVirtualClock time;
    PlatformMessenger messenger;
    QObject host;
    CallSoundService sounds { messenger };
    QStringList calls;
    bool failPlay = false;
};

TEST_F(CallSoundServiceTest, TheRingtoneBelongsToTheRoomThatStartedIt)
{
    run(sounds.startRingtone(QString("room-a")));
    run(sounds.startRingtone(QString("room-b")));
    EXPECT_EQ(calls, QStringList { "play ringtone" }) << "a second start is ignored";
    EXPECT_EQ(sounds.ringtoneOwnerRoomId(), QString("room-a"));

    run(sounds.stopRingtone(QString("room-b")));
    EXPECT_TRUE(sounds.isRinging()) << "another room cannot stop it";
    run(sounds.stopRingtone(QString("room-a")));
    run(sounds.stopRingtone(QString("room-a")));
    EXPECT_EQ(calls, (QStringList { "play ringtone", "stop ringtone" })) << "stopped once";

    // The ring-back has no owner: any room's stop silences it.
    run(sounds.startRingtone());
    run(sounds.stopRingtone(QString("room-x")));
    EXPECT_FALSE(sounds.isRinging());
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(CallSoundServiceTest, ARingtoneNobodyStopsFallsSilentAfterAMinute)
{
    run(sounds.startRingtone(QString("room-a")));
    time.clock.advance(CallSoundService::kRingtoneSafetyMs - 1);
    EXPECT_TRUE(sounds.isRinging());
    time.clock.advance(1);
    EXPECT_FALSE(sounds.isRinging());
    EXPECT_EQ(calls, (QStringList { "play ringtone", "stop ringtone" }));
    run(sounds.startRingtone(QString("room-b")));
    EXPECT_EQ(sounds.ringtoneOwnerRoomId(), QString("room-b")) << "it can ring again";
}

TEST_F(CallSoundServiceTest, AFailedStartLeavesItSilentForTheNextTry)
{
    failPlay = true;
    run(sounds.startRingtone(QString("room-a")));
    EXPECT_FALSE(sounds.isRinging());
    EXPECT_FALSE(sounds.ringtoneOwnerRoomId().has_value());
    EXPECT_EQ(time.clock.pendingTimers(), 0) << "no safety stop left armed";
    run(sounds.playKnockSound());
    failPlay = false;
    run(sounds.startRingtone(QString("room-a")));
    run(sounds.playEnterSound());
    EXPECT_EQ(calls, (QStringList { "play ringtone", "play knock", "play ringtone", "play enter" }));
    EXPECT_TRUE(sounds.isRinging());
}

TEST(WakeLockServiceTest, HoldsTheScreenSaverOffWithTheCallsReason)
{
    PrivateDBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeScreenSaver screenSaver(bus.connect());
    ASSERT_TRUE(screenSaver.registered);
    WakeLockService wakeLock(
        std::make_shared<ScreenSaverInhibitor>(bus.connect(), QStringLiteral("Quorvelin"), WakeLockService::kReason));
    auto enabled = startTask(wakeLock.enable());
    ASSERT_TRUE(waitUntil([&] { return screenSaver.inhibited(); }));
    EXPECT_EQ(screenSaver.reasons, QStringList { QStringLiteral("Звонок") });
    EXPECT_TRUE(wakeLock.isEnabled());
    auto disposed = startTask(wakeLock.dispose());
    ASSERT_TRUE(waitUntil([&] { return !screenSaver.inhibited(); }));
    EXPECT_FALSE(wakeLock.isEnabled());
}

} // namespace
