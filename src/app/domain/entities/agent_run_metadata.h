#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The status of an AI agent run that a bot message reports in its metadata
// text. Reading never fails: anything unusable gives none.
class AgentRunMetadata
{
public:
    struct Fields
    {
        std::optional<QString> status {}; // non-empty when set
        QString statusText {};
        qint64 sequence = 0;
        bool isTerminal = false;
        QString errorCode {};
    };

    AgentRunMetadata() = default;
    explicit AgentRunMetadata(Fields fields);

    // Decodes the metadata text; none for none, empty text, invalid JSON or
    // anything tryParseMap refuses.
    static std::optional<AgentRunMetadata> tryParse(const std::optional<QString> &text);
    // Version 1 (1, 1.0 or "1"), kind "agent_run", an "agent_run" object with
    // a whole-number "sequence" (a number, or digits with an optional leading
    // minus) and a boolean "is_terminal".
    static std::optional<AgentRunMetadata> tryParseMap(const QJsonObject &json);
    // Whether the text is a JSON object whose "kind" is "agent_run", readable
    // or not: such a message announces a run even when tryParse refuses it.
    static bool hasAgentRunKind(const std::optional<QString> &text);

    const std::optional<QString> &status() const { return _f.status; }
    const QString &statusText() const { return _f.statusText; }
    qint64 sequence() const { return _f.sequence; }
    bool isTerminal() const { return _f.isTerminal; }
    const QString &errorCode() const { return _f.errorCode; }

private:
    Fields _f;
};
