#pragma once

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

// Reading helpers shared by the bot and webhook records.
namespace integration_json {

inline std::optional<QDateTime> timeOrNone(const QJsonObject &json, const QString &key)
{
    return DateTimeParser::parseNullable(json.value(key).toVariant());
}

inline QDateTime timeOrNow(const QJsonObject &json, const QString &key)
{
    return timeOrNone(json, key).value_or(Clock::instance().now().toLocalTime());
}

// The text items of a list, in order; anything that is not a list gives none.
inline QStringList textItems(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        if (item.isString())
            out.append(item.toString());
    }
    return out;
}

// The object under `key`, an empty one when absent or null; another type throws.
inline QJsonObject objectOrEmpty(const QJsonObject &json, const QString &key)
{
    return json::optionalObject(json, key).value_or(QJsonObject());
}

} // namespace integration_json
