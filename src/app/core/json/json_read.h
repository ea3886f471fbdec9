#pragma once

#include "core/errors/plain_exception.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

// The one vocabulary for reading server JSON. A missing key or JSON null reads
// as none (or the fallback); a value of another JSON type throws TypeError,
// naming the key. The "...OrNone" and "...IfAny" reads never throw.
namespace json {

class TypeError : public PlainException
{
public:
    TypeError(const QString &key, const QString &expected, const QJsonValue &got);
};

// "string", "number", "bool", "object", "list", "null".
QString typeName(const QJsonValue &value);
// Strings as they are, numbers and booleans in their usual form, objects and
// lists as compact JSON, null as "null".
QString textForm(const QJsonValue &value);
QString compact(const QJsonObject &object);

bool isAbsent(const QJsonObject &object, const QString &key);

std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
QString string(const QJsonObject &object, const QString &key, const QString &fallback = QString());
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
bool boolean(const QJsonObject &object, const QString &key, bool fallback);
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key);
// Any JSON number, truncated toward zero.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
// A count: truncated, absent reads as 0.
int counter(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
// A whole number: 5 and 5.0 alike (JSON cannot tell them apart); a fraction
// or another type throws. Values beyond 64 bits saturate.
std::optional<qint64> optionalWholeNumber(const QJsonObject &object, const QString &key);
// A whole number held in an int (saturated); absent reads as the fallback.
int wholeNumber(const QJsonObject &object, const QString &key, int fallback = 0);
// A whole number limited to low..high; absent reads as 0 before the limit.
int clampedWholeNumber(const QJsonObject &object, const QString &key, int low, int high);
bool isWholeNumber(const QJsonValue &value);
// A list of objects; absent reads as empty.
QList<QJsonObject> objectList(const QJsonObject &object, const QString &key);
// A list whose elements are taken in their text form; absent reads as empty.
QStringList textList(const QJsonObject &object, const QString &key);

// Lenient reads.
std::optional<QString> stringOrNone(const QJsonObject &object, const QString &key);
std::optional<QString> nonEmptyString(const QJsonObject &object, const QString &key);
// A whole number that fits an int, else none.
std::optional<int> integerOrNone(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> objectIfAny(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> arrayIfAny(const QJsonObject &object, const QString &key);
// The value of the first key that is present and not null; undefined when none is.
QJsonValue firstPresent(const QJsonObject &object, std::initializer_list<QString> keys);

qint64 truncateToInteger(double value);
// A count read from `got` (a vote or member count): one below 0 or above the
// largest int cannot be true and would show as nonsense, so it throws
// TypeError naming `key`, which drops the frame it came in.
int checkedCount(qint64 value, const QString &key, const QJsonValue &got);
int truncateToInt(double value);

} // namespace json
