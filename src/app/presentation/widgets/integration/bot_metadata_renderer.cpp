/*
 * Hands the metadata and the four fallback ids straight to BotMessageContent::readPoll, which does
 * the reading; no state is kept here.
 */
#include "presentation/widgets/integration/bot_metadata_renderer.h"

#include "domain/entities/bot_message_content.h"

std::optional<Poll> BotMetadataRenderer::extractNativePoll(const std::optional<QString> &metadata,
    const QString &messageId, const QString &conversationId, const QString &spaceId, const QString &authorId)
{
    return BotMessageContent::readPoll(metadata, messageId, conversationId, spaceId, authorId);
}
