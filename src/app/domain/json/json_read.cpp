/*
 * Reads single fields out of a JSON object in two manners. The optional... functions tell a
 * missing or null field, which gives none, from one of the wrong type, which ends in wrongType and
 * its exception. The lenient ones fold both cases into none, so a caller cannot tell them apart.
 */
#include "domain/json/json_read.h"

#include "domain/errors/plain_exception.h"

#include <QJsonArray>

#include <cmath>

namespace json_read {
namespace {
// Names the kind for the error text; null and undefined both fall to the default and read as
// "null".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("list");
    case QJsonValue::Object:
        return QStringLiteral("object");
    default:
        return QStringLiteral("null");
    }
}

// Never returns, which lets the callers go on to convert the value without an else branch.
[[noreturn]] void wrongType(const QString &key, const QJsonValue &value, const char *expected)
{
    throw PlainException(QStringLiteral("field \"%1\": expected %2, got %3")
                             .arg(key, QLatin1String(expected), typeName(value)),
                         QStringLiteral("TypeError"));
}

// An undefined value is what QJsonObject gives for a missing key, so a missing key and an explicit
// null are treated alike.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}
} // namespace

std::optional<QString> optionalString(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        wrongType(key, value, "string");
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        wrongType(key, value, "bool");
    return value.toBool();
}

std::optional<double> optionalNumber(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isDouble())
        wrongType(key, value, "number");
    return value.toDouble();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isObject())
        wrongType(key, value, "object");
    return value.toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isArray())
        wrongType(key, value, "list");
    return value.toArray();
}

std::optional<QString> stringOrNone(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Only the empty text is turned away: a text of blanks still counts as a value.
std::optional<QString> nonEmptyString(const QJsonObject &json, const QString &key)
{
    auto text = stringOrNone(json, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> integerOrNone(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A number with a fraction is refused, not rounded: 3.0 equals its truncation and gives 3,
    // while 3.5 truncates to 3, differs and gives none.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<int>(number);
}
} // namespace json_read
