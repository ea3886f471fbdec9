/*
 * Checks how a suggested file name becomes a path directly inside a chosen folder, and how a
 * source is copied there without replacing anything. resolveTargetFile works out the path.
 * copyToNewFile follows the same numbering, creates the file and returns the path it used, or
 * throws PlainException. chooseSaveFolder picks the folder to save in. The tests work on real
 * files under a temporary directory of their own.
 */
#include "core/utils/file_save_helper.h"

#include "core/errors/plain_exception.h"

#include "qstring_printer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace {

// One row of the two naming tests. The existing names are created in a fresh folder first, and
// expected is a bare name to which the test adds the folder.
struct TargetCase
{
    const char *label;
    QStringList existing;
    QString fileName;
    QString expected;
};

class FileSaveHelperTest : public ::testing::Test
{
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without its
    // directory.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    // A fresh folder per case so the cases do not see each other's files.
    QString freshFolder()
    {
        const QString path = root.filePath(QString::number(++_folders));
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The assertion returns from this helper only. The calling test is marked as failed but
    // carries on.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A file that cannot be opened reads as empty, so the tests write non-empty content to tell
    // the two apart.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;

private:
    // The framework builds a new fixture for each test, so the numbering restarts together with a
    // new root.
    int _folders = 0;
};

TEST_F(FileSaveHelperTest, ATakenNameGetsTheFirstFreeNumberBeforeItsExtension)
{
    // The number goes before the last dot, so archive.tar.gz becomes archive.tar_(1).gz, and .env,
    // with nothing before its dot, becomes _(1).env. Counting starts at 1 and stops at the first
    // free name, which fills gaps. The last row relies on a file system that distinguishes case.
    const std::vector<TargetCase> cases {
        { "free name", {}, QStringLiteral("report.pdf"), QStringLiteral("report.pdf") },
        { "two taken", { QStringLiteral("report.pdf"), QStringLiteral("report_(1).pdf") }, QStringLiteral("report.pdf"),
            QStringLiteral("report_(2).pdf") },
        { "gap is reused", { QStringLiteral("a.txt"), QStringLiteral("a_(2).txt") }, QStringLiteral("a.txt"),
            QStringLiteral("a_(1).txt") },
        { "double extension", { QStringLiteral("archive.tar.gz") }, QStringLiteral("archive.tar.gz"),
            QStringLiteral("archive.tar_(1).gz") },
        { "no extension", { QStringLiteral("README") }, QStringLiteral("README"), QStringLiteral("README_(1)") },
        { "dot file", { QStringLiteral(".env") }, QStringLiteral(".env"), QStringLiteral("_(1).env") },
        { "other case is another name", { QStringLiteral("Photo.JPG") }, QStringLiteral("photo.jpg"),
            QStringLiteral("photo.jpg") },
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = freshFolder();
        for (const QString &name : c.existing)
            writeFile(folder + QLatin1Char('/') + name, "x");
        EXPECT_EQ(resolveTargetFile(folder, c.fileName), folder + QLatin1Char('/') + c.expected);
    }
}

TEST_F(FileSaveHelperTest, HostileNamesStayDirectlyInTheFolder)
{
    const std::vector<TargetCase> cases {
        { "climbs out", {}, QStringLiteral("../../x"), QStringLiteral("x") },
        { "sub folder", {}, QStringLiteral("a/b"), QStringLiteral("b") },
        { "absolute", {}, QStringLiteral("/etc/passwd"), QStringLiteral("passwd") },
        { "empty", {}, QString(), QStringLiteral("file") },
        { "dot", {}, QStringLiteral("."), QStringLiteral("file") },
        { "dot dot", {}, QStringLiteral(".."), QStringLiteral("file") },
        { "ends in slash", {}, QStringLiteral("docs/"), QStringLiteral("file") },
        { "ends in dot dot", {}, QStringLiteral("a/.."), QStringLiteral("file") },
        { "dot dot hidden by control characters", {}, QStringLiteral(".\u0001.\u007f"), QStringLiteral("file") },
        { "control characters dropped", {}, QStringLiteral("re\nport\t\u0000.pdf\u0085"),
            QStringLiteral("report.pdf") },
        { "only control characters", {}, QStringLiteral("\r\n"), QStringLiteral("file") },
        { "safe name taken", { QStringLiteral("file") }, QStringLiteral(".."), QStringLiteral("file_(1)") },
        { "backslash is an ordinary character", {}, QStringLiteral("a\\b.txt"), QStringLiteral("a\\b.txt") },
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = freshFolder();
        for (const QString &name : c.existing)
            writeFile(folder + QLatin1Char('/') + name, "x");
        const QString target = resolveTargetFile(folder, c.fileName);
        EXPECT_EQ(target, folder + QLatin1Char('/') + c.expected);
        // Holds whatever the expected name says: the parent must be the folder itself, neither
        // above nor below it.
        EXPECT_EQ(QFileInfo(target).absolutePath(), folder);
    }
}

TEST_F(FileSaveHelperTest, LongNamesAreCutTo255BytesKeepingTheExtension)
{
    struct LongCase
    {
        const char *label;
        QString name;
        bool taken;
        QString extension;
    };
    // With its extension this name is 204 characters but 404 bytes, so a limit counted in
    // characters would let it through.
    const QString cyrillic = QString(200, QChar(0x044F)); // two bytes each
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100); // four bytes, a surrogate pair each
    // In the last row the extension alone exceeds the limit and cannot be kept whole. Its empty
    // extension column makes the ending check pass for any name.
    const std::vector<LongCase> cases {
        { "400 ascii bytes", QString(396, QLatin1Char('a')) + QStringLiteral(".pdf"), false, QStringLiteral(".pdf") },
        { "two-byte characters", cyrillic + QStringLiteral(".txt"), false, QStringLiteral(".txt") },
        { "pairs are not split", emoji + QStringLiteral(".png"), false, QStringLiteral(".png") },
        { "numbered when taken", QString(396, QLatin1Char('b')) + QStringLiteral(".pdf"), true,
            QStringLiteral("_(1).pdf") },
        { "no extension", QString(400, QLatin1Char('c')), false, QString() },
        { "extension alone too long", QStringLiteral("x.") + QString(300, QLatin1Char('e')), false, QString() },
    };
    for (const LongCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = freshFolder();
        const QString source = root.filePath(QStringLiteral("source.bin"));
        writeFile(source, "data");
        // The first copy takes the shortened name, so the second one has to make room for its
        // number as well: "_(1).pdf" needs 8 bytes and leaves 247 for the letters.
        if (c.taken) {
            const QString first = copyToNewFile(source, folder, c.name);
            EXPECT_TRUE(QFileInfo::exists(first));
        }
        // The system takes the name: the cut is one a file system accepts.
        const QString saved = copyToNewFile(source, folder, c.name);
        const QString name = QFileInfo(saved).fileName();
        EXPECT_LE(name.toUtf8().size(), 255);
        // The lower bound shows that no more is cut than needed. Whole characters may leave a few
        // bytes unused: with .png, 62 emoji take 248 bytes and the name ends up at 252.
        EXPECT_GE(name.toUtf8().size(), 250);
        // Half of a surrogate pair cannot be encoded in UTF-8 and would come back as another
        // character, so the round trip reveals a split pair.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);
        EXPECT_TRUE(name.endsWith(c.extension)) << name.right(12).toStdString();
        EXPECT_EQ(readFile(saved), QByteArray("data"));
    }
}

TEST_F(FileSaveHelperTest, TheCopyIsNewReadableAndNeverExecutable)
{
    const QString source = root.filePath(QStringLiteral("tool.sh"));
    writeFile(source, "#!/bin/sh\necho hi\n");
    // The source is executable for everyone, so a copy that took over its permissions would carry
    // execute bits.
    ASSERT_TRUE(QFile::setPermissions(source,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther));
    // The mode must come out as 0644 under each mask. Creation alone does not ensure that, since
    // 077 would reduce a requested 0644 to 0600.
    for (const mode_t mask : { mode_t(0), mode_t(022), mode_t(077) }) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const QString folder = freshFolder();
        writeFile(folder + QStringLiteral("/tool.sh"), "mine");
        // The mask belongs to the whole process, so it is changed only around the copy and the
        // returned old value is put back.
        const mode_t old = ::umask(mask);
        const QString saved = copyToNewFile(source, folder, QStringLiteral("tool.sh"));
        ::umask(old);
        EXPECT_EQ(saved, folder + QStringLiteral("/tool_(1).sh"));
        EXPECT_EQ(readFile(saved), readFile(source));
        EXPECT_EQ(readFile(folder + QStringLiteral("/tool.sh")), QByteArray("mine"));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &info), 0);
        // 07777 drops the file type bits and keeps the permissions along with the setuid, setgid
        // and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, mode_t(0644));
    }
}

TEST_F(FileSaveHelperTest, ALinkPlantedAtTheNameIsNeverFollowed)
{
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString victim = outside + QStringLiteral("/victim.pdf");
    writeFile(victim, "keep");
    const QString source = root.filePath(QStringLiteral("new.bin"));
    writeFile(source, "payload");

    struct LinkCase
    {
        const char *label;
        QString linkTarget;
    };
    // A dangling link is the subtle case: an existence check that follows links calls the name
    // free, and a plain open for writing would then create created.pdf outside the folder.
    const std::vector<LinkCase> cases {
        { "to an existing file", victim },
        { "dangling", outside + QStringLiteral("/created.pdf") },
        { "to a folder", outside },
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = freshFolder();
        const QString link = folder + QStringLiteral("/report.pdf");
        ASSERT_TRUE(QFile::link(c.linkTarget, link));

        const QString saved = copyToNewFile(source, folder, QStringLiteral("report.pdf"));

        // The link counts as a taken name even when its target does not exist, so the copy moves
        // on to the next number.
        EXPECT_EQ(saved, folder + QStringLiteral("/report_(1).pdf"));
        EXPECT_EQ(readFile(saved), QByteArray("payload"));
        EXPECT_FALSE(QFileInfo(saved).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), c.linkTarget);
        EXPECT_EQ(readFile(victim), QByteArray("keep"));
        EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/created.pdf")));
        // victim.pdf must remain the only file outside. The count also catches a copy that went
        // through the link to the folder under some other name.
        EXPECT_EQ(QDir(outside).entryList(QDir::Files).size(), 1);
    }
}

TEST_F(FileSaveHelperTest, AFailedCopyLeavesNothingBehind)
{
    const QString source = root.filePath(QStringLiteral("real.txt"));
    writeFile(source, "text");
    struct FailCase
    {
        const char *label;
        QString source;
        QString folder;
    };
    // Shared by all rows on purpose: it must stay empty throughout, and it also serves as the
    // source that is a folder.
    const QString folder = freshFolder();
    const std::vector<FailCase> cases {
        { "missing source", root.filePath(QStringLiteral("gone.txt")), folder },
        { "source is a folder", folder, folder },
        { "no folder", source, QString() },
        { "folder missing", source, root.filePath(QStringLiteral("absent")) },
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(copyToNewFile(c.source, c.folder, QStringLiteral("a.txt")), PlainException);
        EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
}

TEST_F(FileSaveHelperTest, DownloadsFirstThenDocuments)
{
    const QString downloads = freshFolder();
    const QString documents = freshFolder();
    const QString missing = root.filePath(QStringLiteral("missing"));
    const QString aFile = root.filePath(QStringLiteral("plain"));
    writeFile(aFile, "x");
    struct FolderCase
    {
        const char *label;
        SaveFolders folders;
        QString expected;
    };
    // A candidate must be an existing folder, so an unset path, a missing one and a plain file are
    // all passed over. With no candidate left the result is empty, which copyToNewFile rejects
    // with an exception.
    const std::vector<FolderCase> cases {
        { "downloads exists", { downloads, documents }, downloads },
        { "downloads missing", { missing, documents }, documents },
        { "downloads unset", { QString(), documents }, documents },
        { "downloads is a file", { aFile, documents }, documents },
        { "neither", { missing, QString() }, QString() },
    };
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(chooseSaveFolder(c.folders), c.expected);
    }
}

} // namespace
