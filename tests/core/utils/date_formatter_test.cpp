/*
 * Checks the hour and minute text of a message and the day label of a separator against local
 * dates. The label depends on the current day, so the separator tests first install ClockAt to
 * hold "now" still, while the time text needs no clock.
 */
#include "core/utils/date_formatter.h"

#include "virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {
QDateTime localAt(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

// Installs a virtual clock that starts at `start`.
struct ClockAt
{
    explicit ClockAt(QDateTime start)
        : clock(std::move(start))
    {
        Clock::setInstance(&clock);
    }
    // Runs before the clock member is destroyed, so the installed pointer never outlives its
    // clock.
    ~ClockAt() { Clock::setInstance(nullptr); }
    VirtualClock clock;
};
} // namespace

TEST(DateFormatterTest, MessageTimeIsTwoDigitTwentyFourHour)
{
    const std::vector<std::pair<QDateTime, QString>> cases {
        { localAt(2026, 1, 2, 9, 5), "09:05" },
        { localAt(2026, 1, 2, 0, 0), "00:00" },
        { localAt(2026, 1, 2, 23, 59), "23:59" },
        { localAt(2026, 1, 2, 12, 30), "12:30" },
    };
    for (const auto &[dateTime, text] : cases)
        EXPECT_EQ(DateFormatter::formatMessageTime(dateTime), text);
}

TEST(DateFormatterTest, SeparatorRelativeToNow)
{
    ClockAt time(localAt(2026, 12, 14, 0, 30)); // just after midnight
    struct Case
    {
        QDateTime date;
        QString text;
    };
    // Calendar days decide, not elapsed hours: 23:59 on the 13th is only 31 minutes back yet reads
    // as yesterday. The year is added only when it differs from the current one, in either
    // direction.
    const std::vector<Case> cases {
        { localAt(2026, 12, 14, 0, 0), "Сегодня" },
        { localAt(2026, 12, 14, 23, 59), "Сегодня" },
        { localAt(2026, 12, 13, 0, 0), "Вчера" },
        { localAt(2026, 12, 13, 23, 59), "Вчера" },
        { localAt(2026, 12, 12, 23, 59), "12 декабря" },
        { localAt(2026, 1, 1), "1 января" },
        { localAt(2026, 12, 15), "15 декабря" },
        { localAt(2025, 12, 14), "14 декабря 2025" },
        { localAt(2027, 2, 3), "3 февраля 2027" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateFormatter::formatDateSeparator(c.date), c.text) << c.date.toString(Qt::ISODate).toStdString();
}

TEST(DateFormatterTest, SeparatorAcrossNewYear)
{
    ClockAt time(localAt(2027, 1, 1, 10, 0));
    EXPECT_EQ(DateFormatter::formatDateSeparator(localAt(2026, 12, 31, 22, 0)), QStringLiteral("Вчера"));
    // Yesterday takes precedence over the year rule, but two days back the differing year appears.
    EXPECT_EQ(DateFormatter::formatDateSeparator(localAt(2026, 12, 30)), QStringLiteral("30 декабря 2026"));
}

TEST(DateFormatterTest, SeparatorUsesTheValuesOwnCalendarDay)
{
    ClockAt time(localAt(2026, 12, 14, 12, 0));
    // 22:00 UTC on the 13th is already the 14th in Moscow, but the value's own day is the 13th.
    EXPECT_EQ(DateFormatter::formatDateSeparator(QDateTime(QDate(2026, 12, 13), QTime(22, 0), QTimeZone::utc())),
        QStringLiteral("Вчера"));
}

TEST(DateFormatterTest, MonthNames)
{
    // From December 31 the fifth of each month lies in the current year and is neither today nor
    // yesterday, so all twelve labels are a plain day and month.
    ClockAt time(localAt(2026, 12, 31));
    const QStringList months { "января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября",
        "октября", "ноября", "декабря" };
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(
            DateFormatter::formatDateSeparator(localAt(2026, month, 5)), QStringLiteral("5 ") + months.at(month - 1));
}
