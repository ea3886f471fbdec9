// Saving images into a temporary folder standing in for Downloads, with the
// real reveal service talking to a fake file manager on a private bus.
#include "presentation/utils/image_save_helper.h"

#include "core/services/file_reveal_service.h"
#include "fake_file_manager.h"
#include "fake_http_server.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the naming tables. In the catalogue test the name field holds the item's title.
struct NameCase
{
    QString name;
    QString mimeType;
    QString expected;
};

TEST(ImageSaveFileNameTest, KnownExtensionsStayOthersGetOneFromTheType)
{
    // A known extension is matched without regard to case and kept as written, even if the type
    // disagrees: photo.JPG stays although the type is PNG. Otherwise one is appended, so pic.heic
    // becomes pic.heic.png. The type is cut at the semicolon, trimmed and lower-cased first, and
    // an unlisted or empty type falls back to png.
    const std::vector<NameCase> cases {
        { QStringLiteral("photo"), QStringLiteral("image/jpeg"), QStringLiteral("photo.jpg") },
        { QStringLiteral("photo"), QStringLiteral("image/jpg"), QStringLiteral("photo.jpg") },
        { QStringLiteral("photo.JPG"), QStringLiteral("image/png"), QStringLiteral("photo.JPG") },
        { QStringLiteral("scan.Jpeg"), QStringLiteral("image/png"), QStringLiteral("scan.Jpeg") },
        { QStringLiteral("logo.svg"), QString(), QStringLiteral("logo.svg") },
        { QStringLiteral("old.bmp"), QString(), QStringLiteral("old.bmp") },
        { QStringLiteral("pic.heic"), QStringLiteral("image/png"), QStringLiteral("pic.heic.png") },
        { QStringLiteral("anim"), QStringLiteral("image/jpeg; q=1"), QStringLiteral("anim.jpg") },
        { QStringLiteral("anim"), QStringLiteral("  Image/GIF ;charset=x"), QStringLiteral("anim.gif") },
        { QStringLiteral("sticker"), QStringLiteral("image/webp"), QStringLiteral("sticker.webp") },
        { QStringLiteral("raw"), QStringLiteral("image/tiff"), QStringLiteral("raw.png") },
        { QStringLiteral("raw"), QString(), QStringLiteral("raw.png") },
        // The dot must come after the first character.
        { QStringLiteral(".png"), QStringLiteral("image/gif"), QStringLiteral(".png.gif") },
        { QStringLiteral("name."), QStringLiteral("image/png"), QStringLiteral("name..png") },
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE((c.name + QStringLiteral(" | ") + c.mimeType).toStdString());
        EXPECT_EQ(imageSaveFileName(c.name, c.mimeType), c.expected);
    }
}

TEST(ImageSaveFileNameTest, CatalogueItemsAreNamedByTheirTitle)
{
    // An empty title becomes "meme"; after that the extension rules are the same, so cat.GIF keeps
    // its own ending.
    const std::vector<NameCase> cases {
        { QString(), QStringLiteral("image/gif"), QStringLiteral("meme.gif") },
        { QString(), QStringLiteral("image/webp"), QStringLiteral("meme.webp") },
        { QStringLiteral("dancing cat"), QStringLiteral("image/gif"), QStringLiteral("dancing cat.gif") },
        { QStringLiteral("cat.GIF"), QStringLiteral("image/gif"), QStringLiteral("cat.GIF") },
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE((c.name + QStringLiteral(" | ") + c.mimeType).toStdString());
        EXPECT_EQ(memeFileName(c.name, c.mimeType), c.expected);
    }
}

// The private bus is declared before the file manager and the reveal service because both connect
// to it in their initialisers. The window comes last and is therefore destroyed first, while the
// clock and services still exist.
class SaveImageToDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
        // bus, folder or file manager.
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(fileManager.registered);
        folders.downloads = root.filePath(QStringLiteral("Downloads"));
        folders.documents = root.filePath(QStringLiteral("Documents"));
        QDir().mkpath(folders.downloads);
        QDir().mkpath(folders.documents);
        source = root.filePath(QStringLiteral("cached.bin"));
        // The file is closed and flushed when this local goes out of scope, so the bytes are on
        // disk before a test reads them.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("image bytes");
        window.resize(800, 600);
        window.show();
    }

    void TearDown() override { SnackBarHost::of(&window)->dismiss(); }

    // Asks the host each time, since the current notice changes or disappears between steps; null
    // means that none is shown.
    SnackBar *notice() { return SnackBarHost::of(&window)->current(); }

    ScopedVirtualClock time;
    PrivateDBus bus;
    // The reveal service gets an opener that always returns false, so a file can only be shown
    // through this fake on the bus.
    FakeFileManager fileManager { bus.connect() };
    std::shared_ptr<FileRevealService> reveal
        = std::make_shared<FileRevealService>(bus.connect(), [](const QUrl &) { return false; });
    QTemporaryDir root;
    SaveFolders folders;
    QString source;
    QWidget window;
};

TEST_F(SaveImageToDeviceTest, TheSavedFileIsRecordedAndShownOnlyThroughTheFileManager)
{
    // Occupies the plain name, so the save has to pick a free one and leave this file alone.
    QFile::copy(source, folders.downloads + QStringLiteral("/photo.jpg"));

    const auto saved = saveImageToDevice(&window, reveal, QStringLiteral("../photo"), source,
        QStringLiteral("image/jpeg"), QStringLiteral("file-1"), folders);

    // The directory part of "../photo" is dropped, the type adds .jpg, and as photo.jpg is taken
    // the result is photo_(1).jpg inside Downloads.
    const QString expected = folders.downloads + QStringLiteral("/photo_(1).jpg");
    ASSERT_EQ(saved, expected);
    QFile written(expected);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("image bytes"));
    EXPECT_EQ(reveal->getDownloadedPath(QStringLiteral("file-1")), expected);

    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->text(), QStringLiteral("Сохранено: ") + expected);
    ASSERT_NE(notice()->actionButton(), nullptr);
    EXPECT_EQ(notice()->actionButton()->text(), QStringLiteral("Показать"));
    // It stays until the user acts on it.
    SnackBar *shown = notice();
    // Ten times the life of a timed notice, and the pointer must still be the same: the notice was
    // neither closed nor replaced.
    time.clock.advance(10 * SnackBarHost::kDurationMs);
    EXPECT_EQ(notice(), shown);

    QTest::mouseClick(notice()->actionButton(), Qt::LeftButton);
    // The request travels over D-Bus and arrives some time after the click, so the test waits for
    // it instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shownItems.empty(); }));
    ASSERT_EQ(fileManager.shownItems.front().size(), 1);
    // The file manager receives URIs, so the item is turned back into a local path before the
    // comparison.
    EXPECT_EQ(QUrl(fileManager.shownItems.front().front()).toLocalFile(), expected);
}

TEST_F(SaveImageToDeviceTest, WithoutDownloadsTheImageGoesToDocuments)
{
    QDir(folders.downloads).removeRecursively();

    const auto saved
        = saveImageToDevice(&window, reveal, QString(), source, QStringLiteral("image/png"), std::nullopt, folders);

    // The empty name becomes "file" and the type adds .png. No file id is passed, so there is
    // nothing to record the download under.
    EXPECT_EQ(saved, folders.documents + QStringLiteral("/file.png"));
    EXPECT_FALSE(reveal->isDownloaded(QStringLiteral("file-1")));
}

TEST_F(SaveImageToDeviceTest, AFailedSaveTellsTheUserAndRecordsNothing)
{
    struct FailCase
    {
        const char *label;
        bool sourceExists;
        bool foldersExist;
    };
    // Each row breaks one thing only: first the source is missing while the folders exist, then
    // the source exists but there is no folder to write to.
    const std::vector<FailCase> cases {
        { "source gone", false, true },
        { "no folder", true, false },
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.label);
        SaveFolders where = folders;
        if (!c.foldersExist)
            where = SaveFolders { root.filePath(QStringLiteral("none")), QString() };
        const QString from = c.sourceExists ? source : root.filePath(QStringLiteral("gone.bin"));

        const auto saved = saveImageToDevice(
            &window, reveal, QStringLiteral("a.png"), from, QStringLiteral("image/png"), QStringLiteral("f"), where);

        EXPECT_EQ(saved, std::nullopt);
        EXPECT_FALSE(reveal->isDownloaded(QStringLiteral("f")));
        EXPECT_TRUE(QDir(folders.downloads).isEmpty());
        ASSERT_NE(notice(), nullptr);
        EXPECT_EQ(notice()->text(), QStringLiteral("Не удалось сохранить файл"));
        EXPECT_EQ(notice()->kind(), SnackBarKind::error);
        EXPECT_FALSE(notice()->isPersistent());
        // An error notice is timed, so it is gone after one kDurationMs. This also leaves the host
        // empty for the next case.
        time.clock.advance(SnackBarHost::kDurationMs);
        EXPECT_EQ(notice(), nullptr);
    }
}

// An address image is downloaded through the image cache, then saved under
// its image name; a failed download saves nothing and says so.
TEST_F(SaveImageToDeviceTest, NetworkImagesAreDownloadedThenSaved)
{
    // The server and the cache are declared before the tasks that use them, because each task
    // holds a pointer to the cache until it is done.
    FakeHttpServer http;
    http.route("/cat", FakeHttpServer::Response::bytes("GIF89a cat"));
    http.route("/gone", FakeHttpServer::Response::bytes("no", 404));
    NetworkImageCache::Options options;
    options.filesDir = root.filePath(QStringLiteral("image_files"));
    NetworkImageCache images(Clock::instance(), options);
    struct NetCase
    {
        const char *label;
        QString path;
        QString title;
        std::optional<QString> savedAs;
    };
    // Order matters: the first two rows share one address so that the second can come from the
    // cache. The title "../up/dance" also shows that a path in a title cannot lead out of
    // Downloads.
    const std::vector<NetCase> cases {
        { "untitled GIF", QStringLiteral("/cat"), QString(), QStringLiteral("meme.gif") },
        { "titled with a path", QStringLiteral("/cat"), QStringLiteral("../up/dance"), QStringLiteral("dance.gif") },
        { "download fails", QStringLiteral("/gone"), QStringLiteral("x"), std::nullopt },
    };
    for (const NetCase &c : cases) {
        SCOPED_TRACE(c.label);
        auto saving = startTask(saveNetworkImageToDevice(&window, reveal, memeFileName(c.title, "image/gif"),
            QStringLiteral("image/gif"), http.url(c.path), &images, folders));
        // Needed by the failing row only: by then the folder holds meme.gif and dance.gif, and the
        // count must stay at 2.
        const qsizetype before = QDir(folders.downloads).entryList(QDir::Files).size();
        ASSERT_TRUE(waitUntil([&] { return saving.done(); }));
        ASSERT_TRUE(saving.succeeded());
        ASSERT_NE(notice(), nullptr);
        if (!c.savedAs) {
            // The task still succeeds when the download fails; the failure is the empty optional
            // inside its value.
            EXPECT_EQ(*saving.value(), std::nullopt);
            EXPECT_EQ(QDir(folders.downloads).entryList(QDir::Files).size(), before);
            EXPECT_EQ(notice()->text(), QStringLiteral("Не удалось сохранить файл"));
            EXPECT_EQ(notice()->kind(), SnackBarKind::error);
            continue;
        }
        const QString expected = folders.downloads + QLatin1Char('/') + *c.savedAs;
        EXPECT_EQ(*saving.value(), expected);
        QFile written(expected);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("GIF89a cat"));
        EXPECT_EQ(notice()->text(), QStringLiteral("Сохранено: ") + expected);
    }
    // Two rows asked for this address but only one request reached the server, so the second image
    // came from the cache.
    EXPECT_EQ(http.requestCount("/cat"), 1);

    // A view closed while the file downloads saves nothing.
    http.route("/slow", FakeHttpServer::Response::bytes("GIF89a slow").stallingAfter(3));
    // The last notice is cleared so that the final check proves that the abandoned save showed
    // none of its own.
    SnackBarHost::of(&window)->dismiss();
    auto *view = new QWidget(&window);
    auto saving = startTask(saveNetworkFileToDevice(
        view, reveal, QStringLiteral("slow.gif"), http.url(QStringLiteral("/slow")), &images, folders));
    // The view may only be deleted once the response is known to be stalled; deleted earlier, it
    // might be gone before the download had begun. The release then lets the download finish with
    // its view already destroyed.
    ASSERT_TRUE(waitUntil([&] { return http.stalledCount() == 1; }));
    delete view;
    http.releaseStalled();
    // The task has to end before the test does, as it still refers to the local cache and server.
    ASSERT_TRUE(waitUntil([&] { return saving.done(); }));
    EXPECT_EQ(*saving.value(), std::nullopt);
    EXPECT_FALSE(QFile::exists(folders.downloads + QStringLiteral("/slow.gif")));
    EXPECT_EQ(notice(), nullptr);
}

} // namespace
