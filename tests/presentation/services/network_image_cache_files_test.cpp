// Images as local files and download progress, through the loopback HTTP server.
#include "presentation/services/network_image_cache.h"

#include "fake_http_server.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray imageCacheFilesPng(int width, int height)
{
    // Noise, so that the file stays large enough to arrive in pieces.
    QRandomGenerator random(7);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class NetworkImageCacheFilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    NetworkImageCache::Options options(qint64 maxFileBytes = NetworkImageCache::kMaxFileBytes)
    {
        NetworkImageCache::Options o;
        o.filesDir = root.filePath(QStringLiteral("files"));
        o.maxFileBytes = maxFileBytes;
        return o;
    }

    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    FakeHttpServer http;
};

// Views waiting on a picture hear the bytes received and the announced total.
TEST_F(NetworkImageCacheFilesTest, RequestsReportProgressWhileLoading)
{
    NetworkImageCache cache(Clock::instance(), options());
    const QByteArray png = imageCacheFilesPng(300, 300);
    http.route("/big.png", FakeHttpServer::Response::bytes(png));
    QList<std::pair<qint64, std::optional<qint64>>> seen;
    QImage got;
    QObject context;
    ASSERT_TRUE(cache.request(
        http.url("/big.png"), QSize(50, 50), &context, [&](const QImage &image) { got = image; },
        [&](qint64 received, std::optional<qint64> total) {
            seen.append({ received, total });
        }));
    ASSERT_TRUE(waitUntil([&] { return !got.isNull(); }));
    // The network layer chokes its reports in time, so only the last one is sure.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().first, png.size());
    EXPECT_EQ(seen.last().second, std::optional<qint64>(png.size()));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(got.size(), QSize(50, 50));

    // From memory there is nothing to report.
    seen.clear();
    got = QImage();
    ASSERT_TRUE(cache.request(
        http.url("/big.png"), QSize(50, 50), &context, [&](const QImage &image) { got = image; },
        [&](qint64 received, std::optional<qint64> total) {
            seen.append({ received, total });
        }));
    ASSERT_TRUE(waitUntil([&] { return !got.isNull(); }));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(cache.fetchCount(), 1);
}

// Callers asking at once share one download and one file; later callers get
// the file without another download.
TEST_F(NetworkImageCacheFilesTest, ConcurrentCallersShareOneFetchAndOneFile)
{
    NetworkImageCache cache(Clock::instance(), options());
    // Larger than a picture for a view may be.
    QByteArray body(NetworkImageCache::kMaxResponseBytes + 1000, 'g');
    body.replace(0, 6, "GIF89a");
    http.route("/clip.gif", FakeHttpServer::Response::bytes(body).stallingAfter(1000));
    QList<qint64> progress;
    auto first
        = startTask(cache.localFile(http.url("/clip.gif"), [&](qint64 r, std::optional<qint64>) { progress << r; }));
    auto second = startTask(cache.localFile(http.url("/clip.gif")));
    auto third = startTask(cache.localFile(http.url("/clip.gif")));
    ASSERT_TRUE(waitUntil([&] { return http.stalledCount() == 1; }));
    http.releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done() && third.done(); }, 20000));

    ASSERT_TRUE(first.value()->has_value());
    const QString path = **first.value();
    EXPECT_EQ(*second.value(), path);
    EXPECT_EQ(*third.value(), path);
    EXPECT_TRUE(path.startsWith(root.filePath(QStringLiteral("files")) + QLatin1Char('/')));
    EXPECT_FALSE(path.contains(QStringLiteral("clip")));
    EXPECT_EQ(readFile(path), body);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(http.requestCount("/clip.gif"), 1);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), body.size());

    auto later = startTask(cache.localFile(http.url("/clip.gif")));
    ASSERT_TRUE(waitUntil([&] { return later.done(); }));
    EXPECT_EQ(*later.value(), path);
    EXPECT_EQ(cache.fetchCount(), 1);
}

// Past their total size the least recently used files go, never the one
// just written; a file handed out again counts as used.
TEST_F(NetworkImageCacheFilesTest, LocalFilesKeepToTheirTotalSizeDroppingTheLeastRecentlyUsed)
{
    ScopedVirtualClock time;
    NetworkImageCache::Options o = options();
    o.maxFilesTotalBytes = 2500;
    NetworkImageCache cache(Clock::instance(), o);
    auto fetch = [&](const char *path) {
        http.route(path, FakeHttpServer::Response::bytes(QByteArray(1000, 'p')));
        auto task = startTask(cache.localFile(http.url(path)));
        EXPECT_TRUE(waitUntil([&] { return task.done(); }));
        time.clock.advance(1000);
        return task.value()->value_or(QString());
    };
    const QString a = fetch("/a.gif");
    const QString b = fetch("/b.gif");
    EXPECT_EQ(fetch("/a.gif"), a) << "a hit, which makes it the most recent";
    const QString c = fetch("/c.gif");
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(c));
    EXPECT_EQ(http.requestCount("/a.gif"), 1);

    // A single file over the whole budget is still kept, alone.
    http.route("/big.gif", FakeHttpServer::Response::bytes(QByteArray(3000, 'q')));
    auto big = startTask(cache.localFile(http.url("/big.gif")));
    ASSERT_TRUE(waitUntil([&] { return big.done(); }));
    ASSERT_TRUE(big.value()->has_value());
    EXPECT_TRUE(QFileInfo::exists(**big.value()));
    EXPECT_EQ(QDir(o.filesDir).entryList(QDir::Files).size(), 1);
}

// Addresses the cache does not load, failed downloads and files over the
// limit give no file, and leave none behind.
TEST_F(NetworkImageCacheFilesTest, NoFileForRefusedAddressesFailuresAndOversizedBodies)
{
    http.route("/missing.png", FakeHttpServer::Response::bytes("nope", 404));
    http.route("/huge.png", FakeHttpServer::Response::bytes(QByteArray(5000, 'x')));
    http.route("/small.png", FakeHttpServer::Response::bytes(QByteArray(500, 'x')));
    struct Case
    {
        const char *label;
        QUrl url;
        bool fetched;
        bool expectFile;
    };
    const std::vector<Case> cases {
        { "plain http elsewhere", QUrl("http://example.com/a.gif"), false, false },
        { "file address", QUrl("file:///etc/passwd"), false, false },
        { "ftp", QUrl("ftp://127.0.0.1/a.gif"), false, false },
        { "not found", http.url("/missing.png"), true, false },
        { "over the limit", http.url("/huge.png"), true, false },
        { "under the limit", http.url("/small.png"), true, true },
    };
    NetworkImageCache cache(Clock::instance(), options(1000));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const int before = cache.fetchCount();
        auto probe = startTask(cache.localFile(c.url));
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }));
        ASSERT_TRUE(probe.succeeded());
        EXPECT_EQ(probe.value()->has_value(), c.expectFile);
        EXPECT_EQ(cache.fetchCount(), before + (c.fetched ? 1 : 0));
        EXPECT_EQ(QDir(root.filePath(QStringLiteral("files"))).entryList(QDir::Files).size(), c.expectFile ? 1 : 0);
    }
}

} // namespace
