// The shared audio player over a scripted player: which file is active, what
// each start does to the one before it, and the stop when the call screen opens.
#include "core/services/media_playback_service.h"

#include "core/events/call_events.h"
#include "qstring_printer.h"
#include "scripted_media_player.h"
#include "task_probe.h"
#include "wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const QString kFileA = QStringLiteral("file-a");
const QString kFileB = QStringLiteral("file-b");
const QString kLinkA = QStringLiteral("https://files.example/a.ogg?sig=1");
const QString kLinkB = QStringLiteral("https://files.example/b.ogg?sig=2");

// A published id, or "none".
QString playbackIdText(const std::optional<QString> &id)
{
    return id ? *id : QStringLiteral("none");
}

class MediaPlaybackServiceTest : public ::testing::Test
{
protected:
    MediaPlaybackServiceTest()
    {
        QObject::connect(
            &service, &MediaPlaybackService::activeFileIdChanged, &service, [this](const std::optional<QString> &id) {
                // What the player had been told when the id went out.
                published.append(playbackIdText(id));
                callsAtPublish.append(player() ? player()->calls.join(QLatin1Char(',')) : QString());
            });
    }

    ScriptedMediaPlayer *player() const { return players.last(); }

    void run(QCoro::Task<> task)
    {
        auto probe = startTask(std::move(task));
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        probe.rethrowIfFailed();
    }

    EventBus bus;
    ScriptedMediaPlayers players;
    MediaPlaybackService service { &bus, players.factory() };
    QStringList published;
    QStringList callsAtPublish;
};

TEST_F(MediaPlaybackServiceTest, StopBeforeAnyPlaybackPublishesNoneWithoutMakingAPlayer)
{
    run(service.stop());

    EXPECT_EQ(published, QStringList { QStringLiteral("none") });
    EXPECT_EQ(players.count(), 0);
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(service.positionMs(), 0);
    EXPECT_EQ(service.durationMs(), 0);
}

TEST_F(MediaPlaybackServiceTest, ASecondStartDependsOnWhatTheFirstFileIsDoing)
{
    struct Case
    {
        const char *name;
        std::function<void(ScriptedMediaPlayer &)> then; // after A started playing
        QString fileId;
        QString link;
        QStringList calls; // the player's calls after A's open
        QStringList published; // ids published after A's
    };
    const std::vector<Case> cases {
        { "same file still playing", [](ScriptedMediaPlayer &) {}, kFileA, kLinkA, {}, {} },
        { "same file paused", [](ScriptedMediaPlayer &p) { p.pause(); }, kFileA, kLinkA,
            { QStringLiteral("pause"), QStringLiteral("open ") + kLinkA }, { kFileA } },
        { "same file played to its end",
            [](ScriptedMediaPlayer &p) {
                p.setPlaying(false);
                p.emitCompleted(true);
            },
            kFileA, kLinkA, { QStringLiteral("open ") + kLinkA }, { kFileA } },
        { "another file while the first plays", [](ScriptedMediaPlayer &) {}, kFileB, kLinkB,
            { QStringLiteral("stop"), QStringLiteral("open ") + kLinkB }, { kFileB } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EventBus caseBus;
        ScriptedMediaPlayers casePlayers;
        MediaPlaybackService playback(&caseBus, casePlayers.factory());
        QStringList ids;
        QObject::connect(&playback, &MediaPlaybackService::activeFileIdChanged, &playback,
            [&](const std::optional<QString> &id) { ids.append(playbackIdText(id)); });
        ASSERT_TRUE(runTask(playback.playFromUrl(kFileA, kLinkA)));
        ASSERT_EQ(casePlayers.count(), 1);
        ScriptedMediaPlayer &p = *casePlayers.last();
        // A player made lazily is stopped before the first file opens.
        ASSERT_EQ(p.calls, (QStringList { QStringLiteral("stop"), QStringLiteral("open ") + kLinkA }));
        ASSERT_EQ(ids, QStringList { kFileA });
        p.calls.clear();
        ids.clear();
        c.then(p);

        ASSERT_TRUE(runTask(playback.playFromUrl(c.fileId, c.link)));

        EXPECT_EQ(p.calls, c.calls);
        EXPECT_EQ(ids, c.published);
        EXPECT_EQ(playback.activeFileId(), c.fileId);
        EXPECT_TRUE(playback.isPlaying());
        EXPECT_EQ(casePlayers.count(), 1);
    }
}

TEST_F(MediaPlaybackServiceTest, TheNewFileIsPublishedOnlyOnceTheOldOneHasStopped)
{
    run(service.playFromUrl(kFileA, kLinkA));
    run(service.playFromUrl(kFileB, kLinkB));

    ASSERT_EQ(published, (QStringList { kFileA, kFileB }));
    // B went out after the stop and before B was opened.
    EXPECT_TRUE(callsAtPublish.last().endsWith(QStringLiteral("open ") + kLinkA + QStringLiteral(",stop")))
        << callsAtPublish.last().toStdString();
}

TEST_F(MediaPlaybackServiceTest, OpeningTheCallScreenStopsTheAudio)
{
    run(service.playFromUrl(kFileA, kLinkA));
    published.clear();

    bus.publish<OpenCallScreenEvent>(QStringLiteral("room-1"), QStringLiteral("conv-1"));

    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    EXPECT_EQ(published, QStringList { QStringLiteral("none") });
    EXPECT_EQ(player()->calls.last(), QStringLiteral("stop"));
    EXPECT_FALSE(service.activeFileId().has_value());
    EXPECT_FALSE(service.isPlaying());
}

TEST_F(MediaPlaybackServiceTest, AFailedOpeningReachesTheCallerAndStillNamesTheFile)
{
    players.configure = [](ScriptedMediaPlayer &p) {
        p.openOutcome = ScriptedMediaPlayer::OpenOutcome::fails;
        p.openFailure = QStringLiteral("no codec");
    };

    auto probe = startTask(service.playFromUrl(kFileA, kLinkA));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }));

    EXPECT_TRUE(probe.failed());
    EXPECT_EQ(probe.errorMessage(), QStringLiteral("Exception: no codec"));
    EXPECT_EQ(service.activeFileId(), kFileA);
    EXPECT_EQ(published, QStringList { kFileA });
}

TEST_F(MediaPlaybackServiceTest, ThePlayersValuesPassThroughUnchanged)
{
    run(service.playFromUrl(kFileA, kLinkA));
    QStringList seen;
    QObject::connect(&service, &MediaPlaybackService::positionChanged, &service,
        [&](qint64 ms) { seen.append(QStringLiteral("position %1").arg(ms)); });
    QObject::connect(&service, &MediaPlaybackService::durationChanged, &service,
        [&](qint64 ms) { seen.append(QStringLiteral("duration %1").arg(ms)); });
    QObject::connect(&service, &MediaPlaybackService::playingChanged, &service,
        [&](bool playing) { seen.append(QStringLiteral("playing %1").arg(playing)); });
    QObject::connect(&service, &MediaPlaybackService::bufferingChanged, &service,
        [&](bool buffering) { seen.append(QStringLiteral("buffering %1").arg(buffering)); });
    QObject::connect(&service, &MediaPlaybackService::completedChanged, &service,
        [&](bool completed) { seen.append(QStringLiteral("completed %1").arg(completed)); });

    player()->emitDuration(90000);
    player()->emitBuffering(true);
    player()->emitPosition(1500);
    run(service.playOrPause());
    run(service.seek(4000));
    player()->emitCompleted(true);

    EXPECT_EQ(seen,
        (QStringList { QStringLiteral("duration 90000"), QStringLiteral("buffering 1"), QStringLiteral("position 1500"),
            QStringLiteral("playing 0"), QStringLiteral("position 4000"), QStringLiteral("completed 1") }));
    EXPECT_EQ(service.positionMs(), 4000);
    EXPECT_EQ(service.durationMs(), 90000);
    EXPECT_FALSE(service.isPlaying());
}

} // namespace
