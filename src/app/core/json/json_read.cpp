/*
 * Turns the fields of a parsed JSON object into C++ values. The strict readers look a field up
 * through `present`, give none when it is absent and throw TypeError when its JSON type is wrong;
 * the readers with a fallback or a list result are built on them. The lenient readers test the
 * type directly, so absent and mistyped fields both end as none. JSON numbers arrive as double,
 * and the integer readers bound them before casting, because an out-of-range cast from double is
 * undefined.
 */
#include "core/json/json_read.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace json {

namespace {
// Looks the key up once and reports absence through `absent`, so the caller still has the value
// itself for its type check and its TypeError. A missing key comes back as Undefined and is
// treated like an explicit null.
QJsonValue present(const QJsonObject &object, const QString &key, bool *absent)
{
    const QJsonValue value = object.value(key);
    *absent = value.isUndefined() || value.isNull();
    return value;
}
} // namespace

// The three-argument arg() substitutes in one pass, so a key that itself contains "%2" is not
// expanded. Only the type of `got` is shown, not its content: 2.5 refused as a whole number reads
// "expected whole number, got number".
TypeError::TypeError(const QString &key, const QString &expected, const QJsonValue &got)
    : PlainException(QStringLiteral("field \"%1\": expected %2, got %3").arg(key, expected, typeName(got)),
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
        return QStringLiteral("list");
    // Null and Undefined both land here.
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
        // Below 2^53 a whole double is exact and fits the cast, so 1500000.0 prints as "1500000".
        // Infinity equals its own trunc but fails the size test, so it is not cast.
        if (std::trunc(number) == number && std::abs(number) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(number));
        // 17 significant digits are enough to read the same double back, at the price of forms
        // such as 0.10000000000000001 for 0.1.
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return compact(value.toObject());
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isAbsent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!value.isString())
        throw TypeError(key, QStringLiteral("string"), value);
    return value.toString();
}

QString string(const QJsonObject &object, const QString &key, const QString &fallback)
{
    // Only absence selects the fallback; a present empty string is returned as it is.
    return optionalString(object, key).value_or(fallback);
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!value.isBool())
        throw TypeError(key, QStringLiteral("bool"), value);
    return value.toBool();
}

bool boolean(const QJsonObject &object, const QString &key, bool fallback)
{
    return optionalBool(object, key).value_or(fallback);
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!value.isDouble())
        throw TypeError(key, QStringLiteral("number"), value);
    return value.toDouble();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const std::optional<double> number = optionalNumber(object, key);
    if (!number)
        return std::nullopt;
    // The fraction is dropped, not rounded: 2.9 gives 2 and -2.9 gives -2.
    return truncateToInteger(*number);
}

int counter(const QJsonObject &object, const QString &key)
{
    const std::optional<double> number = optionalNumber(object, key);
    // A value too large for int saturates, so 3e9 reads as 2147483647.
    return number ? truncateToInt(*number) : 0;
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!value.isObject())
        throw TypeError(key, QStringLiteral("object"), value);
    return value.toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!value.isArray())
        throw TypeError(key, QStringLiteral("list"), value);
    return value.toArray();
}

bool isWholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The finite check is needed because infinity equals its own trunc and would pass as whole.
    return std::isfinite(number) && std::trunc(number) == number;
}

std::optional<qint64> optionalWholeNumber(const QJsonObject &object, const QString &key)
{
    bool absent = false;
    const QJsonValue value = present(object, key, &absent);
    if (absent)
        return std::nullopt;
    if (!isWholeNumber(value))
        throw TypeError(key, QStringLiteral("whole number"), value);
    return truncateToInteger(value.toDouble());
}

int wholeNumber(const QJsonObject &object, const QString &key, int fallback)
{
    const std::optional<qint64> number = optionalWholeNumber(object, key);
    if (!number)
        return fallback;
    // Clamped while still 64 bits wide; casting 3000000000 first would lose its high bits instead
    // of holding it at 2147483647.
    return static_cast<int>(
        std::clamp<qint64>(*number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int clampedWholeNumber(const QJsonObject &object, const QString &key, int low, int high)
{
    // Needs low <= high, as std::clamp requires. With limits 1..10 an absent key becomes 0 and
    // then 1, and 50 becomes 10.
    return static_cast<int>(std::clamp<qint64>(optionalWholeNumber(object, key).value_or(0), low, high));
}

QList<QJsonObject> objectList(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonArray> array = optionalArray(object, key);
    QList<QJsonObject> result;
    if (!array)
        return result;
    result.reserve(array->size());
    for (const QJsonValue &element : *array) {
        // One wrong element fails the whole list. A null element throws too, although a null under
        // the key itself reads as empty.
        if (!element.isObject())
            throw TypeError(key, QStringLiteral("object"), element);
        result.append(element.toObject());
    }
    return result;
}

QStringList textList(const QJsonObject &object, const QString &key)
{
    const std::optional<QJsonArray> array = optionalArray(object, key);
    QStringList result;
    if (!array)
        return result;
    // Elements are not type-checked: [1, null, "a"] gives "1", "null" and "a". Only a non-list
    // value under the key throws.
    for (const QJsonValue &element : *array)
        result.append(textForm(element));
    return result;
}

std::optional<QString> stringOrNone(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Undefined and null are not strings either, so this one test covers both absent and mistyped
    // fields.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmptyString(const QJsonObject &object, const QString &key)
{
    auto text = stringOrNone(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> integerOrNone(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // An out-of-range number is refused here, not saturated as in wholeNumber: 7.0 gives 7, while
    // 7.5 and 3e9 give none.
    if (!std::isfinite(number) || std::trunc(number) != number || number > std::numeric_limits<int>::max()
        || number < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<QJsonObject> objectIfAny(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

std::optional<QJsonArray> arrayIfAny(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<QString> keys)
{
    // The order of `keys` is their priority. false, 0 and an empty string count as present and end
    // the search.
    for (const QString &key : keys) {
        const QJsonValue value = object.value(key);
        if (!value.isUndefined() && !value.isNull())
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

qint64 truncateToInteger(double value)
{
    // NaN would fail both comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const double cut = std::trunc(value);
    // Keep far-out values defined instead of overflowing the cast.
    if (cut >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    if (cut <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(cut);
}

int truncateToInt(double value)
{
    // Saturates in two steps: 3e9 survives the 64-bit step and is then held at 2147483647, while
    // NaN has already become 0.
    const qint64 wide = truncateToInteger(value);
    if (wide > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (wide < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(wide);
}

int checkedCount(qint64 value, const QString &key, const QJsonValue &got)
{
    // Refuses instead of clamping. `got` only supplies the type name for the message; the range
    // test is on `value` alone.
    if (value < 0 || value > std::numeric_limits<int>::max())
        throw TypeError(key, QStringLiteral("a count from 0 to %1").arg(std::numeric_limits<int>::max()), got);
    return static_cast<int>(value);
}

} // namespace json
