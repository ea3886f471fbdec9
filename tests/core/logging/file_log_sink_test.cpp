/*
 * Drives a file log sink against a temporary directory and a virtual clock, so timed flushes
 * happen without real waiting. Written lines stay in memory until an explicit flush, the
 * two-second timer or close puts them on disk, and the tests then read the files back and compare
 * bytes. Each test prepares whatever files the sink should find and then builds its own sink on
 * the fixture's directory.
 */
#include "core/logging/file_log_sink.h"

#include "virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here; checks for absence use QFile::exists or the directory listing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// ASSERT_TRUE needs a void function, and a failure leaves this helper without stopping the test
// that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

class FileLogSinkTest : public ::testing::Test
{
protected:
    // The sink is a local of each test, so the clock and the directory outlive it.
    ScopedVirtualClock time;
    QTemporaryDir tmp;
    // Two levels below the temporary directory, so the sink must create the parent as well.
    QString dir() const { return tmp.path() + QStringLiteral("/support/logs"); }
    QString current() const { return dir() + QStringLiteral("/quorvelin.log"); }
    QString rotated() const { return dir() + QStringLiteral("/quorvelin.log.1"); }
};
} // namespace

TEST_F(FileLogSinkTest, CreatesDirectoryButNoFileUntilFirstFlush)
{
    FileLogSink sink(dir());
    EXPECT_TRUE(QDir(dir()).exists());
    sink.write(QStringLiteral("hello"));
    EXPECT_TRUE(filesIn(dir()).isEmpty());
    sink.flush();
    EXPECT_EQ(readFile(current()), QByteArray("hello\n"));
}

TEST_F(FileLogSinkTest, FlushesEveryTwoSecondsOnTheProcessClock)
{
    FileLogSink sink(dir());
    sink.write(QStringLiteral("first"));
    time.clock.advance(1999);
    EXPECT_FALSE(QFile::exists(current()));
    time.clock.advance(1);
    EXPECT_EQ(readFile(current()), QByteArray("first\n"));

    sink.write(QStringLiteral("second"));
    time.clock.advance(2000);
    EXPECT_EQ(readFile(current()), QByteArray("first\nsecond\n"));
}

TEST_F(FileLogSinkTest, AppendsToAnExistingFile)
{
    QDir().mkpath(dir());
    writeFile(current(), "earlier run\n");
    FileLogSink sink(dir());
    sink.write(QStringLiteral("this run"));
    sink.flush();
    EXPECT_EQ(readFile(current()), QByteArray("earlier run\nthis run\n"));
}

TEST_F(FileLogSinkTest, RotatesAtFiveMebibytesLeavingExactlyTwoFiles)
{
    QDir().mkpath(dir());
    writeFile(rotated(), "older rotated file\n");
    FileLogSink sink(dir());

    // One byte short of the limit: stays the current file.
    sink.write(QString(FileLogSink::maxFileSize - 2, QLatin1Char('a')));
    // The line's newline counts too: maxFileSize - 2 letters plus one newline make maxFileSize - 1
    // bytes.
    sink.flush();
    EXPECT_EQ(QFileInfo(current()).size(), FileLogSink::maxFileSize - 1);
    EXPECT_EQ(readFile(rotated()), QByteArray("older rotated file\n"));

    // Reaching the limit moves the file aside, replacing the older rotated one.
    sink.write(QString());
    // An empty line still costs its newline, the one byte that brings the file to exactly
    // maxFileSize. Rotation happens within this flush, so no current file is left until something
    // more is written.
    sink.flush();
    EXPECT_FALSE(QFile::exists(current()));
    EXPECT_EQ(QFileInfo(rotated()).size(), FileLogSink::maxFileSize);
    EXPECT_EQ(sink.allLogPaths(), (QStringList { current(), rotated() }));

    sink.write(QStringLiteral("after rotation"));
    sink.flush();
    EXPECT_EQ(filesIn(dir()), (QStringList { QStringLiteral("quorvelin.log"), QStringLiteral("quorvelin.log.1") }));
    EXPECT_EQ(readFile(current()), QByteArray("after rotation\n"));
    EXPECT_TRUE(readFile(rotated()).startsWith("aaaa"));
}

TEST_F(FileLogSinkTest, AllLogPathsListsCurrentFileEvenBeforeItExists)
{
    FileLogSink sink(dir());
    EXPECT_EQ(sink.allLogPaths(), QStringList { current() });
}

TEST_F(FileLogSinkTest, CloseFlushesAndDropsLaterLines)
{
    FileLogSink sink(dir());
    sink.write(QStringLiteral("before close"));
    sink.close();
    EXPECT_TRUE(sink.isClosed());
    sink.write(QStringLiteral("after close"));
    sink.flush();
    // Spans five flush intervals, so a timer still writing after close would show up.
    time.clock.advance(10000);
    EXPECT_EQ(readFile(current()), QByteArray("before close\n"));
}

TEST_F(FileLogSinkTest, ClearDeletesFilesAndBufferAndStaysActive)
{
    QDir().mkpath(dir());
    writeFile(rotated(), "rotated\n");
    FileLogSink sink(dir());
    sink.write(QStringLiteral("written"));
    sink.flush();
    sink.write(QStringLiteral("buffered"));

    sink.clear();
    EXPECT_TRUE(filesIn(dir()).isEmpty());
    // Would write "buffered" if clear had left it in memory; flushing an empty buffer must not
    // create a file either.
    sink.flush();
    EXPECT_TRUE(filesIn(dir()).isEmpty());

    sink.write(QStringLiteral("next"));
    time.clock.advance(2000);
    EXPECT_EQ(readFile(current()), QByteArray("next\n"));
}

TEST_F(FileLogSinkTest, FileErrorsAreSwallowed)
{
    // The directory cannot be created because a regular file holds its parent's name.
    writeFile(tmp.path() + QStringLiteral("/support"), "not a folder");
    FileLogSink sink(dir());
    sink.write(QStringLiteral("lost"));
    EXPECT_NO_THROW(sink.flush());
    EXPECT_NO_THROW(sink.clear());
    EXPECT_NO_THROW(sink.close());
    EXPECT_EQ(sink.allLogPaths(), QStringList { current() });
}
