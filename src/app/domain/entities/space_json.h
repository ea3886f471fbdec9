#pragma once

#include "domain/errors/plain_exception.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Lenient readers for the spaces area's server payloads: an absent key or a
// null takes the default; only a value of the wrong JSON type is an error.
namespace space_json {

// A key that holds a value of another JSON type than the record expects.
class TypeError : public PlainException
{
public:
    TypeError(const QString &key, const QString &expected, const QJsonValue &got);
};

// "string", "number", "bool", "object", "array", "null".
QString typeName(const QJsonValue &value);

// The value as text: strings as they are, numbers and booleans in their usual
// form, objects and arrays as compact JSON, null as "null".
QString textForm(const QJsonValue &value);

bool isAbsent(const QJsonObject &object, const QString &key);

QString text(const QJsonObject &object, const QString &key, const QString &fallback = QString());
std::optional<QString> optionalText(const QJsonObject &object, const QString &key);
bool boolean(const QJsonObject &object, const QString &key, bool fallback);
// Any JSON number, truncated toward zero.
std::optional<qint64> integer(const QJsonObject &object, const QString &key);
int counter(const QJsonObject &object, const QString &key);
// An object, or nothing when the key is absent or holds anything else.
std::optional<QJsonObject> objectIfAny(const QJsonObject &object, const QString &key);
// A list of objects; absent means empty.
QList<QJsonObject> objectList(const QJsonObject &object, const QString &key);
// A list whose elements are taken in their text form; absent means empty.
QStringList textList(const QJsonObject &object, const QString &key);

qint64 truncateToInteger(double value);
int truncateToInt(double value);

} // namespace space_json
