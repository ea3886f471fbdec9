/*
 * Turns loosely typed time values into QDateTime and writes them back as text. Input first passes
 * through normalized, which reduces JSON and hash forms to plain variant types; tryParse then
 * picks a reader by type. parse and parseNullable share that path and differ on failure: the first
 * logs and falls back to the process clock's current time, the second returns nothing and stays
 * silent. parseIso goes straight to the text reader and skips the last conversion to local time.
 */
#include "core/utils/date_time_parser.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {
// Same bounds as the server's own time type: +-100,000,000 days around the epoch.
constexpr double kMaxEpochSeconds = 8'640'000'000'000.0;

QVariant normalized(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QJsonValue:
        // Unwrapped content goes through again. A JSON null comes out as a nullptr variant and an
        // undefined value as an invalid one, and isAbsent accepts both.
        return normalized(value.toJsonValue().toVariant());
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default:
        return value;
    }
}

bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// Only real number types count. QVariant would also convert true or the text "5" to a double, so
// fromEpochSeconds asks here first and refuses them.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Text form for diagnostics, close to how the value would be written by hand.
QString describe(const QVariant &value)
{
    if (isAbsent(value))
        return QStringLiteral("null");
    if (value.metaType().id() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + describe(it.value());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.metaType().id() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << describe(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QString::fromLatin1(value.typeName());
}

std::optional<QDateTime> fromEpochSeconds(const QVariant &seconds, QString *error)
{
    if (!isNumber(seconds)) {
        *error = QStringLiteral("seconds is not a number");
        return std::nullopt;
    }
    // The fraction is dropped toward zero: 1.9 gives 1 and -1.9 gives -1. The finite and range
    // checks must stay ahead of the cast below, because converting NaN or a too large double to
    // qint64 is undefined behaviour.
    const double whole = std::trunc(seconds.toDouble());
    if (!std::isfinite(whole) || std::abs(whole) > kMaxEpochSeconds) {
        *error = QStringLiteral("seconds out of range");
        return std::nullopt;
    }
    const QDateTime result = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(whole));
    if (!result.isValid()) {
        *error = QStringLiteral("seconds out of range");
        return std::nullopt;
    }
    return result.toLocalTime();
}

// ISO-8601: a date, optionally "T" or a space and a time with optional
// fraction (any number of digits, kept to milliseconds), optionally "Z" or a
// numeric offset. A zone gives a UTC time; without one the clock time is
// taken as local time.
std::optional<QDateTime> fromIsoText(const QString &text, QString *error)
{
    // Groups 1-3 are the date, 4-6 the time, 7 the fraction, 8 the whole zone, and 9-11 the
    // offset's sign, hours and minutes. The code below reads them by number, so a new capturing
    // group would shift them. Separators are optional, so "20240314" matches as well.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)")));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        *error = QStringLiteral("Invalid date format");
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int msec = 0;
    // Padding before the cut makes short fractions count as tenths or hundredths: "5" becomes
    // "500", while "123456" is cut to "123".
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        msec = (fraction + QStringLiteral("00")).left(3).toInt();
    // Parts left out are captured as empty text, which toInt reads as 0, so a date alone means
    // midnight. The pattern checks only digits; month 13 or hour 25 is refused by the validity
    // test that follows.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
    if (!date.isValid() || !time.isValid()) {
        *error = QStringLiteral("Invalid date format");
        return std::nullopt;
    }
    const QString zone = m.captured(8).trimmed();
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0)
        return QDateTime(date, time, Qt::UTC);
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds, so 12:00 at that offset is returned as
    // 06:30 UTC.
    int offset = m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60;
    if (m.captured(9) == QLatin1String("-"))
        offset = -offset;
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

// Tells the error callback which reader failed, so that parse can word its message.
enum class Step { map, text };

// Steps 2-4 of parsing; nothing when the value is of another kind or fails.
std::optional<QDateTime> tryParse(const QVariant &value, const std::function<void(Step, const QString &)> &onError)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        if (dateTime.isValid())
            return dateTime.toLocalTime();
        return std::nullopt;
    }
    case QMetaType::QVariantMap: {
        // A missing key yields an invalid variant, so a map without "seconds" and one with a null
        // there both end quietly, without calling onError.
        const QVariant seconds = value.toMap().value(QStringLiteral("seconds"));
        if (isAbsent(seconds))
            return std::nullopt;
        QString error;
        if (auto result = fromEpochSeconds(seconds, &error))
            return result;
        onError(Step::map, error);
        return std::nullopt;
    }
    case QMetaType::QString: {
        QString error;
        if (auto result = fromIsoText(value.toString(), &error))
            return result->toLocalTime();
        onError(Step::text, error);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
} // namespace

QDateTime DateTimeParser::parse(const QVariant &input)
{
    const QVariant value = normalized(input);
    if (isAbsent(value)) {
        consolePrint(
            lcCore(), QStringLiteral("Warning: DateTimeParser.parse received null value, using DateTime.now()"));
        return Clock::instance().now().toLocalTime();
    }
    // Made before parsing because both the callback and the final warning quote it.
    const QString text = describe(value);
    const auto parsed = tryParse(value, [&text](Step step, const QString &error) {
        const QString what = step == Step::map ? QStringLiteral("Error parsing protobuf Timestamp from \"")
                                               : QStringLiteral("Error parsing DateTime string from \"");
        consolePrint(lcCore(), what + text + QStringLiteral("\": ") + error);
    });
    if (parsed)
        return *parsed;
    // Reached after every failure. A bad "seconds" or a bad text has already printed its reason
    // through the callback, so it gives two lines; a value of an unsupported type gives only this
    // one.
    consolePrint(lcCore(),
        QStringLiteral("Warning: Could not parse DateTime from \"") + text + QStringLiteral("\" (type: ")
            + QString::fromLatin1(value.typeName()) + QStringLiteral("), using DateTime.now()"));
    return Clock::instance().now().toLocalTime();
}

std::optional<QDateTime> DateTimeParser::parseNullable(const QVariant &input)
{
    const QVariant value = normalized(input);
    if (isAbsent(value))
        return std::nullopt;
    // Shares the readers with parse, but the empty callback discards their error texts.
    return tryParse(value, [](Step, const QString &) {});
}

std::optional<QDateTime> DateTimeParser::parseIso(const QString &text)
{
    QString error;
    return fromIsoText(text, &error);
}

QString DateTimeParser::toIsoString(const QDateTime &value)
{
    static const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    if (!value.isValid())
        return QString();
    if (value.timeSpec() == Qt::LocalTime)
        return value.toString(format);
    // Converted first so that the "Z" is true: 12:00 at +02:00 is written as 10:00:00.000Z.
    return value.toUTC().toString(format) + QLatin1Char('Z');
}
