#include "core/errors/plain_exception.h"
#include "core/media/soundboard_audio_decoder.h"
#include "core/media/soundboard_player.h"
#include "media/deferred_rtc_media_client.h"
#include "media/media_module.h"
#include "media/soundboard/gst_soundboard_player.h"

#include "fake_rtc_media_client.h"
#include "task_probe.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

// A stand-in over a fake client, counting how often the client was made.
struct DeferredClientFixture
{
    FakeRtcMediaClient *fake = nullptr;
    int made = 0;
    DeferredRtcMediaClient client { [this] {
        ++made;
        auto real = std::make_unique<FakeRtcMediaClient>();
        // Taken before the move, which leaves the unique_ptr empty.
        fake = real.get();
        return std::unique_ptr<RtcMediaClient>(std::move(real));
    } };
};

} // namespace

TEST(DeferredRtcMediaClientTest, MakesTheClientOnlyWhenAnOperationNeedsItAndForwardsEverythingThen)
{
    DeferredClientFixture f;
    int devicesChanged = 0;
    // Set while no client exists, so it tests that an early hook still reaches a client made
    // later.
    f.client.onDevicesChanged = [&] { ++devicesChanged; };
    f.client.setMediaConfig(MediaConfig());
    // What a client without a call answers, with nothing made.
    EXPECT_TRUE(f.client.rtpCapabilities().isEmpty());
    EXPECT_EQ(f.client.localStream(), nullptr);
    EXPECT_EQ(f.client.audioProducerId(), std::nullopt);
    EXPECT_EQ(f.client.currentQualityLevel(), MediaQualityLevel::medium);
    // Calls that only undo or stop something have nothing to act on yet, so they must succeed
    // without making a client.
    f.client.forgetProducer(QStringLiteral("audio"));
    f.client.stopAudioLevelMonitoring();
    EXPECT_TRUE(runTask(f.client.dispose()));
    EXPECT_EQ(f.made, 0);
    EXPECT_FALSE(f.client.isLoaded());

    // The first device list makes it; the configuration given before is applied first.
    auto devices = startTask(f.client.getAudioInputDevices());
    ASSERT_TRUE(devices.succeeded());
    ASSERT_EQ(f.made, 1);
    // The order matters: the configuration from before creation has to arrive ahead of the
    // operation that caused the creation.
    EXPECT_EQ(f.fake->calls, QStringList({ "setMediaConfig", "getAudioInputDevices" }));

    ASSERT_TRUE(runTask(f.client.produceAudio()));
    EXPECT_EQ(f.client.localStream(), f.fake->localStream());
    EXPECT_NE(f.client.localStream(), nullptr);
    EXPECT_EQ(f.client.audioProducerId(), f.fake->audioProducerId());
    EXPECT_EQ(f.client.desktopCapturer(), &f.fake->capturer);
    f.client.startSpeakingDetection();
    EXPECT_EQ(f.fake->speakingDetectors, 1);

    // Hooks and signals of the client reach the stand-in's, hooks set late too.
    f.fake->onDevicesChanged();
    EXPECT_EQ(devicesChanged, 1);
    QList<ScreenShareEndReason> ended;
    f.client.onScreenShareEnded = [&](ScreenShareEndReason reason) { ended << reason; };
    f.fake->onScreenShareEnded(ScreenShareEndReason::userStopped);
    EXPECT_EQ(ended, QList<ScreenShareEndReason>({ ScreenShareEndReason::userStopped }));
    QList<double> levels;
    QObject::connect(&f.client, &RtcMediaClient::audioLevel, [&](double level) { levels << level; });
    f.fake->sendAudioLevel(0.25);
    EXPECT_EQ(levels, QList<double>({ 0.25 }));

    ASSERT_TRUE(runTask(f.client.dispose()));
    EXPECT_EQ(f.fake->calls.last(), "dispose");
    EXPECT_EQ(f.made, 1);
}

TEST(DeferredRtcMediaClientTest, AClientThatCannotBeMadeFailsEachOperationWithTheReasonOnce)
{
    int attempts = 0;
    DeferredRtcMediaClient client([&]() -> std::unique_ptr<RtcMediaClient> {
        // Counts each run of the factory, including those that end in the throw below.
        ++attempts;
        throw PlainException(QStringLiteral("The media module could not be loaded: no such file"));
    });

    auto initialize = startTask(client.initialize(QStringLiteral("{}")));
    ASSERT_TRUE(initialize.failed());
    EXPECT_EQ(initialize.errorMessage(), "The media module could not be loaded: no such file");
    auto devices = startTask(client.getVideoInputDevices());
    ASSERT_TRUE(devices.failed());
    EXPECT_EQ(devices.errorMessage(), "The media module could not be loaded: no such file");
    // Nothing else happens: no capturer, no monitoring, nothing to dispose.
    EXPECT_EQ(client.desktopCapturer(), nullptr);
    client.startAudioLevelMonitoring();
    client.startSpeakingDetection();
    EXPECT_TRUE(runTask(client.dispose()));
    EXPECT_FALSE(client.isLoaded());
    // Two failed operations and two monitoring calls went by, yet the factory ran once: the
    // failure is remembered and not retried.
    EXPECT_EQ(attempts, 1);
}

// The tests link the engine, so the module's entry is the one linked in.
TEST(MediaModuleTest, TheLinkedEngineMakesTheClientPlayerAndDecoder)
{
    const MediaModuleFunctions &module = media_module::functions();
    EXPECT_EQ(&module, quorvelinMediaModule());
    const std::unique_ptr<SoundboardPlayer> player = media_module::createSoundboardPlayer();
    // The cast gives null for any other player type, so this checks which implementation was
    // linked, not merely that one came back.
    EXPECT_NE(dynamic_cast<GstSoundboardPlayer *>(player.get()), nullptr);
    const std::unique_ptr<SoundboardAudioDecoder> decoder(module.createSoundboardAudioDecoder());
    EXPECT_NE(decoder, nullptr);
    const std::unique_ptr<RtcMediaClient> client(module.createMediaClient(nullptr, true, nullptr));
    EXPECT_NE(client, nullptr);
}
