// The on-disk file cache: names that no id can escape, private files, the
// per-account folder, the size cap and the index rebuilt from disk.
#include "data/services/file_cache_service.h"

#include "task_probe.h"
#include "virtual_clock.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

class FileCacheServiceTest : public ::testing::Test
{
protected:
    QString root() const { return folder.path() + QStringLiteral("/file_cache"); }

    QString save(FileCacheService &cache, const QString &id, const QByteArray &bytes)
    {
        auto saved = runTask(cache.saveFile(id, bytes));
        EXPECT_TRUE(saved.has_value()) << id.toStdString();
        return saved.value_or(QString());
    }
    std::optional<QString> lookUp(FileCacheService &cache, const QString &id)
    {
        return runTask(cache.getCachedFilePath(id)).value_or(std::nullopt);
    }

    ScopedVirtualClock time;
    QTemporaryDir folder;
};

} // namespace

// Hostile ids stay inside the account folder, never collide, and read back.
TEST_F(FileCacheServiceTest, HostileIdsStayInsideAndDistinct)
{
    FileCacheService cache(root());
    const QStringList ids { "/", "..", ".", ":", "ab/c:d", "abcd", "../../etc/passwd", "a\\b", "ABCD", "файл",
        QString(200, QLatin1Char('x')), QString(199, QLatin1Char('x')) + QLatin1Char('y') };
    QSet<QString> paths;
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QString path = save(cache, id, id.toUtf8());
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QDir(root() + "/_").absolutePath());
        EXPECT_FALSE(info.fileName().startsWith(QLatin1Char('.')));
        paths.insert(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), id.toUtf8());
        EXPECT_EQ(file.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther
                    | QFileDevice::ExeOwner),
            0);
        EXPECT_EQ(lookUp(cache, id), std::optional<QString>(path));
    }
    EXPECT_EQ(paths.size(), ids.size());
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "_" });

    // An empty id is refused and never found.
    EXPECT_FALSE(runTask(cache.saveFile(QString(), "x")).has_value());
    EXPECT_EQ(lookUp(cache, QString()), std::nullopt);
}

// Each account has its own folder; clearing removes only the one in use.
TEST_F(FileCacheServiceTest, AccountsKeepTheirOwnFolders)
{
    FileCacheService cache(root());
    QString account = "u-alice";
    cache.setAccountSource([&account]() -> QCoro::Task<std::optional<QString>> { co_return account; });
    const QString alices = save(cache, "f-1", "alice");
    account = "u-boris";
    EXPECT_EQ(lookUp(cache, "f-1"), std::nullopt);
    const QString boriss = save(cache, "f-1", "boris");
    EXPECT_NE(QFileInfo(alices).path(), QFileInfo(boriss).path());
    ASSERT_TRUE(runTask(cache.clearAccount()));
    EXPECT_FALSE(QFile::exists(boriss));
    EXPECT_TRUE(QFile::exists(alices));
    account = "u-alice";
    EXPECT_EQ(lookUp(cache, "f-1"), std::optional<QString>(alices));
}

// Past the cap the least recently used files go first, the newest stays; the
// order survives a restart through the files' times.
TEST_F(FileCacheServiceTest, SizeCapDropsLeastRecentlyUsed)
{
    const QByteArray hundred(100, 'x');
    {
        FileCacheService cache(root(), 350);
        for (const QString id : { "a", "b", "c" }) {
            save(cache, id, hundred);
            time.clock.advance(1000);
        }
        // "a" is read again, so "b" is now the oldest.
        EXPECT_TRUE(lookUp(cache, "a"));
        time.clock.advance(1000);
        save(cache, "d", hundred);
        EXPECT_EQ(lookUp(cache, "b"), std::nullopt);
        for (const QString id : { "a", "c", "d" })
            EXPECT_TRUE(lookUp(cache, id)) << id.toStdString();
        EXPECT_EQ(cache.totalBytes(), 300);
    }
    time.clock.advance(1000);
    FileCacheService restarted(root(), 350);
    EXPECT_TRUE(lookUp(restarted, "c"));
    time.clock.advance(1000);
    save(restarted, "e", hundred);
    // "a" was used before "c" and "d" were last touched.
    EXPECT_EQ(lookUp(restarted, "a"), std::nullopt);
    EXPECT_EQ(restarted.fileCount(), 3);

    // A file larger than the cap is kept alone.
    save(restarted, "huge", QByteArray(1000, 'y'));
    EXPECT_EQ(restarted.fileCount(), 1);
    EXPECT_TRUE(lookUp(restarted, "huge"));
}
