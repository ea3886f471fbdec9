/*
 * Checks the reading of loosely typed values, such as maps with seconds, JSON, ISO text and
 * QDateTime, into local time, and the writing of ISO text. The fixture holds "now" still and
 * collects console lines, so a test can tell a value that was read from one that was replaced.
 * parse and parseNullable go over the same tables: on unusable input the first reports and returns
 * now, the second returns nullopt silently. The expected values are written for a local zone three
 * hours ahead of UTC and hold only there.
 */
#include "core/utils/date_time_parser.h"

#include "core/logging/console.h"
#include "virtual_clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
// The result is wall clock time in the process's zone, so the instant it stands for shifts with
// that zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QVariantMap secondsMap(const QVariant &seconds)
{
    return QVariantMap { { QStringLiteral("seconds"), seconds }, { QStringLiteral("nanos"), 0 } };
}

class DateTimeParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook captures the fixture and appends to its list, so it must not stay installed
        // once the fixture is gone. TearDown replaces it with an empty function.
        setConsolePrintHook([this](const QString &line) { printed << line; });
        // Ninety minutes lead to 13:30, so the clock starts at 12:00. now() states the result by
        // hand and has to change together with this step.
        time.clock.advance(90 * 60 * 1000); // "now" is 2026-12-14 13:30 local
    }
    void TearDown() override { setConsolePrintHook({}); }

    QDateTime now() const { return local(2026, 12, 14, 13, 30); }

    ScopedVirtualClock time;
    QStringList printed;
};
} // namespace

TEST_F(DateTimeParserTest, ParsesEveryAcceptedKindToLocalTime)
{
    struct Case
    {
        const char *name;
        QVariant value;
        QDateTime expected;
    };
    // Seconds are cut toward zero: -1.9 becomes -1 and gives 02:59:59, where rounding down would
    // give 02:59:58. Offsets are taken off before the local three hours are added: 10:20:30-0130
    // is 11:50:30 UTC and 14:50:30 local. Fraction digits past the third are dropped, and a single
    // digit counts as tenths, so .5 is 500 ms.
    const std::vector<Case> cases {
        { "map seconds 0 is the epoch", secondsMap(0), local(1970, 1, 1, 3, 0) },
        { "map seconds as 64-bit", secondsMap(qint64(1700000000)), local(2023, 11, 15, 1, 13, 20) },
        { "fractional seconds cut toward zero", secondsMap(1.9), local(1970, 1, 1, 3, 0, 1) },
        { "negative fraction cut toward zero", secondsMap(-1.9), local(1970, 1, 1, 2, 59, 59) },
        { "json object with seconds", QJsonObject { { QStringLiteral("seconds"), 86400 } }, local(1970, 1, 2, 3, 0) },
        { "hash with seconds", QVariantHash { { QStringLiteral("seconds"), 60 } }, local(1970, 1, 1, 3, 1) },
        { "ISO with Z", QStringLiteral("2024-03-05T10:20:30Z"), local(2024, 3, 5, 13, 20, 30) },
        { "ISO with fraction and Z", QStringLiteral("2024-03-05T10:20:30.123456Z"),
            local(2024, 3, 5, 13, 20, 30, 123) },
        { "ISO with one fraction digit", QStringLiteral("2024-03-05T10:20:30.5Z"), local(2024, 3, 5, 13, 20, 30, 500) },
        { "ISO with offset", QStringLiteral("2024-03-05T10:20:30+05:00"), local(2024, 3, 5, 8, 20, 30) },
        { "ISO with negative compact offset", QStringLiteral("2024-03-05T10:20:30-0130"),
            local(2024, 3, 5, 14, 50, 30) },
        { "no zone is local clock time", QStringLiteral("2024-03-05T10:20:30"), local(2024, 3, 5, 10, 20, 30) },
        { "space separator", QStringLiteral("2024-03-05 10:20"), local(2024, 3, 5, 10, 20) },
        { "date only", QStringLiteral("2024-03-05"), local(2024, 3, 5, 0, 0) },
        { "json value with text", QJsonValue(QStringLiteral("2024-03-05T10:20:30Z")), local(2024, 3, 5, 13, 20, 30) },
        { "utc date-time", QDateTime(QDate(2024, 3, 5), QTime(21, 0), QTimeZone::utc()), local(2024, 3, 6, 0, 0) },
        { "local date-time", local(2024, 3, 5, 9, 0), local(2024, 3, 5, 9, 0) },
    };
    for (const auto &c : cases) {
        const QDateTime parsed = DateTimeParser::parse(c.value);
        EXPECT_EQ(parsed, c.expected) << c.name << ": " << parsed.toString(Qt::ISODateWithMs).toStdString();
        // QDateTime equality compares instants, so a correct moment left in UTC would pass the
        // check above. The time spec and the wall clock time are therefore checked separately.
        EXPECT_EQ(parsed.timeSpec(), Qt::LocalTime) << c.name;
        EXPECT_EQ(parsed.time(), c.expected.time()) << c.name;
        EXPECT_EQ(DateTimeParser::parseNullable(c.value), c.expected) << c.name;
    }
    EXPECT_TRUE(printed.isEmpty()) << printed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DateTimeParserTest, UnusableValuesReportAndFallBackToNow)
{
    struct Case
    {
        const char *name;
        QVariant value;
        QStringList lines;
    };
    // %1 takes the value written out as text and %2 the name of its type.
    const QString warn
        = QStringLiteral("Warning: Could not parse DateTime from \"%1\" (type: %2), using DateTime.now()");
    // The number of lines shows how far parsing got. Null in its three forms gives one line of its
    // own. Text or seconds that were tried and rejected give an error line followed by the
    // warning. A map whose seconds are absent or null, or a bare number, is not tried at all and
    // gives only the warning. 1e20 is a number but exceeds the 64-bit range of about 9.2e18.
    const std::vector<Case> cases {
        { "absent", QVariant(),
            { QStringLiteral("Warning: DateTimeParser.parse received null value, using DateTime.now()") } },
        { "null", QVariant::fromValue(nullptr),
            { QStringLiteral("Warning: DateTimeParser.parse received null value, using DateTime.now()") } },
        { "json null", QJsonValue(QJsonValue::Null),
            { QStringLiteral("Warning: DateTimeParser.parse received null value, using DateTime.now()") } },
        { "unparsable text", QStringLiteral("yesterday"),
            { QStringLiteral("Error parsing DateTime string from \"yesterday\": Invalid date format"),
                warn.arg(QStringLiteral("yesterday"), QStringLiteral("QString")) } },
        { "impossible month", QStringLiteral("2024-13-01"),
            { QStringLiteral("Error parsing DateTime string from \"2024-13-01\": Invalid date format"),
                warn.arg(QStringLiteral("2024-13-01"), QStringLiteral("QString")) } },
        { "empty text", QString(),
            { QStringLiteral("Error parsing DateTime string from \"\": Invalid date format"),
                warn.arg(QString(), QStringLiteral("QString")) } },
        { "seconds not a number", QVariantMap { { QStringLiteral("seconds"), QStringLiteral("abc") } },
            { QStringLiteral("Error parsing protobuf Timestamp from \"{seconds: abc}\": seconds is not a number"),
                warn.arg(QStringLiteral("{seconds: abc}"), QStringLiteral("QVariantMap")) } },
        { "seconds out of range", QVariantMap { { QStringLiteral("seconds"), 1e20 } },
            { QStringLiteral("Error parsing protobuf Timestamp from \"{seconds: 1e+20}\": seconds out of range"),
                warn.arg(QStringLiteral("{seconds: 1e+20}"), QStringLiteral("QVariantMap")) } },
        { "map without seconds", QVariantMap { { QStringLiteral("nanos"), 5 } },
            { warn.arg(QStringLiteral("{nanos: 5}"), QStringLiteral("QVariantMap")) } },
        { "map with null seconds", QVariantMap { { QStringLiteral("seconds"), QVariant::fromValue(nullptr) } },
            { warn.arg(QStringLiteral("{seconds: null}"), QStringLiteral("QVariantMap")) } },
        { "a number", 1700000000, { warn.arg(QStringLiteral("1700000000"), QStringLiteral("int")) } },
    };
    for (const auto &c : cases) {
        printed.clear();
        // Exact equality with now works because the virtual clock does not move between the two
        // readings.
        EXPECT_EQ(DateTimeParser::parse(c.value), now()) << c.name;
        EXPECT_EQ(printed, c.lines) << c.name;
        // Emptied again so that the silence check below sees only what parseNullable prints.
        printed.clear();
        EXPECT_EQ(DateTimeParser::parseNullable(c.value), std::nullopt) << c.name;
        EXPECT_TRUE(printed.isEmpty()) << c.name;
    }
}

TEST_F(DateTimeParserTest, IsoTextKeepsItsZoneAndWritesBack)
{
    const QDateTime utc(QDate(2024, 3, 5), QTime(10, 20, 30, 123), QTimeZone::utc());
    struct Case
    {
        const char *text;
        std::optional<QDateTime> expected;
        Qt::TimeSpec spec;
    };
    // Text with a zone comes back in UTC whatever its offset, so 13:20:30+03:00 equals the
    // 10:20:30 value. Text without a zone stays local. The spec in the two nullopt rows is not
    // read.
    const std::vector<Case> cases {
        { "2024-03-05T10:20:30.123Z", utc, Qt::UTC },
        { "2024-03-05T10:20:30.123456Z", utc, Qt::UTC },
        { "2024-03-05T10:20:30.123456789Z", utc, Qt::UTC },
        { "2024-03-05T13:20:30.123456+03:00", utc, Qt::UTC },
        { "2024-03-05T10:20:30.123456", local(2024, 3, 5, 10, 20, 30, 123), Qt::LocalTime },
        { "2024-03-05", local(2024, 3, 5, 0, 0), Qt::LocalTime },
        { "05.03.2024", std::nullopt, Qt::UTC },
        { "", std::nullopt, Qt::UTC },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = DateTimeParser::parseIso(QString::fromLatin1(c.text));
        // A mismatch ends the test here, so when parsed holds a value, c.expected does too and can
        // be dereferenced below.
        ASSERT_EQ(parsed, c.expected);
        if (parsed) {
            EXPECT_EQ(parsed->timeSpec(), c.spec);
            EXPECT_EQ(parsed->time(), c.expected->time());
        }
        // The general reader takes the same texts, in local time.
        EXPECT_EQ(DateTimeParser::parseNullable(QString::fromLatin1(c.text)), c.expected);
    }
    // UTC is written with a Z and local time without a suffix, which matches how parseIso tells
    // them apart. A fixed offset is converted first: 09:00 at one hour ahead becomes 08:00Z. An
    // invalid date-time gives empty text.
    EXPECT_EQ(DateTimeParser::toIsoString(utc), "2024-03-05T10:20:30.123Z");
    EXPECT_EQ(DateTimeParser::toIsoString(utc.toLocalTime()), "2024-03-05T13:20:30.123");
    EXPECT_EQ(DateTimeParser::toIsoString(QDateTime(QDate(2024, 3, 5), QTime(9, 0), QTimeZone(3600))),
        "2024-03-05T08:00:00.000Z");
    EXPECT_EQ(DateTimeParser::toIsoString(QDateTime()), "");
    // Neither the rejected texts nor the invalid date-time above may print anything.
    EXPECT_TRUE(printed.isEmpty());
}
