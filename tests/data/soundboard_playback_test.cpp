// Soundboard playback on this machine: volume and output rules, the settings,
// the per-account cache and its names, downloads (shared, bounded, timed
// out), and the players' lives.
#include "core/async/deferred.h"
#include "data/services/file_cache_service.h"
#include "data/services/soundboard_audio_service.h"
#include "data/services/soundboard_audio_settings.h"

#include "fake_http_server.h"
#include "qstring_printer.h"
#include "scripted_soundboard_player.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SoundboardVolume, OffsetsLiftOrLowerUpToTwiceTheLevel)
{
    struct Case
    {
        double volume, offset, percent;
    };
    // The offset is in decibels, a factor of 10^(offset/20): 6 gives 1.99526, hence 199.526, and
    // -6 at half volume gives 25.059. An offset of 10 would give 316 and is capped at 200. The
    // volume is held to 0..1 before the offset applies, so 1.7 ends at 100 and not 170.
    const Case cases[] = {
        { 0.8, 0, 80.0 },
        { 1.0, 6, 199.526 },
        { 1.0, 10, 200.0 },
        { 0.5, -6, 25.059 },
        { 1.7, 0, 100.0 },
        { -1, 0, 0.0 },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(soundboardVolumePercent(c.volume, c.offset), c.percent, 0.01) << c.volume << " " << c.offset;
}

TEST(SoundboardDeviceMatch, IdsNamesAndDescriptionsCompareAlike)
{
    struct Case
    {
        const char *description, *name, *id, *label;
        bool matches;
    };
    // Case and surrounding blanks do not count. Empty texts need care because every string
    // contains the empty one: neither an empty description nor a blank label may match by
    // containment.
    const Case cases[] = {
        { "Built-in", "alsa_output.pci", " ALSA_output.pci ", "", true }, // the id is the sink name
        { "", "headset", "x", "Headset", true }, // a label that is the name
        { "", "sink", "x", "Headset", false }, // nothing to compare
        { "USB Headset Analog Stereo", "sink", "x", "usb headset", true }, // the label inside the description
        { "HDMI", "sink", "x", "HDMI / DisplayPort", true }, // the description inside the label
        { "Speakers", "sink", "x", "Headset", false },
        { "Speakers", "sink", "", "  ", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(soundboardAudioDeviceMatches(c.description, c.name, c.id, c.label), c.matches) << c.description;
}

class SoundboardSettingsTest : public ::testing::Test
{
protected:
    // Each call opens the same file in the test's own folder, so the user's real settings are
    // never touched.
    std::unique_ptr<QSettings> store() { return std::make_unique<QSettings>(path(), QSettings::IniFormat); }
    QString path() const { return folder.path() + QStringLiteral("/settings.ini"); }
    QTemporaryDir folder;
};

TEST_F(SoundboardSettingsTest, LoadClampsAndSmallChangesWriteNothing)
{
    {
        // The writer lives only in this block, as QSettings writes pending changes out when it is
        // destroyed.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(SoundboardAudioSettings::volumeKey, "1.7");
        raw.setValue(SoundboardAudioSettings::mutedKey, "TRUE");
    }
    SoundboardAudioSettings settings(store());
    int changes = 0;
    QObject::connect(&settings, &SoundboardAudioSettings::changed, [&changes] { ++changes; });
    settings.load();
    // The second load finds the same values and must not signal again, which keeps the count at 1.
    settings.load();
    EXPECT_EQ(settings.volume(), 1.0);
    EXPECT_FALSE(settings.muted()) << "only \"true\" mutes";
    EXPECT_EQ(changes, 1);

    settings.setVolume(0.8);
    // Volumes are stored with three decimals. 0.8004 would be written as 0.800 again, so it
    // neither signals nor writes, while 0.801 below does count as a change.
    settings.setVolume(0.8004);
    EXPECT_EQ(changes, 2);
    // A fresh QSettings reads what was stored, not what the settings object remembers.
    EXPECT_EQ(QSettings(path(), QSettings::IniFormat).value(SoundboardAudioSettings::volumeKey).toString(), "0.800");
    settings.setVolume(0.801);
    settings.setMuted(true);
    QSettings reread(path(), QSettings::IniFormat);
    EXPECT_EQ(reread.value(SoundboardAudioSettings::volumeKey).toString(), "0.801");
    EXPECT_EQ(reread.value(SoundboardAudioSettings::mutedKey).toString(), "true");
}

class SoundboardAudioServiceTest : public ::testing::Test
{
protected:
    SoundboardAudioServiceTest()
    {
        cache = std::make_shared<FileCacheService>(folder.path() + QStringLiteral("/soundboard_cache"), 1024 * 1024);
        // Answers at once with a fixed account. The cache asks for it because its folders are kept
        // per account.
        cache->setAccountSource([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("u1"); });
        // Small limits that the tests can reach: 2 s without data, in virtual time, and bodies of
        // 64 KiB.
        options.idleTimeoutMs = 2000;
        options.maxDownloadBytes = 64 * 1024;
    }

    // Built on first use, so a test has to change the options before its first call here. Later
    // changes to the fixture's options do not rebuild the service.
    SoundboardAudioService &service()
    {
        if (!_service)
            _service = std::make_unique<SoundboardAudioService>(
                scriptedSoundboardPlayers(script), cache, ApiLogger(LogLevel::error), options);
        return *_service;
    }

    // The checksum follows from the id, "a" giving "a-sum", so two sounds with one id share a
    // cached file and different ids get their own.
    SoundboardSound sound(const QString &id, const QString &path = QStringLiteral("/s.wav"))
    {
        SoundboardSound s;
        s.id = id;
        s.type = SoundboardSoundType::custom;
        s.checksum = id + QStringLiteral("-sum");
        s.audioUrl = http.url(path).toString();
        return s;
    }

    // Runs the play until it ends; its failure, if any.
    std::optional<QString> play(const SoundboardSound &s, bool muted = false)
    {
        // Waits only for the play task to end. The player it started may live on, since the
        // virtual clock does not move by itself.
        auto probe = startTask(service().play(s, muted, 0.8));
        EXPECT_TRUE(waitUntil([&] { return probe.done(); }));
        return probe.succeeded() ? std::nullopt : std::optional<QString>(probe.errorMessage());
    }

    // Declared first so that the virtual clock is in place before the server, cache and service
    // are built, and is removed after them.
    ScopedVirtualClock time;
    QTemporaryDir folder;
    FakeHttpServer http;
    std::shared_ptr<FileCacheService> cache;
    std::shared_ptr<SoundboardPlayerScript> script = std::make_shared<SoundboardPlayerScript>();
    SoundboardAudioService::Options options;
    // Declared last, so it is destroyed before the cache, script and server it works with.
    std::unique_ptr<SoundboardAudioService> _service;
};

TEST_F(SoundboardAudioServiceTest, CacheNamesStayInsideTheFolderAndApart)
{
    QSet<QString> names;
    const QString root = folder.path() + QStringLiteral("/soundboard_cache/");
    for (const QString key : { "", ".", "..", "a/b", "ab", "a_b" }) {
        // The route is replaced for every key, and the body carries the key, so each round has its
        // own content under the same address.
        http.route(QStringLiteral("/k"), FakeHttpServer::Response::bytes("RIFF" + key.toUtf8()));
        SoundboardSound s = sound(QStringLiteral("x"), QStringLiteral("/k"));
        // Checksum and id are both the key and the asset key is dropped, which leaves the file
        // name nothing else to tell the sounds apart by.
        s.checksum = key;
        s.audioAssetKey.reset();
        s.id = key;
        ASSERT_EQ(play(s), std::nullopt) << key.toStdString();
        // The script logs "open" and the path, separated by a space; the second field is the path
        // of the latest play.
        const QString path = script->calls.filter(QStringLiteral("open ")).last().section(' ', 1, 1);
        const QFileInfo info(path);
        EXPECT_TRUE(info.isFile()) << key.toStdString();
        EXPECT_TRUE(info.absoluteFilePath().startsWith(root)) << path.toStdString();
        EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
        names.insert(path);
    }
    // Six keys must give six files. Simply replacing or dropping the slash would make "a/b"
    // collide with "a_b" or "ab".
    EXPECT_EQ(names.size(), 6);
}

TEST_F(SoundboardAudioServiceTest, AddressesResolveOnlyToSafeSources)
{
    // Has to be set before service() is first called. The doubled slash here and the leading one
    // of "/a.wav" must join into a single slash.
    options.bundledBase = QStringLiteral("https://cdn.example/sounds//");
    struct Case
    {
        SoundboardSoundType type;
        const char *url;
        const char *asset;
        const char *resolved; // "" for none
    };
    // A custom sound does not fall back to its asset key, and an asset key that is a full address
    // ignores the base. Blanks around an address are trimmed. Plain http resolves only for the
    // loopback address, and a file address gives nothing.
    const Case cases[] = {
        { SoundboardSoundType::custom, "", "a.wav", "" },
        { SoundboardSoundType::bundled, "", "/a.wav", "https://cdn.example/sounds/a.wav" },
        { SoundboardSoundType::bundled, "", "https://other.example/b.wav", "https://other.example/b.wav" },
        { SoundboardSoundType::bundled, " https://x.example/c.wav ", "", "https://x.example/c.wav" },
        { SoundboardSoundType::bundled, "http://x.example/c.wav", "", "" },
        { SoundboardSoundType::bundled, "http://127.0.0.2:9/c.wav", "", "http://127.0.0.2:9/c.wav" },
        { SoundboardSoundType::bundled, "file:///etc/passwd", "", "" },
    };
    for (const Case &c : cases) {
        SoundboardSound s;
        s.type = c.type;
        s.audioUrl = QString::fromUtf8(c.url);
        s.audioAssetKey = QString::fromUtf8(c.asset);
        const std::optional<QUrl> url = service().resolveUrl(s);
        EXPECT_EQ(url ? url->toString() : QString(), c.resolved) << c.url << c.asset;
    }
    options.bundledBase.clear();
    // The first service was already built with a base, so the case without one needs a service of
    // its own.
    SoundboardAudioService noBase(scriptedSoundboardPlayers(script), cache, ApiLogger(LogLevel::error), options);
    SoundboardSound relative;
    relative.audioAssetKey = QStringLiteral("a.wav");
    EXPECT_FALSE(noBase.canResolve(relative));
}

TEST_F(SoundboardAudioServiceTest, TwoPlaysShareOneDownloadAndThePlayerIsReleasedAfterTheSound)
{
    // The reply is held back for 100 ms of virtual time, which keeps the download open while the
    // second play joins it.
    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFFdata").after(100));
    auto first = startTask(service().play(sound("a"), false, 0.8));
    auto second = startTask(service().play(sound("a"), false, 0.8));
    // The request must have arrived before the clock moves, so that the delay being passed is that
    // of a pending reply.
    ASSERT_TRUE(waitUntil([&] { return http.requests().size() == 1; }));
    time.clock.advance(100);
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.succeeded() && second.succeeded());
    EXPECT_EQ(http.requestCount(QStringLiteral("/s.wav")), 1);
    // Only the download is shared. Each play has its own player, so the same sound can overlap
    // itself.
    EXPECT_EQ(service().livePlayers(), 2);
    EXPECT_TRUE(script->calls.contains(QStringLiteral("volume 80.0")));
    // Both players open the one downloaded file, not an emptied path.
    const QStringList opened = script->calls.filter(QStringLiteral("open "));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], opened[1]);
    EXPECT_TRUE(QFileInfo::exists(opened[0].section(' ', 1, 1))) << opened[0].toStdString();

    // A sound of no length keeps its player 1.6 s.
    time.clock.advance(1599);
    EXPECT_EQ(service().livePlayers(), 2);
    // 1599 + 1 makes 1600 ms: the player goes exactly at the limit, not after it.
    time.clock.advance(1);
    EXPECT_EQ(service().livePlayers(), 0);
    // The service's own count could drop while a player object stays, so the script's count of
    // living objects is checked as well.
    EXPECT_EQ(script->alive, 0);
    ASSERT_EQ(play(sound("a")), std::nullopt);
    EXPECT_EQ(http.requestCount(QStringLiteral("/s.wav")), 1) << "played from the cache";
}

// The session may be torn down while a play waits for the signed-in account
// that names the cache folder: the answer that comes later fetches nothing
// through the gone service, and the play fails.
TEST_F(SoundboardAudioServiceTest, APlayOutlivedByTheServiceFetchesNothing)
{
    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFFdata"));
    // An account answer that the test completes by hand, which holds the play at its wait.
    const auto account = Deferred<std::optional<QString>>::create();
    cache->setAccountSource([account]() -> QCoro::Task<std::optional<QString>> { co_return co_await account->wait(); });
    auto orphaned = startTask(service().play(sound("a"), false, 0.8));
    // Lets the play run as far as it can before the service goes.
    QCoreApplication::processEvents();
    // Order matters: the service is destroyed while the play is suspended, and only then does the
    // account arrive and resume it.
    _service.reset();
    account->complete(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return orphaned.done(); }));
    EXPECT_FALSE(orphaned.succeeded());
    EXPECT_EQ(http.requests().size(), 0);
    // No player was even made, so the play stopped before playback as well as before the download.
    EXPECT_EQ(script->created, 0);
}

TEST_F(SoundboardAudioServiceTest, AStalledDownloadTimesOutAndTheNextPlayFetchesAgain)
{
    // Sends 10 of the 1000 bytes and then goes silent, so part of a file has arrived when the
    // time-out strikes.
    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes(QByteArray(1000, 'x')).stallingAfter(10));
    auto stalled = startTask(service().play(sound("a"), false, 0.8));
    // The clock may move only once the server has stalled; the idle time then passes with no data
    // coming in.
    ASSERT_TRUE(waitUntil([&] { return http.stalledCount() == 1; }));
    time.clock.advance(options.idleTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return stalled.done(); }));
    EXPECT_FALSE(stalled.succeeded());
    EXPECT_EQ(script->created, 0);

    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFFdata"));
    EXPECT_EQ(play(sound("a")), std::nullopt);
    // One request from the stalled play and one from this play: the failed download is neither
    // reused nor remembered as a failure.
    EXPECT_EQ(http.requestCount(QStringLiteral("/s.wav")), 2);
    // Searches subfolders too, as the files lie in a folder per account.
    QDirIterator files(folder.path() + "/soundboard_cache", QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    for (; files.hasNext(); files.next())
        ++count;
    EXPECT_EQ(count, 1) << "no partial file is left";
}

TEST_F(SoundboardAudioServiceTest, RefusedOversizedAndMutedPlaysLeaveNothingBehind)
{
    http.route(QStringLiteral("/missing.wav"), FakeHttpServer::Response::empty(404));
    // 70 KiB is 71680 bytes, above the fixture's limit of 65536.
    http.route(QStringLiteral("/big.wav"), FakeHttpServer::Response::bytes(QByteArray(70 * 1024, 'x')));
    auto refused = startTask(service().play(sound("a", "/missing.wav"), false, 0.8));
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    EXPECT_EQ(refused.errorMessage(), SoundboardAudioException::downloadFailed);
    // The probe gives only the message, so the exception is thrown again to read its HTTP status.
    try {
        refused.rethrowIfFailed();
    } catch (const SoundboardAudioException &e) {
        EXPECT_EQ(e.httpStatus(), 404);
        EXPECT_EQ(e.toString(), QStringLiteral("SoundboardAudioException: Не удалось загрузить звук"));
    }
    EXPECT_TRUE(play(sound("b", "/big.wav")).has_value());
    // A muted play counts as a success although nothing sounds. The address has no route, so the
    // next check depends on the request count alone.
    EXPECT_EQ(play(sound("c", "/none.wav"), true), std::nullopt);
    EXPECT_EQ(http.requestCount(QStringLiteral("/none.wav")), 0) << "muted: nothing fetched";
    EXPECT_EQ(script->created, 0);
    EXPECT_EQ(cache->fileCount(), 0);
}

TEST_F(SoundboardAudioServiceTest, TheCallsOutputIsFollowedOrTheOutputIsUnconfirmed)
{
    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFFdata"));
    const QList<SoundboardOutputDevice> outputs { { "alsa_output.usb", "USB Headset" } };

    // The selection is not among the call's outputs: the default output.
    service().updatePreferredOutput(outputs, QStringLiteral("gone"));
    ASSERT_EQ(play(sound("a")), std::nullopt);
    // A selection unknown to the call ends the search before the player is even asked for its
    // devices.
    EXPECT_FALSE(script->calls.contains(QStringLiteral("devices")));

    // The player lists only "auto": nothing to choose, still the default.
    service().updatePreferredOutput(outputs, QStringLiteral("alsa_output.usb"));
    ASSERT_EQ(play(sound("a")), std::nullopt);
    EXPECT_FALSE(service().outputUnconfirmed());

    // Other outputs, none of them the call's: refused.
    script->devices << SoundboardPlayerDevice { "alsa_output.pci", "Built-in Audio" };
    service().updatePreferredOutput(outputs, QStringLiteral("alsa_output.usb"));
    // The play fails instead of using the default, since sound could otherwise come out of a
    // device other than the call's.
    EXPECT_EQ(play(sound("a")), SoundboardAudioException::unconfirmedOutput);
    EXPECT_TRUE(service().outputUnconfirmed());

    // Its description holds the call's label: routed there, searched once.
    script->devices << SoundboardPlayerDevice { "sink-7", "usb headset analog stereo" };
    service().updatePreferredOutput(outputs, QStringLiteral("alsa_output.usb"));
    // Drops the earlier calls, so the counts below belong to the next two plays alone.
    script->calls.clear();
    ASSERT_EQ(play(sound("a")), std::nullopt);
    ASSERT_EQ(play(sound("a")), std::nullopt);
    // The device found for the first play serves the second, but each play has a new player, and
    // each must be told to use "sink-7".
    EXPECT_EQ(script->calls.count(QStringLiteral("devices")), 1);
    EXPECT_EQ(script->calls.count(QStringLiteral("device sink-7")), 2);
}

TEST_F(SoundboardAudioServiceTest, LivePlayersAndPrefetchesAreBounded)
{
    // Both limits have to be set before the first service() call, which hands the options over.
    options.maxLivePlayers = 3;
    options.maxPrefetches = 2;
    http.route(QStringLiteral("/s.wav"), FakeHttpServer::Response::bytes("RIFFdata"));
    // The virtual clock stands still, so no player reaches its end. Of five started, the limit
    // alone brings the number down to three.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(play(sound("a")), std::nullopt);
    EXPECT_EQ(service().livePlayers(), 3);
    EXPECT_EQ(script->alive, 3) << "the oldest stopped first";

    // Each body stalls after its first byte, so a prefetch keeps its place until the test releases
    // it.
    for (const char *path : { "/p1", "/p2", "/p3", "/p4" })
        http.route(QString::fromLatin1(path), FakeHttpServer::Response::bytes("RIFF").stallingAfter(1));
    std::vector<TaskProbe<void>> prefetches;
    for (const char *id : { "p1", "p2", "p3", "p4" })
        prefetches.push_back(startTask(service().prefetch(sound(id, QStringLiteral("/") + id))));
    ASSERT_TRUE(waitUntil([&] { return http.stalledCount() == 2; }));
    // One request is from the plays above and two are from prefetches; the other two prefetches
    // are still waiting for a place.
    EXPECT_EQ(http.requests().size(), 3) << "two at a time";
    http.releaseStalled();
    ASSERT_TRUE(waitUntil([&] {
        // Released again on every turn, because the third and fourth downloads start only when
        // earlier ones finish, and then stall themselves.
        http.releaseStalled();
        return std::all_of(prefetches.begin(), prefetches.end(), [](auto &p) { return p.done(); });
    }));
    // The played sound and the four prefetched ones: waiting prefetches are delayed, not dropped.
    EXPECT_EQ(cache->fileCount(), 5);
}

} // namespace
