/*
 * Reads the status of an agent run from the JSON text of a message. tryParse decodes the text and
 * hands the object to tryParseMap, which checks version, kind and the inner object before it fills
 * the fields. hasAgentRunKind decodes the text on its own and looks at the kind alone. Bad input
 * gives none or false.
 */
#include "domain/entities/agent_run_metadata.h"

#include "core/json/json_read.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace {
// JSON 1 and 1.0 are the same double, so both pass. Text must be exactly "1": "1.0" is refused.
bool isVersionOne(const QJsonValue &version)
{
    if (version.isString())
        return version.toString() == QLatin1String("1");
    return version.isDouble() && version.toDouble() == 1.0;
}

std::optional<qint64> readSequence(const QJsonValue &value)
{
    if (value.isDouble()) {
        // The range is checked before the cast, because converting a double outside the 64-bit
        // range is undefined.
        const double number = value.toDouble();
        // Whole and inside the 64-bit range (2^63 itself is not).
        if (!json::isWholeNumber(value) || std::abs(number) >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.isString()) {
        // The pattern refuses forms that toLongLong would accept, such as "+5" or " 5". Text can
        // carry sequences above 2^53 exactly, which a JSON double cannot.
        static const QRegularExpression digits(QStringLiteral("^-?\\d+$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        // Enough digits can match and still overflow: "9223372036854775808" gives none.
        if (!ok)
            return std::nullopt;
        return number;
    }
    return std::nullopt;
}
} // namespace

AgentRunMetadata::AgentRunMetadata(Fields fields)
    : _f(std::move(fields))
{
}

std::optional<AgentRunMetadata> AgentRunMetadata::tryParse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return tryParseMap(document.object());
}

// Version and inner object are not checked: {"kind":"agent_run","version":2} gives true here and
// none from tryParse.
bool AgentRunMetadata::hasAgentRunKind(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return false;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue kind = document.object().value(QStringLiteral("kind"));
    return kind.isString() && kind.toString() == QLatin1String("agent_run");
}

std::optional<AgentRunMetadata> AgentRunMetadata::tryParseMap(const QJsonObject &json)
{
    if (!isVersionOne(json.value(QStringLiteral("version"))))
        return std::nullopt;
    const QJsonValue kind = json.value(QStringLiteral("kind"));
    if (!kind.isString() || kind.toString() != QLatin1String("agent_run"))
        return std::nullopt;
    const QJsonValue runValue = json.value(QStringLiteral("agent_run"));
    if (!runValue.isObject())
        return std::nullopt;
    const QJsonObject run = runValue.toObject();
    const std::optional<qint64> sequence = readSequence(run.value(QStringLiteral("sequence")));
    const QJsonValue terminal = run.value(QStringLiteral("is_terminal"));
    // Only these two are required within the run. A missing status stays none, and missing texts
    // become empty.
    if (!sequence || !terminal.isBool())
        return std::nullopt;
    Fields f;
    f.status = json::nonEmptyString(run, QStringLiteral("status"));
    f.statusText = json::stringOrNone(run, QStringLiteral("status_text")).value_or(QString());
    f.sequence = *sequence;
    f.isTerminal = terminal.toBool();
    f.errorCode = json::stringOrNone(run, QStringLiteral("error_code")).value_or(QString());
    return AgentRunMetadata(std::move(f));
}
