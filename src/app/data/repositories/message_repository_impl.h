/*
 * Declares the message repository, whose overrides are coroutines that send a request and yield
 * domain values. They build on two private steps: exchange gets and checks a reply frame, and
 * fetch adds the parsing of its payload.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/message_repository.h"

#include <functional>

class WebSocketClient;

// The message requests over the WebSocket link; keeps no state, so calls
// may overlap freely.
class MessageRepositoryImpl : public MessageRepository
{
public:
    MessageRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    // Besides refusals and link failures, this throws for a deleted recipient and for an ephemeral
    // command answer, so callers need to handle both.
    QCoro::Task<SendMessageResult> sendMessage(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
        std::optional<QString> parentMessageId) override;
    QCoro::Task<QList<Message>> loadMessages(MessagePageQuery query) override;
    QCoro::Task<> editMessage(QString conversationId, QString messageId, QString text,
        std::optional<AttachmentEntries> attachments, bool attachmentsChanged,
        std::optional<QList<MentionDetail>> mentionDetails) override;
    QCoro::Task<> deleteMessage(QString messageId) override;
    // Throws once the retries are used up, so completion means the server took the mark.
    QCoro::Task<> markAsRead(QString conversationId, int msgIndex) override;
    // Completes normally even on failure, which only the log shows.
    QCoro::Task<> markMentionRead(QString messageId) override;
    QCoro::Task<> markAttentionSeen(QString conversationId) override;
    QCoro::Task<QList<ReactionSummary>> toggleReaction(QString messageId, QString reactionKey) override;
    QCoro::Task<QList<ReactionSummary>> getMessageReactions(QString messageId) override;
    // Messages that the reply does not mention are absent from the result.
    QCoro::Task<ReactionsByMessage> getMessageReactionsBatch(QString conversationId, QStringList messageIds) override;
    QCoro::Task<QList<ReactionPreset>> getReactionPresets(QString spaceId) override;
    QCoro::Task<ReactionPreset> upsertReactionPreset(QString spaceId, ReactionPreset preset) override;
    QCoro::Task<QList<MentionTarget>> searchMentions(
        QString conversationId, int limit, QString query, QString spaceId) override;
    QCoro::Task<SearchMessagesPage> searchMessages(SearchMessagesQuery query) override;

private:
    // The reply frame, once it is neither a refusal nor a payload of the wrong kind.
    QCoro::Task<QJsonObject> exchange(ServerRequest::Spec spec) const;
    // The reader gets the payload, not the frame, and reports a bad reply by throwing.
    template <typename T>
    QCoro::Task<T> fetch(ServerRequest::Spec spec, std::function<T(const QJsonObject &payload)> reader) const;

    ServerRequest _requests;
    // Kept beside the copy given to _requests because markAsRead takes its retry policy from here.
    ApiConfig _config;
    // Used by the two methods that log their own failures, markAsRead and markMentionRead.
    ApiLogger _logger;
};
