/*
 * Checks what the API logger writes by reading the log file back. Logger objects filter by level
 * and format entries, while the file behind them is shared by the whole process and controlled
 * through static calls. The fixture turns file logging on in a temporary folder before each test
 * and off again afterwards. Lines are flushed before the file is read, and the virtual clock fixes
 * the timestamp in front of each entry.
 */
#include "core/logging/api_logger.h"

#include "core/network/network_exception.h"
#include "virtual_clock.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The start time of the virtual clock in the logger's format. Expected texts begin with it as long
// as a test does not advance the clock.
const QString kTime = QStringLiteral("[2026-12-14T12:00:00.000] ");
const QString kDebug = QStringLiteral("\U0001F50D ");
const QString kInfo = QStringLiteral("\u2139\uFE0F ");
const QString kWarning = QStringLiteral("\u26A0\uFE0F ");
const QString kError = QStringLiteral("\u274C ");

// Logger output is read back from a real log file in a temporary folder.
class ApiLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the temporary folder could not be made, the ASSERT leaves SetUp before logging is
        // pointed at it.
        ASSERT_TRUE(tmp.isValid());
        runTask(ApiLogger::enableFileLogging(logDir()));
    }
    // The log file setting outlives the fixture, so it is switched off here; otherwise later tests
    // would start with logging still on. Some tests have already disabled it themselves, so a
    // second call has to be harmless.
    void TearDown() override { runTask(ApiLogger::disableFileLogging()); }

    QString logDir() const { return tmp.path() + QStringLiteral("/logs"); }
    QString logFile() const { return logDir() + QStringLiteral("/quorvelin.log"); }

    QString flushedLog()
    {
        // Entries may still be waiting in memory, so they are flushed before the file is opened.
        // If the file cannot be opened, the result is empty and a comparison with expected text
        // fails.
        runTask(ApiLogger::flushLogs());
        QFile file(logFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // Log text written by `action` alone.
    QString logOf(const std::function<void()> &action)
    {
        // Clearing first removes what earlier table rows wrote, so each row can be compared with
        // the whole file.
        runTask(ApiLogger::clearLogs());
        action();
        return flushedLog();
    }

    ScopedVirtualClock time;
    QTemporaryDir tmp;
};
} // namespace

TEST_F(ApiLoggerTest, ProductionLevelWritesOnlyErrors)
{
    const ApiLogger logger; // production settings
    logger.debug(QStringLiteral("d"));
    logger.info(QStringLiteral("i"));
    logger.warning(QStringLiteral("w"));
    logger.logDebug(QStringLiteral("d2"));
    logger.logInfo(QStringLiteral("i2"));
    logger.error(QStringLiteral("e"));
    logger.logErrorMessage(QStringLiteral("e2"));
    // logError writes a block, not a single line. The block has its own error mark and ends in a
    // newline, so together with the entry's prefix and line end the mark appears twice and a blank
    // line follows.
    logger.logError(QStringLiteral("block"));
    EXPECT_EQ(flushedLog(),
        kTime + kError + QStringLiteral("e\n") + kTime + kError + QStringLiteral("e2\n") + kTime + kError + kError
            + QStringLiteral("ERROR: block\n\n"));
}

TEST_F(ApiLoggerTest, MinimumLevelFiltersLessSevereEntries)
{
    struct Case
    {
        LogLevel minimum;
        QString expected;
    };
    // Each row drops one more level from the top: with warning as the minimum, d and i vanish
    // while w and e stay in their order.
    const std::vector<Case> cases {
        { LogLevel::debug,
            kTime + kDebug + "d\n" + kTime + kInfo + "i\n" + kTime + kWarning + "w\n" + kTime + kError + "e\n" },
        { LogLevel::info, kTime + kInfo + "i\n" + kTime + kWarning + "w\n" + kTime + kError + "e\n" },
        { LogLevel::warning, kTime + kWarning + "w\n" + kTime + kError + "e\n" },
        { LogLevel::error, kTime + kError + "e\n" },
    };
    for (const auto &c : cases) {
        const ApiLogger logger(c.minimum);
        EXPECT_EQ(logOf([&] {
            logger.debug(QStringLiteral("d"));
            logger.info(QStringLiteral("i"));
            logger.warning(QStringLiteral("w"));
            logger.error(QStringLiteral("e"));
        }),
            c.expected)
            << logLevelToString(c.minimum).toStdString();
    }
}

TEST_F(ApiLoggerTest, TimestampIsLocalIsoWithMilliseconds)
{
    // Three hours, seven seconds and 45 ms after noon, which must print as 15:00:07.045 with the
    // milliseconds padded to three digits.
    time.clock.advance(3 * 3600 * 1000 + 7 * 1000 + 45);
    const ApiLogger logger;
    EXPECT_EQ(logOf([&] { logger.error(QStringLiteral("late")); }),
        QStringLiteral("[2026-12-14T15:00:07.045] ") + kError + QStringLiteral("late\n"));
}

TEST_F(ApiLoggerTest, ErrorBlockLines)
{
    // Declared before the table because its rows hold plain pointers to these two. The bare one
    // has no code or original error, so the Code and Original lines must be left out entirely, not
    // printed blank.
    const UnknownApiException bare(QStringLiteral("plain failure"));
    const NetworkException detailed(QStringLiteral("Connection was lost. Please try again."), QStringLiteral("E42"),
        QStringLiteral("connection reset by peer"));
    // QJsonObject keeps its keys sorted, so meta comes before request in the output although
    // request is given first.
    QJsonObject context { { QStringLiteral("request"), QStringLiteral("space.list") },
        { QStringLiteral("meta"), QJsonObject { { QStringLiteral("attempt"), 2 } } } };
    QStringList traceLines;
    // Twelve frames are two more than a block shows, so the pretty case must stop after #10.
    for (int i = 1; i <= 12; ++i)
        traceLines << QStringLiteral("#%1 frame").arg(i);
    const QString trace = traceLines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    struct Case
    {
        const char *name;
        bool pretty;
        const ApiException *exception;
        QJsonObject context;
        std::optional<QString> stackTrace;
        QString block;
    };
    // A block has the message first, then the exception, the context and the stack trace, each
    // only when there is something to show. The pretty flag changes two things: JSON is spread
    // over lines with three spaces per level, and the stack trace, dropped in compact mode, is
    // included.
    const std::vector<Case> cases {
        { "message only", false, nullptr, {}, std::nullopt, "\u274C ERROR: failed\n" },
        { "empty context adds nothing", true, nullptr, QJsonObject {}, std::nullopt, "\u274C ERROR: failed\n" },
        { "exception without code or original", false, &bare, {}, std::nullopt,
            "\u274C ERROR: failed\n   Type: UnknownApiException\n   Message: plain failure\n" },
        { "exception with code and original", false, &detailed, {}, std::nullopt,
            "\u274C ERROR: failed\n   Type: NetworkException\n   Message: Connection was lost. Please try again.\n"
            "   Code: E42\n   Original: connection reset by peer\n" },
        { "compact context", false, nullptr, context, std::nullopt,
            "\u274C ERROR: failed\n   Context:\n   {\"meta\":{\"attempt\":2},\"request\":\"space.list\"}\n" },
        { "pretty context indents by three", true, nullptr, context, std::nullopt,
            "\u274C ERROR: failed\n   Context:\n   {\n   \"meta\": {\n      \"attempt\": 2\n   },\n"
            "   \"request\": \"space.list\"\n}\n" },
        { "stack trace ignored without pretty output", false, nullptr, {}, trace, "\u274C ERROR: failed\n" },
        { "pretty stack trace keeps ten lines", true, nullptr, {}, trace,
            "\u274C ERROR: failed\n   Stack trace:\n   #1 frame\n   #2 frame\n   #3 frame\n   #4 frame\n   #5 frame\n"
            "   #6 frame\n   #7 frame\n   #8 frame\n   #9 frame\n   #10 frame\n" },
    };
    for (const auto &c : cases) {
        const ApiLogger logger(LogLevel::error, c.pretty);
        // The block already ends in a newline and the entry adds one more, which leaves an empty
        // line after each block.
        EXPECT_EQ(logOf([&] { logger.logError(QStringLiteral("failed"), c.exception, c.context, c.stackTrace); }),
            kTime + kError + c.block + QLatin1Char('\n'))
            << c.name;
    }
}

TEST_F(ApiLoggerTest, RawLinesAreWrittenUnchangedAndUnfiltered)
{
    // writeRaw is static and belongs to no logger, so no minimum level applies, and neither a
    // timestamp nor a level mark is put in front.
    ApiLogger::writeRaw(QStringLiteral("📤 SEND: {\"type\":\"space.list\"}"));
    EXPECT_EQ(flushedLog(), QStringLiteral("📤 SEND: {\"type\":\"space.list\"}\n"));
}

TEST_F(ApiLoggerTest, AllLogPathsFollowsFileLogging)
{
    EXPECT_EQ(ApiLogger::allLogPaths(), QStringList { logFile() });
    runTask(ApiLogger::disableFileLogging());
    EXPECT_TRUE(ApiLogger::allLogPaths().isEmpty());
}

TEST_F(ApiLoggerTest, DisablingFlushesPendingLinesAndDropsLaterOnes)
{
    const ApiLogger logger;
    // Not flushed here, so the line reaches the file only if disabling writes out what is pending.
    logger.error(QStringLiteral("kept"));
    runTask(ApiLogger::disableFileLogging());
    logger.error(QStringLiteral("dropped"));
    ApiLogger::writeRaw(QStringLiteral("dropped raw"));
    runTask(ApiLogger::flushLogs());
    // Moves time on by five seconds, so that a delayed write of the dropped lines would have shown
    // up before the file is read.
    time.clock.advance(5000);

    QFile file(logFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), kTime + kError + QStringLiteral("kept\n"));
}

TEST_F(ApiLoggerTest, EnablingAgainMovesToTheNewFolderAfterFinalFlush)
{
    const ApiLogger logger;
    logger.error(QStringLiteral("old folder"));
    const QString otherDir = tmp.path() + QStringLiteral("/other");
    // Switches folders without disabling first. The line logged before must still land in the old
    // file and the later one only in the new file, with nothing lost or written twice.
    runTask(ApiLogger::enableFileLogging(otherDir));
    logger.error(QStringLiteral("new folder"));
    runTask(ApiLogger::flushLogs());

    EXPECT_EQ(ApiLogger::allLogPaths(), QStringList { otherDir + QStringLiteral("/quorvelin.log") });
    QFile oldFile(logFile());
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(oldFile.readAll()), kTime + kError + QStringLiteral("old folder\n"));
    QFile newFile(otherDir + QStringLiteral("/quorvelin.log"));
    ASSERT_TRUE(newFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(newFile.readAll()), kTime + kError + QStringLiteral("new folder\n"));
}

// Uses no fixture, so file logging is off. Flushing and clearing must then still report success,
// and a raw line must not bring a log file into being.
TEST(ApiLoggerWithoutFileTest, ProcessWideCallsDoNothingWhenOff)
{
    EXPECT_TRUE(ApiLogger::allLogPaths().isEmpty());
    EXPECT_TRUE(runTask(ApiLogger::flushLogs()));
    EXPECT_TRUE(runTask(ApiLogger::clearLogs()));
    ApiLogger::writeRaw(QStringLiteral("nowhere"));
    EXPECT_TRUE(ApiLogger::allLogPaths().isEmpty());
}
