#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Typed reads of reply fields. A missing key or JSON null reads as none; a
// value of another type throws PlainException, naming the key.
namespace json_read {
std::optional<QString> optionalString(const QJsonObject &json, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &json, const QString &key);
std::optional<double> optionalNumber(const QJsonObject &json, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &json, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &json, const QString &key);

// Lenient reads that never throw: the value when it has the type, else none.
std::optional<QString> stringOrNone(const QJsonObject &json, const QString &key);
// A non-empty text, else none.
std::optional<QString> nonEmptyString(const QJsonObject &json, const QString &key);
// An integral number, else none.
std::optional<int> integerOrNone(const QJsonObject &json, const QString &key);
} // namespace json_read
