// The soundboard of the call: catalogue loads, own and heard plays with their
// bursts, the server's cooldown countdown, a slow answer, and local failures;
// over the fake server on virtual time with scripted players.
#include "core/time/clock.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/soundboard_event_forwarder.h"
#include "data/realtime/soundboard_event_rows.h"
#include "data/repositories/soundboard_repository_impl.h"
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_service.h"
#include "data/services/soundboard_audio_settings.h"
#include "domain/use_cases/soundboard/soundboard_use_cases.h"
#include "presentation/providers/soundboard_playback_guard.h"
#include "presentation/providers/soundboard_provider.h"

#include "fake_http_server.h"
#include "loopback_client_test.h"
#include "scripted_soundboard_player.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kBoris = QStringLiteral("u-boris");

// Wires the real provider, repository, file cache and audio service to two loopback servers, with
// scripted players at the far end. A test therefore sees the whole path from a server frame to a
// burst, a status or an opened player.
class SoundboardProviderTest : public VirtualTimeLoopbackClientTest
{
protected:
    // The base SetUp has to run first, because the router attaches to the client it sets up. The
    // provider is built after the audio service and the settings, since it takes raw pointers to
    // both and to the guard.
    void SetUp() override
    {
        VirtualTimeLoopbackClientTest::SetUp();
        router.attach(client.get());
        addSoundboardEventRows(router);
        forwarder = std::make_unique<SoundboardEventForwarder>(router, bus);
        cache = std::make_shared<FileCacheService>(folder.path() + QStringLiteral("/soundboard_cache"));
        cache->setAccountSource([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("u-me"); });
        audio = std::make_unique<SoundboardAudioService>(
            scriptedSoundboardPlayers(script), cache, ApiLogger(LogLevel::error), SoundboardAudioService::Options {});
        settings = std::make_unique<SoundboardAudioSettings>(
            std::make_unique<QSettings>(folder.path() + QStringLiteral("/s.ini"), QSettings::IniFormat));
        const auto repository = makeRepository<SoundboardRepositoryImpl>();
        provider = std::make_unique<SoundboardProvider>(Clock::instance(), audio.get(), settings.get(), &guard,
            SoundboardProvider::UseCases { std::make_shared<LoadSoundboardCatalogUseCase>(repository),
                std::make_shared<PlaySoundboardSoundUseCase>(repository),
                std::make_shared<StopSoundboardPlaybackUseCase>(repository) },
            bus, [] { return std::optional<QString>(kMe); });
        http.route(QStringLiteral("/bell.wav"), FakeHttpServer::Response::bytes("RIFFbell"));
        http.route(QStringLiteral("/drum.wav"), FakeHttpServer::Response::bytes("RIFFdrum"));
    }
    // The provider goes first because it holds raw pointers to the audio service, the settings and
    // the guard. The audio service follows, and the base is torn down once neither is left.
    void TearDown() override
    {
        provider.reset();
        audio.reset();
        VirtualTimeLoopbackClientTest::TearDown();
    }

    QJsonObject soundJson(const QString &id, const QString &path, int durationMs = 1000)
    {
        return { { "id", id }, { "name", id }, { "emoji", "🔔" }, { "duration_ms", durationMs },
            { "audio_url", http.url(path).toString() } };
    }
    void scriptCatalogue()
    {
        // Persistent, because one test makes the provider load the catalogue a second time and
        // that load must find an answer too.
        server.script("voice.soundboard.list",
            FakeServer::Reply::response(
                { { "bundled", QJsonArray { soundJson("bell", "/bell.wav"), soundJson("drum", "/drum.wav", 500) } } })
                .persistent());
    }
    // Attaches to room r1 of space s1 and waits for the catalogue.
    void attach()
    {
        scriptCatalogue();
        provider->attachCall(true, QStringLiteral("r1"), QStringLiteral("s1"));
        ASSERT_TRUE(waitUntil([&] { return provider->status() == SoundboardUiStatus::ready; }));
        // The catalogue holds two sounds, so two requests mean that both files were asked for.
        // Waiting here gives later request counts a fixed starting point.
        ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 2; })) << "ready sounds are prefetched";
    }
    // Dereferences the lookup without a check, so call it when the catalogue is ready and holds
    // the bell, as after attach(). It reads the provider afresh each time, so a renamed sound
    // would show.
    SoundboardSound bell() const { return *provider->catalog().find(QStringLiteral("bell")); }
    // Keys in extra are inserted last and replace those of the same name, so a test can add a
    // name, a length or an address, or override a default.
    void pushPlay(const QString &userId, const QString &soundId, const QJsonObject &extra = {})
    {
        QJsonObject payload { { "room_id", "r1" }, { "sound_id", soundId }, { "triggered_by_user_id", userId } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            payload.insert(it.key(), it.value());
        server.push({ { "type", "voice.soundboard.play" }, { "payload", payload } });
    }
    // Every frame the server sent before now has been handled once this returns.
    void roundTrip()
    {
        // Works by order: the answer to this stop request travels behind the frames pushed
        // earlier, so once it is here they are too. Use it where nothing is expected to change and
        // there is no condition to wait for.
        server.script("voice.soundboard.stop", FakeServer::Reply::response({}));
        const auto repository = makeRepository<SoundboardRepositoryImpl>();
        EXPECT_TRUE(run(repository->stopPlayback("r-sync", std::nullopt)).succeeded());
        time.clock.settle();
    }
    QStringList burstNames(const QString &userId) const
    {
        QStringList names;
        for (const SoundboardBurst &burst : provider->burstsByUserId().value(userId))
            names << burst.name;
        return names;
    }

    // Declared before the cache and the settings, so it is destroyed after them: both keep their
    // files in this folder.
    QTemporaryDir folder;
    FakeHttpServer http;
    ServerEventRouter router;
    std::unique_ptr<SoundboardEventForwarder> forwarder;
    std::shared_ptr<FileCacheService> cache;
    std::shared_ptr<SoundboardPlayerScript> script = std::make_shared<SoundboardPlayerScript>();
    std::unique_ptr<SoundboardAudioService> audio;
    std::unique_ptr<SoundboardAudioSettings> settings;
    SoundboardPlaybackGuard guard { time.clock };
    std::unique_ptr<SoundboardProvider> provider;
};

TEST_F(SoundboardProviderTest, TheOwnEchoIsNotDoubled)
{
    attach();
    server.script(
        "voice.soundboard.play", FakeServer::Reply::response({ { "sound", soundJson("bell", "/bell.wav") } }));
    provider->play(bell());
    EXPECT_EQ(provider->disabledReason(bell()), "Звук отправляется");
    ASSERT_TRUE(waitUntil([&] { return !guard.isInFlight("r1"); }));
    pushPlay(kMe, "bell");
    pushPlay(kBoris, "drum");
    // Boris's burst is the marker. His frame was pushed after the own echo, so once it shows, the
    // echo has been dealt with and a doubled bell would already be listed.
    ASSERT_TRUE(waitUntil([&] { return !burstNames(kBoris).isEmpty(); }));
    EXPECT_EQ(burstNames(kMe), QStringList { "bell" });
    ASSERT_TRUE(waitUntil([&] { return script->calls.filter("open ").size() == 2; }));
    time.clock.advance(10);
    EXPECT_EQ(script->calls.filter("open ").size(), 2) << "one local play each, not three";
    // The one request is the prefetch from attach(); neither the play nor the echo fetched the
    // file again.
    EXPECT_EQ(http.requestCount("/bell.wav"), 1);
}

TEST_F(SoundboardProviderTest, ThreeHeardPlaysLeaveTheLastTwoBurstsForTheirLength)
{
    attach();
    // A user shows two bursts at most, so the third play pushes out the first although its 1000 ms
    // are not over. The third frame has no name and is listed under its sound id.
    pushPlay(kBoris, "bell", { { "name", "Первый" }, { "duration_ms", 1000 } });
    pushPlay(kBoris, "drum", { { "name", "Второй" }, { "duration_ms", 500 } });
    pushPlay(kBoris, "unknown-sound", { { "duration_ms", 3000 } });
    ASSERT_TRUE(waitUntil([&] { return burstNames(kBoris).contains("unknown-sound"); }));
    EXPECT_EQ(burstNames(kBoris), (QStringList { "Второй", "unknown-sound" }));
    EXPECT_EQ(provider->burstsByUserId().value(kBoris).last().emoji, "♪");
    // Bursts end by their own lengths: the drum at 500 ms, the unknown sound at 500 + 2500 = 3000
    // ms, after which nothing plays.
    time.clock.advance(500);
    EXPECT_EQ(burstNames(kBoris), QStringList { "unknown-sound" });
    time.clock.advance(2500);
    EXPECT_FALSE(provider->isPlaying());
}

TEST_F(SoundboardProviderTest, ACooldownCountsDownAndTheTickerStops)
{
    attach();
    server.script("voice.soundboard.play",
        FakeServer::Reply::error({ { "code", "SOUNDBOARD_COOLDOWN" }, { "retry_after_ms", 3000 } }));
    provider->play(bell());
    ASSERT_TRUE(waitUntil([&] { return provider->countdownRunning(); }));
    QStringList reasons;
    int notices = 0;
    QObject::connect(provider.get(), &SoundboardProvider::changed, [&] { ++notices; });
    for (int i = 0; i < 3; ++i) {
        // Read before the clock moves: with 3000, 2000 and 1000 ms left the text says 3, 2 and 1
        // seconds.
        reasons << provider->disabledReason(bell());
        time.clock.advance(1000);
    }
    EXPECT_EQ(reasons, (QStringList { "Подождите 3с", "Подождите 2с", "Подождите 1с" }));
    // Three seconds in steps of 250 ms make 12 ticks; a lower bound leaves room for notices with
    // another cause.
    EXPECT_GE(notices, 12) << "every 250 ms";
    time.clock.advance(SoundboardProvider::kTickMs);
    EXPECT_FALSE(provider->countdownRunning());
    EXPECT_FALSE(provider->isPlayDisabled(bell()));
    EXPECT_EQ(provider->errorMessage(), "Подожди немного.");
}

TEST_F(SoundboardProviderTest, ASlowAnswerFreesTheButtonAfterFiveSecondsAndChangesNothingLater)
{
    attach();
    // Same id and address as the held bell but another name, so a late answer that was applied
    // would show as a renamed sound.
    QJsonObject renamed = soundJson("bell", "/bell.wav");
    renamed.insert("name", "Поздний");
    server.script("voice.soundboard.play", FakeServer::Reply::response({ { "sound", renamed } }).after(6000));
    provider->play(bell());
    ASSERT_TRUE(waitUntil([&] { return script->calls.filter("open ").size() == 1; })) << "heard at once";
    ASSERT_TRUE(waitUntil([&] { return server.requests("voice.soundboard.play").size() == 1; }));
    // At 4999 ms the room is still held. The next millisecond makes 5000 and frees it, and the
    // later 1000 ms reach 6000, when the answer is due.
    time.clock.advance(4999);
    EXPECT_TRUE(guard.isInFlight("r1"));
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !guard.isInFlight("r1"); }));
    EXPECT_EQ(provider->errorMessage(), "Звук отправлен, ответ сервера задерживается");
    time.clock.advance(1000);
    roundTrip();
    EXPECT_EQ(bell().name, "bell") << "the late answer is ignored";
}

TEST_F(SoundboardProviderTest, AForbiddenSoundAddressReloadsTheCatalogue)
{
    attach();
    http.route(QStringLiteral("/gone.wav"), FakeHttpServer::Response::empty(403));
    const int loads = server.requests("voice.soundboard.list").size();
    // The sound is not in the catalogue, so its address comes from the frame and the download
    // meets the 403. That refusal is what sends the provider for a fresh catalogue.
    pushPlay(kBoris, "stale", { { "audio_url", http.url("/gone.wav").toString() } });
    ASSERT_TRUE(waitUntil([&] { return server.requests("voice.soundboard.list").size() == loads + 1; }));
    ASSERT_TRUE(waitUntil([&] { return provider->status() == SoundboardUiStatus::ready; }));
}

TEST_F(SoundboardProviderTest, LoadFailuresSetTheirStatusAndCatalogueEventsFollowTheSpace)
{
    server.script("voice.soundboard.list", FakeServer::Reply::error({ { "code", "SOUNDBOARD_DISABLED" } }));
    provider->attachCall(true, "r1", QString(""));
    ASSERT_TRUE(waitUntil([&] { return provider->status() == SoundboardUiStatus::unavailable; }));
    EXPECT_EQ(provider->controlTooltip(), "Звуки недоступны");
    EXPECT_FALSE(provider->spaceId()) << "an empty space is none";

    // Without a space, catalogue events are someone else's.
    server.push({ { "type", "voice.soundboard.sound_added" },
        { "payload", QJsonObject { { "space_id", "s1" }, { "sound", soundJson("c1", "/bell.wav") } } } });
    roundTrip();
    EXPECT_EQ(provider->status(), SoundboardUiStatus::unavailable);

    server.script("voice.soundboard.list", FakeServer::Reply::error({ { "code", "SOUNDBOARD_DISABLED" } }));
    // Attaching again with a space starts a second load, which fails like the first. This time the
    // event names the held space, so its sound enters the catalogue and lifts the status to ready.
    provider->attachCall(true, "r1", QString("s1"));
    ASSERT_TRUE(waitUntil([&] { return provider->status() == SoundboardUiStatus::unavailable; }));
    server.push({ { "type", "voice.soundboard.sound_added" },
        { "payload", QJsonObject { { "space_id", "s1" }, { "sound", soundJson("c1", "/bell.wav") } } } });
    ASSERT_TRUE(waitUntil([&] { return provider->status() == SoundboardUiStatus::ready; }));
    EXPECT_TRUE(provider->catalog().find("c1"));

    const SoundboardSound added = *provider->catalog().find("c1");
    provider->detachCall();
    EXPECT_EQ(provider->status(), SoundboardUiStatus::idle);
    EXPECT_EQ(provider->disabledReason(added), "Нет активного звонка");
}

} // namespace
