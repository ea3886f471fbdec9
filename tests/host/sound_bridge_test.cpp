// Players of the call sounds: one per sound id, replaced by the next play
// under that id, and only the program's own sounds behind the allowed names.

#include "console_capture.h"
#include "core/platform/channel_names.h"
#include "host_test_support.h"
#include "log_rules.h"
#include "qstring_printer.h"
#include "sound_bridge.h"

#include <QFile>
#include <QMediaPlayer>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace host_test;

QVariantMap soundPlay(const QString &asset, bool loop, const QString &id)
{
    return { { QStringLiteral("asset"), asset }, { QStringLiteral("loop"), loop }, { QStringLiteral("id"), id } };
}

class SoundBridgeTest : public ::testing::Test
{
protected:
    // The first player of a process starts the multimedia backend, which on a
    // fresh home scans every GStreamer plugin into its registry: seconds when
    // idle, many more on a loaded machine, all inside the first play's reply.
    // It starts here, where nothing waits with a limit, so the calls below
    // only wait for what the bridge itself does.
    static void SetUpTestSuite() { QMediaPlayer backendStart; }

    std::optional<MethodResponse> call(const QString &method, const QVariantMap &arguments)
    {
        return host.call(channel_names::sound, method, arguments);
    }

    SoundBridge &sound() { return *host.bridges->sound(); }

    BridgesOnPrivateBus host;
};

TEST_F(SoundBridgeTest, EveryAllowedNameIsOneOfTheProgramsOwnSounds)
{
    for (const char *asset : { "audio/call.mp3", "audio/enter.mp3", "audio/exit.mp3" }) {
        SCOPED_TRACE(asset);
        QFile sound(SoundBridge::resourceFor(QString::fromLatin1(asset)));
        ASSERT_TRUE(sound.fileName().startsWith(QLatin1String(":/"))) << "not a resource";
        ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
        const QByteArray header = sound.read(12);
        EXPECT_TRUE(header.startsWith("RIFF") && header.endsWith("WAVE"));
        EXPECT_GT(sound.size(), 1000);
    }
}

TEST_F(SoundBridgeTest, ASecondPlayUnderAnIdReplacesTheFirstWhileOtherIdsPlayOn)
{
    ASSERT_EQ(call("play", soundPlay("audio/call.mp3", true, "ringtone")), MethodResponse::success());
    QPointer<QMediaPlayer> firstRing = qobject_cast<QMediaPlayer *>(sound().player(QStringLiteral("ringtone")));
    ASSERT_TRUE(firstRing);
    EXPECT_EQ(firstRing->loops(), QMediaPlayer::Infinite);

    ASSERT_EQ(call("play", soundPlay("audio/enter.mp3", false, "enter")), MethodResponse::success());
    ASSERT_EQ(call("play", soundPlay("audio/call.mp3", true, "ringtone")), MethodResponse::success());
    auto *secondRing = qobject_cast<QMediaPlayer *>(sound().player(QStringLiteral("ringtone")));
    ASSERT_TRUE(secondRing);
    EXPECT_NE(secondRing, firstRing.data());
    EXPECT_TRUE(waitUntil([&] { return firstRing.isNull(); })) << "the first ringtone was kept";
    ASSERT_TRUE(sound().player(QStringLiteral("enter")));
    EXPECT_EQ(qobject_cast<QMediaPlayer *>(sound().player(QStringLiteral("enter")))->loops(), QMediaPlayer::Once);

    ASSERT_EQ(call("stop", { { QStringLiteral("id"), QStringLiteral("ringtone") } }), MethodResponse::success());
    EXPECT_EQ(sound().player(QStringLiteral("ringtone")), nullptr);
    EXPECT_TRUE(sound().player(QStringLiteral("enter")));
}

TEST_F(SoundBridgeTest, AFailedPlayStillEndsTheSoundUnderItsIdButBadArgumentsTouchNothing)
{
    ASSERT_EQ(call("play", soundPlay("audio/call.mp3", true, "ringtone")), MethodResponse::success());
    ASSERT_TRUE(sound().player(QStringLiteral("ringtone")));

    const auto invalid = call("play",
        { { QStringLiteral("asset"), QStringLiteral("audio/exit.mp3") },
            { QStringLiteral("id"), QStringLiteral("ringtone") } });
    ASSERT_TRUE(invalid && invalid->isError());
    EXPECT_EQ(invalid->error().code, QStringLiteral("INVALID_ARGS"));
    EXPECT_TRUE(sound().player(QStringLiteral("ringtone")));

    const auto missing = call("play", soundPlay("audio/missing.mp3", false, "ringtone"));
    ASSERT_TRUE(missing && missing->isError());
    EXPECT_EQ(missing->error().code, QStringLiteral("NOT_FOUND"));
    EXPECT_EQ(sound().player(QStringLiteral("ringtone")), nullptr);
}

// Without an audio output nothing is started (the sound libraries would print
// their errors at every call sound and then play to nowhere): each play fails
// as it is, and the terminal hears of it once.
TEST_F(SoundBridgeTest, WithoutAnAudioOutputEveryPlayFailsAndTheTerminalHearsOfItOnce)
{
    ShippedLogRules shipped;
    ConsoleCapture console;
    host.audioOutputPresent = false;
    for (const char *id : { "enter", "exit", "ringtone" }) {
        SCOPED_TRACE(id);
        const auto played = call("play", soundPlay("audio/enter.mp3", QLatin1String(id) == "ringtone", id));
        ASSERT_TRUE(played && played->isError());
        EXPECT_EQ(played->error().code, QStringLiteral("NO_AUDIO_OUTPUT"));
        EXPECT_EQ(sound().player(QString::fromLatin1(id)), nullptr);
    }
    EXPECT_EQ(console.lines.filter(QStringLiteral("SoundBridge")),
        QStringList { QStringLiteral("SoundBridge.play: no audio output, call sounds are not played") });

    // Once one comes, sounds play again.
    host.audioOutputPresent = true;
    EXPECT_EQ(call("play", soundPlay("audio/enter.mp3", false, "enter")), MethodResponse::success());
    EXPECT_TRUE(sound().player(QStringLiteral("enter")));
}

} // namespace
