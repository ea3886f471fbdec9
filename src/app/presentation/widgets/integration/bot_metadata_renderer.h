#pragma once

#include "domain/entities/poll.h"

#include <QString>

#include <optional>

// Reads the native poll of a bot message's metadata; the rows paint the
// rest (see bot_content_view.h).
class BotMetadataRenderer
{
public:
    // The valid poll under "poll" in `metadata`, its message, conversation,
    // space and author ids filled from the arguments where the poll lacks the
    // key and the argument is not empty. Nothing for malformed text, a member
    // of the wrong kind or an invalid poll.
    static std::optional<Poll> extractNativePoll(const std::optional<QString> &metadata, const QString &messageId = {},
        const QString &conversationId = {}, const QString &spaceId = {}, const QString &authorId = {});
};
