/*
 * Reads a user's presence from JSON and words it as a short Russian text. parseLastSeen settles
 * the zone of the timestamp once, on reading; lastSeenText then compares it with a given moment,
 * going from the finest unit to the coarsest, so each test relies on the earlier ones having
 * failed.
 */
#include "domain/entities/user_presence.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;

std::optional<QDateTime> parseLastSeen(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // For example "2024-05-01T12:00:00+03:00" ends up as 09:00 UTC, while the same text without an
    // offset stays 12:00 local time.
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // A time with a zone is read in UTC; one without stays as written.
    return parsed.timeSpec() == Qt::LocalTime ? parsed : parsed.toUTC();
}

QString monthAbbreviation(int month)
{
    static const char *const names[]
        = { "янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек" };
    // The clamp keeps the index inside the table even for month 0, which QDate returns for an
    // invalid date.
    return QString::fromUtf8(names[qBound(1, month, 12) - 1]);
}
} // namespace

UserPresence::UserPresence(QString userId, bool online, std::optional<QDateTime> lastSeen)
    : _userId(std::move(userId))
    , _online(online)
    , _lastSeen(std::move(lastSeen))
{
}

UserPresence UserPresence::fromJson(const QJsonObject &json)
{
    return UserPresence(json::string(json, QStringLiteral("user_id")),
        json::boolean(json, QStringLiteral("online"), false),
        parseLastSeen(json::optionalString(json, QStringLiteral("last_seen"))));
}

QString UserPresence::lastSeenText() const
{
    return lastSeenText(Clock::instance().now());
}

QString UserPresence::lastSeenText(const QDateTime &now) const
{
    if (_online)
        return QStringLiteral("В сети");
    if (!_lastSeen)
        return QStringLiteral("Не в сети");
    // Negative when the last-seen time lies ahead of `now`, as with clocks that disagree; that
    // also falls under the first test and reads as just now.
    const qint64 ago = _lastSeen->msecsTo(now);
    if (ago < kMinuteMs)
        return QStringLiteral("Только что");
    if (ago < kHourMs)
        return QStringLiteral("%1 мин назад").arg(ago / kMinuteMs);
    if (ago < kDayMs)
        return QStringLiteral("%1 ч назад").arg(ago / kHourMs);
    // Counts full 24-hour spans, not calendar days: 23:00 seen from 01:00 the next night is still
    // two hours ago, and 47 hours make one day.
    const qint64 days = ago / kDayMs;
    if (days == 1)
        return QStringLiteral("Вчера");
    if (days < 7)
        return QStringLiteral("%1 дн назад").arg(days);
    if (days < 30) {
        // Days run from 7 to 29 here, so 13 days still give one week and 29 give four.
        const qint64 weeks = days / 7;
        return weeks == 1 ? QStringLiteral("Неделю назад") : QStringLiteral("%1 нед назад").arg(weeks);
    }
    const QDate seen = _lastSeen->date();
    // Dates up to the end of 2019 are not shown; the user simply counts as offline.
    if (seen.year() <= 2019)
        return QStringLiteral("Не в сети");
    const QString dayAndMonth = QStringLiteral("%1 %2").arg(seen.day()).arg(monthAbbreviation(seen.month()));
    // The year is left out only when it matches the current year in UTC, the zone that zoned
    // timestamps were converted to.
    if (seen.year() == now.toUTC().date().year())
        return dayAndMonth;
    return dayAndMonth + QStringLiteral(" %1").arg(seen.year());
}

QString UserPresence::toString() const
{
    return QStringLiteral("UserPresence(userId: %1, online: %2, lastSeen: %3)")
        .arg(_userId, _online ? QStringLiteral("true") : QStringLiteral("false"),
            _lastSeen ? _lastSeen->toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}
