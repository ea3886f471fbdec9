/*
 * Turns the JSON reply to an account deletion into value objects. AccountDeleteResult::fromJson
 * reads the flag, the list of spaces through BlockingSpace::fromJson, the error code and the two
 * times. Wrong types in the keys throw, while parseTime swallows bad times, so an unreadable date
 * does not hide the rest of the reply.
 */
#include "domain/entities/account_delete_result.h"

#include "core/json/json_read.h"

#include <QJsonArray>

#include <cmath>

namespace {
// Lenient ISO-8601: a non-text or unparsable value is none, never an error.
std::optional<QDateTime> parseTime(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // The format with milliseconds is tried first, the one without only if that gives no valid
    // time.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}
} // namespace

BlockingSpace::BlockingSpace(QString spaceId, QString name, int memberCount)
    : _spaceId(std::move(spaceId))
    , _name(std::move(name))
    , _memberCount(memberCount)
{
}

BlockingSpace BlockingSpace::fromJson(const QJsonObject &json)
{
    using namespace json;
    // Kept as a double until checkedCount has seen it, so that a huge value is not narrowed to int
    // first. A missing count is 0.
    const double count = optionalNumber(json, QStringLiteral("member_count")).value_or(0);
    return BlockingSpace(optionalString(json, QStringLiteral("space_id")).value_or(QString()),
        optionalString(json, QStringLiteral("name")).value_or(QString()),
        // A count past the int range would wrap: the reply is bad.
        json::checkedCount(json::truncateToInteger(count), QStringLiteral("member_count"),
            json.value(QStringLiteral("member_count"))));
}

AccountDeleteResult::AccountDeleteResult(bool success, std::optional<QDateTime> scheduledFor,
                                         std::optional<QDateTime> restoreUntil, QList<BlockingSpace> blockingSpaces,
                                         std::optional<QString> errorCode)
    : _success(success)
    , _scheduledFor(std::move(scheduledFor))
    , _restoreUntil(std::move(restoreUntil))
    , _blockingSpaces(std::move(blockingSpaces))
    , _errorCode(std::move(errorCode))
{
}

// An empty object gives success false, no spaces, no times and no error code.
AccountDeleteResult AccountDeleteResult::fromJson(const QJsonObject &json)
{
    using namespace json;
    const bool success = optionalBool(json, QStringLiteral("success")).value_or(false);
    QList<BlockingSpace> spaces;
    if (const auto list = optionalArray(json, QStringLiteral("blocking_spaces"))) {
        for (const QJsonValue &entry : *list) {
            // List entries that are not objects are skipped, but an object with a wrongly typed
            // key still throws and fails the whole reply.
            if (entry.isObject())
                spaces.append(BlockingSpace::fromJson(entry.toObject()));
        }
    }
    auto errorCode = optionalString(json, QStringLiteral("error_code"));
    // Empty text becomes none, so that "no error code" has a single form.
    if (errorCode && errorCode->isEmpty())
        errorCode.reset();
    // "error" is not kept, but a non-text value still makes the reply unreadable.
    optionalString(json, QStringLiteral("error"));
    return AccountDeleteResult(success, parseTime(json, QStringLiteral("scheduled_for")),
                               parseTime(json, QStringLiteral("restore_until")), std::move(spaces),
                               std::move(errorCode));
}

// Gives only the number of spaces, for example "AccountDeleteResult(success: false, errorCode:
// OWNED_SPACES_BLOCK, blockingSpaces: 2)"; the times and space names are left out.
QString AccountDeleteResult::toString() const
{
    return QStringLiteral("AccountDeleteResult(success: %1, errorCode: %2, blockingSpaces: %3)")
        .arg(_success ? QStringLiteral("true") : QStringLiteral("false"),
             _errorCode ? *_errorCode : QStringLiteral("null"))
        .arg(_blockingSpaces.size());
}
