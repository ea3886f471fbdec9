/*
 * Turns message text into JSON objects and back, with functions that keep no state between calls.
 * Text goes through decode, an object from it through readRequest, and the resulting Request gives
 * reply the type and id to echo. Bad input comes back as data, in a part's error or a request's
 * problem.
 */
#include "local_server/frames.h"

#include <QJsonDocument>

namespace local_server::frames {

namespace {
// Writes to error only when it returns nullopt; valid JSON that is an array counts as a failure
// too.
std::optional<QJsonObject> decodeObject(const QString &text, QString *error)
{
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}
} // namespace

QString encode(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

Decoded decode(const QString &text)
{
    QString error;
    // The whole text is tried first, so one object spread over several lines stays one part. Two
    // objects on two lines fail here and are split below.
    if (auto whole = decodeObject(text, &error))
        return { Part { whole, {} } };
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return { Part { std::nullopt, error } };
    Decoded out;
    // A bad line becomes its own error part and the later lines are still read. Blank lines give
    // no part, so a text of line feeds alone yields an empty list.
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        QString lineError;
        std::optional<QJsonObject> object = decodeObject(trimmed, &lineError);
        out.append(Part { std::move(object), lineError });
    }
    return out;
}

Request readRequest(const QJsonObject &frame)
{
    Request request;
    const QJsonValue type = frame.value(QStringLiteral("type"));
    const QJsonValue requestId = frame.value(QStringLiteral("request_id"));
    const QJsonValue payload = frame.value(QStringLiteral("payload"));
    if (type.isString())
        request.type = type.toString();
    if (requestId.isString())
        request.requestId = requestId.toString();

    // Only the first problem found is kept. A missing or null payload is accepted and becomes an
    // empty object.
    if (!type.isString() || request.type.isEmpty())
        request.problem = QStringLiteral("\"type\" must be a non-empty text");
    else if (!requestId.isString() || request.requestId.isEmpty())
        request.problem = QStringLiteral("\"request_id\" must be a non-empty text");
    else if (!payload.isUndefined() && !payload.isNull() && !payload.isObject())
        request.problem = QStringLiteral("\"payload\" must be an object");
    else
        request.payload = payload.toObject();
    return request;
}

QJsonObject reply(const Request &request, bool ok, const QJsonObject &payload)
{
    return {
        { QStringLiteral("type"), request.type + (ok ? QStringLiteral(".response") : QStringLiteral(".error")) },
        { QStringLiteral("request_id"), request.requestId },
        { QStringLiteral("payload"), payload },
    };
}

QJsonObject errorFrame(const QString &error, const QString &requestId)
{
    QJsonObject frame { { QStringLiteral("type"), QStringLiteral("error") },
        { QStringLiteral("payload"), QJsonObject { { QStringLiteral("error"), error } } } };
    if (!requestId.isEmpty())
        frame.insert(QStringLiteral("request_id"), requestId);
    return frame;
}

} // namespace local_server::frames
