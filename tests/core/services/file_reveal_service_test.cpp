#include "core/services/file_reveal_service.h"

#include "fake_file_manager.h"
#include "private_dbus.h"
#include "qstring_printer.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FileRevealServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(folder.isValid());
    }

    QString makeFile(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    FileRevealService service()
    {
        return FileRevealService(bus.connect(), [this](const QUrl &url) {
            openedFolders.push_back(url);
            return folderOpens;
        });
    }

    PrivateDBus bus;
    QTemporaryDir folder;
    std::vector<QUrl> openedFolders;
    bool folderOpens = true;
};

TEST_F(FileRevealServiceTest, TheFileManagerIsAskedToShowTheFileByItsUri)
{
    FakeFileManager fileManager(bus.connect());
    ASSERT_TRUE(fileManager.registered);
    // A name that would mean something to a shell or a URL parser.
    const QString path = makeFile(QStringLiteral("отчёт #1 $(id) 100%.pdf"));
    FileRevealService reveal = service();

    EXPECT_EQ(runTask(reveal.revealInFileManager(path)), true);

    ASSERT_EQ(fileManager.shownItems.size(), 1u);
    ASSERT_EQ(fileManager.shownItems.front().size(), 1);
    const QUrl shown(fileManager.shownItems.front().front());
    EXPECT_TRUE(shown.isLocalFile());
    EXPECT_EQ(shown.toLocalFile(), path);
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(FileRevealServiceTest, WithoutAFileManagerTheContainingFolderIsOpened)
{
    const QString path = makeFile(QStringLiteral("report.pdf"));
    for (const bool opens : { true, false }) {
        SCOPED_TRACE(opens ? "the folder opens" : "nothing opens it");
        openedFolders.clear();
        folderOpens = opens;
        FileRevealService reveal = service();
        EXPECT_EQ(runTask(reveal.revealInFileManager(path)), opens);
        ASSERT_EQ(openedFolders.size(), 1u);
        EXPECT_EQ(openedFolders.front(), QUrl::fromLocalFile(folder.path()));
    }
}

TEST_F(FileRevealServiceTest, AMissingFileIsNeitherShownNorItsFolderOpened)
{
    FakeFileManager fileManager(bus.connect());
    FileRevealService reveal = service();
    for (const QString &path : { folder.filePath(QStringLiteral("gone.pdf")), QString() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(runTask(reveal.revealInFileManager(path)), false);
    }
    EXPECT_TRUE(fileManager.shownItems.empty());
    EXPECT_TRUE(openedFolders.empty());
}

TEST_F(FileRevealServiceTest, ARecordIsForgottenOnceItsFileIsGone)
{
    FileRevealService reveal = service();
    const QString first = makeFile(QStringLiteral("a.txt"));
    const QString second = makeFile(QStringLiteral("b.txt"));
    reveal.trackDownload(QStringLiteral("f-1"), first);
    reveal.trackDownload(QStringLiteral("f-1"), second);
    EXPECT_EQ(reveal.getDownloadedPath(QStringLiteral("f-1")), second);
    EXPECT_FALSE(reveal.isDownloaded(QStringLiteral("f-2")));

    ASSERT_TRUE(QFile::remove(second));
    EXPECT_FALSE(reveal.isDownloaded(QStringLiteral("f-1")));
    // Forgotten, not just hidden: the file coming back does not revive it.
    makeFile(QStringLiteral("b.txt"));
    EXPECT_EQ(reveal.getDownloadedPath(QStringLiteral("f-1")), std::nullopt);
}

} // namespace
