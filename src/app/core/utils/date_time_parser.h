#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Turns the server's time values into local date-times. Accepts a date-time,
// a protobuf-style map with "seconds" (QVariantMap, QVariantHash or
// QJsonObject), an ISO-8601 text, or a QJsonValue holding one of these.
class DateTimeParser
{
public:
    // Never fails: anything unusable is reported on the console and gives now.
    static QDateTime parse(const QVariant &value);
    // Nothing for an absent or unusable value; prints nothing.
    static std::optional<QDateTime> parseNullable(const QVariant &value);
    // An ISO-8601 text read without converting it: "Z" or an offset gives a
    // UTC time, no zone a local clock time. Nothing when it does not parse.
    static std::optional<QDateTime> parseIso(const QString &text);
    // ISO-8601 with milliseconds: a local time as its clock time without a
    // zone, any other time in UTC ending in "Z".
    static QString toIsoString(const QDateTime &value);
};
