#pragma once

#include "domain/entities/agent_run_metadata.h"
#include "domain/entities/interactive_metadata.h"
#include "domain/entities/poll.h"
#include "domain/entities/rich_bot_content.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Everything a bot message's metadata text brings, read from one decode of
// the text. Text over the size limit is not read at all, only marked.
struct BotMessageContent
{
    static constexpr qsizetype kMaxMetadataBytes = 256 * 1024;

    std::optional<Poll> poll;
    std::optional<InteractiveMetadata> interactive;
    std::optional<AgentRunMetadata> run;
    // The text announces an agent run, readable or not.
    bool declaresAgentRun = false;
    std::optional<RichBotContent> rich;
    // The text is over the size limit and was not read.
    bool oversized = false;

    // The ids fill the poll's own where it lacks the key.
    static BotMessageContent read(const std::optional<QString> &text, const QString &messageId = {},
        const QString &conversationId = {}, const QString &spaceId = {}, const QString &authorId = {});
    // The decoded object of a metadata text; nothing when it is absent, too
    // large, not JSON or not an object.
    static std::optional<QJsonObject> decode(const std::optional<QString> &text);
    // Only the poll of a metadata text, as `read` would give it.
    static std::optional<Poll> readPoll(const std::optional<QString> &text, const QString &messageId = {},
        const QString &conversationId = {}, const QString &spaceId = {}, const QString &authorId = {});
    // The valid poll under "poll", its ids filled from the arguments.
    static std::optional<Poll> pollFrom(const QJsonObject &metadata, const QString &messageId,
        const QString &conversationId, const QString &spaceId, const QString &authorId);
};
