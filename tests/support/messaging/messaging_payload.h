/*
 * Reads typed fields out of one JSON request payload for handlers that want to check their input
 * once. A handler reads the fields it needs first and then looks at the recorded problem. A field
 * of the wrong kind yields an empty value instead of stopping the read, so values are to be
 * trusted only while the problem text is empty. Absent fields and explicit nulls count as the same
 * thing and are no problem.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace messaging_server {

// Reads a request's payload and remembers the first field of the wrong kind,
// so a handler reads everything it needs and refuses once.
class RequestFields
{
public:
    explicit RequestFields(const QJsonObject &payload)
        : _payload(payload)
    {
    }

    // Absent or null gives nothing.
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isString())
            return wrong(key, "a text"), std::nullopt;
        return value.toString();
    }
    // An absent field and an empty text look alike here; optionalText() tells them apart.
    QString text(const char *key) { return optionalText(key).value_or(QString()); }

    std::optional<qint64> optionalInteger(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        // JSON numbers arrive as doubles, so the round trip through qint64 finds fractions: 3.0
        // passes as 3, while 2.5 becomes 2, differs and is refused.
        const double number = value.toDouble();
        if (!value.isDouble() || number != static_cast<double>(static_cast<qint64>(number)))
            return wrong(key, "a whole number"), std::nullopt;
        return static_cast<qint64>(number);
    }

    bool flag(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return false;
        if (!value.isBool())
            return wrong(key, "true or false"), false;
        return value.toBool();
    }

    QStringList textList(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return {};
        QStringList out;
        if (!value.isArray())
            return wrong(key, "a list of texts"), out;
        // One item of another kind voids the whole list, so a handler never works on part of it.
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return wrong(key, "a list of texts"), QStringList();
            out.append(item.toString());
        }
        return out;
    }

    // A list of objects.
    std::optional<QJsonArray> optionalObjects(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isArray())
            return wrong(key, "a list of objects"), std::nullopt;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isObject())
                return wrong(key, "a list of objects"), std::nullopt;
        }
        return value.toArray();
    }

    std::optional<QJsonObject> optionalObject(const char *key)
    {
        const QJsonValue value = present(key);
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isObject())
            return wrong(key, "an object"), std::nullopt;
        return value.toObject();
    }

    const QString &problem() const { return _problem; }

private:
    QJsonValue present(const char *key) const
    {
        // A missing key already reads as Undefined; turning null into it too lets the readers test
        // for one case.
        const QJsonValue value = _payload.value(QLatin1String(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    void wrong(const char *key, const char *expected)
    {
        // Only the first problem is kept, so the refusal names the earliest bad field in the order
        // of reading.
        if (_problem.isEmpty())
            _problem = QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
    }

    QJsonObject _payload;
    QString _problem;
};

} // namespace messaging_server
