/*
 * Builds the short texts a message list shows for a time and for a day heading. The time text uses
 * the value alone, while the day heading compares its date with the process clock, so a test clock
 * changes the heading.
 */
#include "core/utils/date_formatter.h"

#include "core/time/clock.h"

#include <array>

namespace {
// Genitive month names, as they follow a day number.
const std::array<const char16_t *, 12> kMonths { u"января", u"февраля", u"марта", u"апреля", u"мая", u"июня", u"июля",
    u"августа", u"сентября", u"октября", u"ноября", u"декабря" };
} // namespace

QString DateFormatter::formatMessageTime(const QDateTime &dateTime)
{
    const QTime time = dateTime.time();
    return QStringLiteral("%1:%2")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString DateFormatter::formatDateSeparator(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    // A message without a readable time has no day to name.
    if (!date.isValid())
        return QString();
    // Read once, so the day and year checks below agree even if midnight passes between them.
    const QDateTime now = Clock::instance().now();
    if (date == now.date())
        return QStringLiteral("Сегодня");
    // Tested before the year, so on 1 January the day before reads "Вчера" and not a date with
    // last year's number.
    if (date == now.addSecs(-24 * 3600).date())
        return QStringLiteral("Вчера");
    const QString dayMonth = QString::number(date.day()) + QLatin1Char(' ')
        + QString::fromUtf16(kMonths[static_cast<size_t>(date.month() - 1)]);
    if (date.year() == now.date().year())
        return dayMonth;
    return dayMonth + QLatin1Char(' ') + QString::number(date.year());
}
