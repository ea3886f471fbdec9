/*
 * Reads typed values out of one JSON object and throws std::runtime_error when a value has the
 * wrong kind. Every getter treats a missing or null key as absent and gives a fallback or an empty
 * value for it; a mismatch goes to fail(). A loader walks nested state by taking an array with
 * list() and calling at() for an entry, which returns a new reader with a longer path, so an error
 * tells where in the tree it arose.
 */
#pragma once

#include "messaging/messaging_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace messaging_server {

// Reading a saved state: a value of the wrong kind stops the load rather than
// letting the server start with half of what was saved. `where` names the
// part being read in the error.
class StateReader
{
public:
    StateReader(const QJsonObject &object, QString where)
        : _object(object)
        , _where(std::move(where))
    {
    }

    QString text(const char *key, const QString &fallback = QString()) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isString())
            fail(key, "a text");
        return value.toString();
    }

    bool flag(const char *key, bool fallback = false) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isBool())
            fail(key, "true or false");
        return value.toBool();
    }

    // A whole number that fits qint64 comes back unchanged. One with a fraction, such as 1.5,
    // passes the kind check and gives the fallback.
    qint64 number(const char *key, qint64 fallback = 0) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isDouble())
            fail(key, "a number");
        return value.toInteger(fallback);
    }

    // In UTC; invalid when absent.
    QDateTime time(const char *key) const
    {
        // An empty text counts as absent, and a value that is no text at all already throws inside
        // text().
        const QString value = text(key);
        if (value.isEmpty())
            return {};
        const QDateTime parsed = parseTime(value);
        if (!parsed.isValid())
            fail(key, "an ISO 8601 time");
        return parsed;
    }

    // A malformed time has thrown inside time() by then, so nullopt means the key is missing, null
    // or an empty text.
    std::optional<QDateTime> optionalTime(const char *key) const
    {
        const QDateTime value = time(key);
        return value.isValid() ? std::optional(value) : std::nullopt;
    }

    QJsonArray list(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isArray())
            fail(key, "a list");
        return value.toArray();
    }

    QStringList texts(const char *key) const
    {
        QStringList out;
        for (const QJsonValue &item : list(key)) {
            // A null entry throws, unlike a null list, which reads as empty.
            if (!item.isString())
                fail(key, "a list of texts");
            out.append(item.toString());
        }
        return out;
    }

    QJsonObject object(const char *key) const
    {
        const QJsonValue value = _object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isObject())
            fail(key, "an object");
        return value.toObject();
    }

    // The reader of entry `index` of `items`, named "<where> <what> #<index>".
    StateReader at(const QJsonArray &items, qsizetype index, const QString &what) const
    {
        const QString where = QStringLiteral("%1 %2 #%3").arg(_where, what).arg(index);
        // QJsonArray::at gives an undefined value for an index out of range, so that case throws
        // here too.
        if (!items.at(index).isObject())
            throw std::runtime_error(where.toStdString() + " is not an object");
        return StateReader(items.at(index).toObject(), where);
    }

private:
    // Never returning lets the getters convert right after the check. In a reader named "space #2"
    // the message reads: space #2: "name" is not a text.
    [[noreturn]] void fail(const char *key, const char *expected) const
    {
        throw std::runtime_error(QStringLiteral("%1: \"%2\" is not %3")
                                     .arg(_where, QLatin1String(key), QLatin1String(expected))
                                     .toStdString());
    }

    QJsonObject _object;
    QString _where;
};

} // namespace messaging_server
