/*
 * Reads typed values out of JSON objects and turns JSON values into text. Most readers follow one
 * path: isAbsent decides whether the default applies, then the type is checked, and a mismatch
 * throws TypeError with the key. Numbers pass through truncateToInteger, which keeps the
 * conversion from double defined for every input. The functions share no state and can be called
 * in any order.
 */
#include "domain/entities/space_json.h"

#include "core/logging/console.h"
#include "core/time/clock.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace space_json {

// For key "name" holding 5 where a string is expected, the message is: type 'number' is not a
// subtype of type 'string' for key "name". The three-argument arg() fills all places in one pass,
// so a "%1" inside a key is left alone.
TypeError::TypeError(const QString &key, const QString &expected, const QJsonValue &got)
    : PlainException(
        QStringLiteral("type '%1' is not a subtype of type '%2' for key \"%3\"").arg(typeName(got), expected, key),
        QStringLiteral("TypeError"))
{
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Array:
        return QStringLiteral("array");
    // Covers both null and undefined, the value of a missing key.
    default:
        return QStringLiteral("null");
    }
}

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // The limit is 2^53, below which a double holds every whole number exactly. It also keeps
        // the cast in range. So 5.0 gives "5", while 2.5 goes on to the general form.
        if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(number));
        // Seventeen significant digits are enough to read the same double back, at the price of
        // longer text: 0.1 gives "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

// Qt returns undefined for a missing key and null for an explicit one; both count as absent, which
// is what lets either take a default.
bool isAbsent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull();
}

QString text(const QJsonObject &object, const QString &key, const QString &fallback)
{
    // The fallback replaces only an absent value; an empty string from the server is kept.
    return optionalText(object, key).value_or(fallback);
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw TypeError(key, QStringLiteral("string"), value);
    return value.toString();
}

bool boolean(const QJsonObject &object, const QString &key, bool fallback)
{
    if (isAbsent(object, key))
        return fallback;
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        throw TypeError(key, QStringLiteral("bool"), value);
    return value.toBool();
}

qint64 truncateToInteger(double value)
{
    // NaN fails both comparisons below and would reach the cast, where the result is undefined.
    if (std::isnan(value))
        return 0;
    // Cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    const double cut = std::trunc(value);
    // Keep far-out values defined instead of overflowing the cast.
    if (cut >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (cut <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(cut);
}

// Goes through the 64-bit form first, so the narrowing is range-checked too: 3e9 gives 2147483647,
// not a wrapped negative.
int truncateToInt(double value)
{
    const qint64 wide = truncateToInteger(value);
    if (wide > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (wide < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(wide);
}

// Returns nothing for an absent key, so callers can tell it from a real 0; counter() merges the
// two.
std::optional<qint64> integer(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw TypeError(key, QStringLiteral("number"), value);
    return truncateToInteger(value.toDouble());
}

int counter(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return 0;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw TypeError(key, QStringLiteral("number"), value);
    return truncateToInt(value.toDouble());
}

std::optional<QJsonObject> objectIfAny(const QJsonObject &object, const QString &key)
{
    // Does not use the usual type check: a wrong type reads as nothing here and does not throw.
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

QList<QJsonObject> objectList(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        throw TypeError(key, QStringLiteral("list"), value);
    QList<QJsonObject> result;
    const QJsonArray array = value.toArray();
    result.reserve(array.size());
    for (const QJsonValue &element : array) {
        // One element of another type rejects the whole list. The error carries the list's key and
        // the element's type.
        if (!element.isObject())
            throw TypeError(key, QStringLiteral("object"), element);
        result.append(element.toObject());
    }
    return result;
}

QStringList textList(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        throw TypeError(key, QStringLiteral("list"), value);
    QStringList result;
    // Elements are converted, not checked, so none is rejected: ["a", 5, null] gives "a", "5" and
    // "null".
    for (const QJsonValue &element : value.toArray())
        result.append(textForm(element));
    return result;
}

} // namespace space_json
