// QtMultimedia really plays what the tests' media files hold, fetched from the
// fake server's HTTP side: it opens them and reports their length.
#include "media/player/qt_media_player.h"

#include "fake_http_server.h"
#include "fake_server.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "wait.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QVideoSink>

#include <gtest/gtest.h>

namespace {

const QString kQtPlayerMediaDir = QStringLiteral(QUORVELIN_TEST_MEDIA_DIR);

class QtMediaPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QMediaPlayer().isAvailable())
            GTEST_SKIP() << "No multimedia backend on this machine: QMediaPlayer is not available";
    }

    // Serves a file of the test media as a stored file's download.
    QUrl serve(const QString &name, const QByteArray &contentType)
    {
        const QString path = kQtPlayerMediaDir + QLatin1Char('/') + name;
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        const QString route = FakeServer::downloadPath(name);
        server.fileHost().route(route, FakeHttpServer::Response::file(path).withHeader("Content-Type", contentType));
        return server.fileHost().url(route + QStringLiteral("?sig=s1"));
    }

    // Opens `url` and waits for the length; the outcome's text, or "ok".
    QString openAndMeasure(QtMediaPlayer &player, const QUrl &url, qint64 *durationMs)
    {
        auto probe = startTask(player.open(url));
        if (!waitUntil([&] { return probe.done(); }, 20000))
            return QStringLiteral("open did not finish");
        if (probe.failed())
            return probe.errorMessage();
        if (!waitUntil([&] { return player.durationMs() > 0; }, 20000))
            return QStringLiteral("no duration");
        *durationMs = player.durationMs();
        return QStringLiteral("ok");
    }

    FakeServer server;
};

TEST_F(QtMediaPlayerTest, AVideoFromTheFileHostOpensWithItsLengthAndFrames)
{
    QtMediaPlayer player(MediaKind::video);
    ASSERT_NE(player.videoSink(), nullptr);
    int frames = 0;
    QObject::connect(player.videoSink(), &QVideoSink::videoFrameChanged, &player, [&] { ++frames; });
    qint64 durationMs = 0;

    ASSERT_EQ(openAndMeasure(player, serve(QStringLiteral("clip.webm"), "video/webm"), &durationMs), "ok");

    // Two seconds of picture, give or take what the encoder rounds.
    EXPECT_NEAR(double(durationMs), 2000.0, 300.0);
    EXPECT_TRUE(waitUntil([&] { return frames > 0; }, 20000));
    EXPECT_GE(server.fileHost().requestCount(FakeServer::downloadPath(QStringLiteral("clip.webm"))), 1);
}

// Ogg states its length at its end, which a player reaches by asking for a
// range; the fake HTTP side serves whole bodies only, so this file is read
// from disk.
TEST_F(QtMediaPlayerTest, AnAudioFileOpensWithItsLength)
{
    QtMediaPlayer player(MediaKind::audio);
    EXPECT_EQ(player.videoSink(), nullptr);
    qint64 durationMs = 0;

    ASSERT_EQ(openAndMeasure(player, QUrl::fromLocalFile(kQtPlayerMediaDir + QStringLiteral("/tone.ogg")), &durationMs),
        "ok");

    EXPECT_NEAR(double(durationMs), 2000.0, 300.0);
}

TEST_F(QtMediaPlayerTest, SomethingThatIsNotMediaFailsToOpen)
{
    QtMediaPlayer player(MediaKind::video);
    const QString route = FakeServer::downloadPath(QStringLiteral("notes.webm"));
    server.fileHost().route(route, FakeHttpServer::Response::bytes(QByteArray(4096, 'x')));
    QStringList errors;
    QObject::connect(&player, &MediaPlayer::errorOccurred, &player, [&](const QString &e) { errors.append(e); });

    auto probe = startTask(player.open(server.fileHost().url(route)));
    ASSERT_TRUE(waitUntil([&] { return probe.done(); }, 20000));

    // The backend may first call it loaded; the error follows on the stream.
    ASSERT_TRUE(probe.failed() || waitUntil([&] { return !errors.isEmpty(); }, 20000));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_FALSE(errors.first().isEmpty());
    if (probe.failed()) {
        EXPECT_EQ(probe.errorMessage(), QStringLiteral("Exception: ") + errors.first());
    }
}

} // namespace
