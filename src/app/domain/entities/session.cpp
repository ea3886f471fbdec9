/*
 * Builds a login session from server JSON, strictly where it matters: the id and both times must
 * be present and the times valid, or a FormatException is thrown and no session results. The
 * descriptive fields have fallbacks instead.
 */
#include "domain/entities/session.h"

#include "core/json/json_read.h"

namespace {
QString requiredString(const QJsonObject &json, const QString &key)
{
    // Only absence is refused here; an empty string passes as a value.
    const std::optional<QString> value = json::optionalString(json, key);
    if (!value)
        throw PlainException(
            QStringLiteral("missing required field \"%1\"").arg(key), QStringLiteral("FormatException"));
    return *value;
}

// ISO-8601 with an optional fraction of a second; nothing else is accepted.
QDateTime requiredTime(const QJsonObject &json, const QString &key)
{
    const QString text = requiredString(json, key);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An empty text fails here too, since it parses to an invalid time.
    if (!time.isValid())
        throw PlainException(QStringLiteral("Invalid date format: ") + text, QStringLiteral("FormatException"));
    return time;
}
} // namespace

Session::Session(Fields fields)
    : _f(std::move(fields))
{
}

Session Session::fromJson(const QJsonObject &json)
{
    Fields f;
    f.sessionId = requiredString(json, QStringLiteral("session_id"));
    f.deviceName = json::string(json, QStringLiteral("device_name"));
    f.deviceType = json::string(json, QStringLiteral("device_type"), QStringLiteral("unknown"));
    f.ipAddress = json::string(json, QStringLiteral("ip_address"));
    f.location = json::string(json, QStringLiteral("location"));
    f.lastUsedAt = requiredTime(json, QStringLiteral("last_used_at"));
    // Not kept, but a reply without a valid one is malformed.
    requiredTime(json, QStringLiteral("created_at"));
    f.isCurrent = json::boolean(json, QStringLiteral("is_current"), false);
    return Session(std::move(f));
}

// QDateTime's == compares instants, so 12:00Z equals 14:00+02:00. The extra timeSpec() test tells
// those two apart, as one is UTC and the other an offset.
bool Session::sameFields(const Session &other) const
{
    return _f.sessionId == other._f.sessionId && _f.deviceName == other._f.deviceName
        && _f.deviceType == other._f.deviceType && _f.ipAddress == other._f.ipAddress
        && _f.location == other._f.location && _f.lastUsedAt == other._f.lastUsedAt
        && _f.lastUsedAt.timeSpec() == other._f.lastUsedAt.timeSpec() && _f.isCurrent == other._f.isCurrent;
}
