/*
 * Reads typed fields out of a JSON request and collects the first type error instead of failing at
 * each read. A handler calls the readers for the fields it needs, then checks problem() once
 * before using the values, because a field of the wrong type looks the same as an absent one in
 * the result.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace local_server {

// Reads a request's payload and remembers the first field of the wrong type,
// so a handler reads everything it needs and refuses once.
class PayloadFields
{
public:
    explicit PayloadFields(const QJsonObject &payload)
        : _payload(payload)
    {
    }

    // Absent or null gives nothing.
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue value = _payload.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            wrong(key, "a text");
            return std::nullopt;
        }
        return value.toString();
    }

    // Absent, null, wrong type and empty text all come out as an empty string here.
    QString text(const char *key) { return optionalText(key).value_or(QString()); }

    std::optional<qint64> optionalInteger(const char *key)
    {
        const QJsonValue value = _payload.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        if (!value.isDouble() || number != static_cast<double>(static_cast<qint64>(number))) {
            wrong(key, "a whole number");
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }

    std::optional<bool> optionalBool(const char *key)
    {
        const QJsonValue value = _payload.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            wrong(key, "true or false");
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<QStringList> optionalTextList(const char *key)
    {
        const QJsonValue value = _payload.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray()) {
            wrong(key, "a list of texts");
            return std::nullopt;
        }
        QStringList out;
        for (const QJsonValue &item : value.toArray()) {
            // One bad item rejects the whole list, so a caller never gets a shortened one.
            if (!item.isString()) {
                wrong(key, "a list of texts");
                return std::nullopt;
            }
            out.append(item.toString());
        }
        return out;
    }

    // True for a field that is present but null, which the optional readers report as nothing.
    bool has(const char *key) const { return _payload.contains(QLatin1String(key)); }
    const QString &problem() const { return _problem; }

private:
    // Later problems are dropped, so the message names the field that was read first.
    void wrong(const char *key, const char *expected)
    {
        if (_problem.isEmpty())
            _problem = QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected));
    }

    QJsonObject _payload;
    QString _problem;
};

} // namespace local_server
