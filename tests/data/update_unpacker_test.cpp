/*
 * Checks the unpacker first on single path names, then on whole archives. The fixture writes each
 * tar.gz into a temporary folder and unpacks it to "out" beside it, and the tests compare the
 * reported outcome with what is on disk. That target must not exist when an unpack starts, so a
 * refused archive has to leave nothing behind for the next case in a loop to be meaningful.
 */
#include "data/update/update_unpacker.h"

#include "qstring_printer.h"
#include "update_packaging.h"
#include "update_test_support.h"
#include "wait.h"

#include <gtest/gtest.h>

namespace {

using update_packaging::ArchiveEntry;
using namespace update_test;

class UpdateUnpackerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString archive(const QList<ArchiveEntry> &entries)
    {
        // The counter gives each archive its own name, a1, a2 and so on, so a loop can build
        // several in one folder.
        const QString path = dir.filePath(QStringLiteral("a%1.tar.gz").arg(++_archives));
        EXPECT_TRUE(update_packaging::writeTarGz(path, entries));
        return path;
    }

    update_unpacker::Outcome unpack(const QString &archivePath, qint64 maxBytes = 1 << 20)
    {
        // If the task yields no value, a default-constructed Outcome takes its place and the tests
        // can read its fields directly. The default limit of 1 << 20 is 1048576 bytes, far above
        // what the small archives here need.
        return runTask(update_unpacker::unpack(archivePath, target(), maxBytes)).value_or(update_unpacker::Outcome {});
    }

    QString target() const { return dir.filePath(QStringLiteral("out")); }

    QTemporaryDir dir;

private:
    int _archives = 0;
};

TEST(UpdateUnpackerPathTest, OnlyPathsThatStayInside)
{
    // The rule works on whole path components. "..hidden" merely starts with two dots and stays,
    // while "bin/.." is refused even though it would resolve to the folder itself. Names that
    // reduce to nothing, such as "./", give no path either.
    const std::vector<std::pair<const char *, std::optional<QString>>> cases {
        { "bin/quorvelin", "bin/quorvelin" },
        { "./bin//quorvelin", "bin/quorvelin" },
        { "lib/", "lib" },
        { "a/./b", "a/b" },
        { "../x", std::nullopt },
        { "bin/../../x", std::nullopt },
        { "bin/..", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "", std::nullopt },
        { "./", std::nullopt },
        { "..hidden/x", "..hidden/x" },
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(update_unpacker::safeRelativePath(QString::fromLatin1(name)), expected);
    }
}

TEST_F(UpdateUnpackerTest, PlainFilesAndFoldersWithSafeModes)
{
    const update_unpacker::Outcome outcome = unpack(archive({
        ArchiveEntry::directory(QStringLiteral("./")),
        ArchiveEntry::directory(QStringLiteral("bin")),
        ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "#!/bin/sh\n", 0755),
        ArchiveEntry::file(QStringLiteral("lib/deep/libapp.so"), "lib", 04775),
        ArchiveEntry::file(QStringLiteral("share/readme"), "", 0666),
    }));
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // Folders are not counted as files, and the bytes are the file contents: 10 for the script, 3
    // for "lib" and 0 for the empty readme make 13. The archive has no entry for lib/deep, so the
    // unpacker must create missing parents itself.
    EXPECT_EQ(outcome.files, 3);
    EXPECT_EQ(outcome.bytes, 13);

    QFile program(target() + QStringLiteral("/bin/quorvelin"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "#!/bin/sh\n");
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // Group write goes as well: 04775 loses the set-user-id bit and 020 to become 0755, and 0666
    // loses 022 to become 0644.
    struct Mode
    {
        const char *path;
        mode_t mode;
    };
    // No set-id bits, no write bits for others, the owner may always write.
    for (const Mode &m :
        { Mode { "bin/quorvelin", 0755 }, Mode { "lib/deep/libapp.so", 0755 }, Mode { "share/readme", 0644 } }) {
        SCOPED_TRACE(m.path);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(target() + QLatin1Char('/') + QLatin1String(m.path)).constData(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so a leftover 04000
        // would fail the comparison.
        EXPECT_EQ(info.st_mode & 07777, m.mode);
    }
}

TEST_F(UpdateUnpackerTest, HostileArchivesAreRefusedWholeAndLeaveNothing)
{
    // This is the very path that "../outside.txt" reaches from the target, so one existence check
    // covers both the climbing and the absolute entry.
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    struct Case
    {
        const char *name;
        QList<ArchiveEntry> entries;
        QString error;
    };
    // The good entry comes first in each archive, so the unpacker may already have written a file
    // when it meets the bad one. The missing target then shows that a refusal also undoes earlier
    // work.
    const ArchiveEntry good = ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "ok", 0755);
    const std::vector<Case> cases {
        { "climbs out", { good, ArchiveEntry::file(QStringLiteral("../outside.txt"), "x") },
            "entry \"../outside.txt\" points outside the folder" },
        { "absolute path", { good, ArchiveEntry::file(outside, "x") },
            QStringLiteral("entry \"%1\" points outside the folder").arg(outside) },
        { "symbolic link", { good, ArchiveEntry::symlink(QStringLiteral("bin/link"), QStringLiteral("/etc")) },
            "entry \"bin/link\" is a symbolic link" },
        { "hard link", { good, ArchiveEntry::hardlink(QStringLiteral("bin/again"), QStringLiteral("bin/quorvelin")) },
            "entry \"bin/again\" is a hard link" },
        { "FIFO", { good, ArchiveEntry::fifo(QStringLiteral("bin/pipe")) }, "entry \"bin/pipe\" is a FIFO" },
        { "device", { good, ArchiveEntry::characterDevice(QStringLiteral("dev/null")) },
            "entry \"dev/null\" is a device" },
        { "name met twice", { good, ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "again", 0755) },
            "cannot create bin/quorvelin: File exists" },
        { "larger than allowed", { good, ArchiveEntry::file(QStringLiteral("big"), QByteArray(2000, 'b')) },
            "the archive unpacks to more than 1024 bytes" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With a limit of 1024, the last case fails on its sum, 2 + 2000 = 2002 bytes. The other
        // archives stay far below it and fail for their own reasons.
        const update_unpacker::Outcome outcome = unpack(archive(c.entries), 1024);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
}

TEST_F(UpdateUnpackerTest, NotAnArchiveOrAnExistingTargetFails)
{
    const QString junk = dir.filePath(QStringLiteral("junk.tar.gz"));
    ASSERT_TRUE(writeFile(junk, "this is no archive", QFile::ReadOwner | QFile::WriteOwner));
    const update_unpacker::Outcome notArchive = unpack(junk);
    EXPECT_FALSE(notArchive.ok);
    EXPECT_FALSE(notArchive.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target()));

    // Writing this file also creates the target folder. The unpack must then fail without its
    // clean-up touching a folder it did not make, which the surviving file shows.
    ASSERT_TRUE(writeFile(target() + QStringLiteral("/keep"), "mine", QFile::ReadOwner | QFile::WriteOwner));
    const update_unpacker::Outcome existing
        = unpack(archive({ ArchiveEntry::file(QStringLiteral("bin/quorvelin"), "ok", 0755) }));
    EXPECT_FALSE(existing.ok);
    EXPECT_TRUE(QFileInfo::exists(target() + QStringLiteral("/keep")));
}

} // namespace
