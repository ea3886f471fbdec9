#pragma once

#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"
#include "domain/entities/message.h"
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"
#include "domain/entities/search_message_result.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The attachment entries of a send or an edit, as the composer and the
// attachment tray build them; passed to the server unchanged.
using AttachmentEntries = QList<QJsonObject>;
// Reactions of several messages, by message id.
using ReactionsByMessage = QHash<QString, QList<ReactionSummary>>;

// One "search.messages" request. Optional parts are sent only when given and
// not empty (the cursor after trimming).
struct SearchMessagesQuery
{
    QString query {};
    QStringList spaceIds {};
    std::optional<QString> conversationId {};
    std::optional<QString> fromUserId {};
    bool hasAttachments = false;
    std::optional<QString> cursor {};
    int limit = 30;
};

// One "message.list" page. Every bound given applies together.
struct MessagePageQuery
{
    static constexpr int kPageSize = 50;

    QString conversationId {};
    int limit = kPageSize;
    std::optional<int> beforeMsgIndex {};
    std::optional<int> afterMsgIndex {};
    std::optional<int> aroundMsgIndex {};
    // The catch-up's watermark as ISO-8601 text.
    std::optional<QString> updatedSince {};
};

// Every message request. A server refusal fails as UnknownApiException with
// the server's text (a send to someone who deleted their account as
// RecipientDeletedException, a command answered only to the sender as
// EphemeralCommandException); link failures pass unchanged; an unreadable
// reply fails as UnknownApiException "Failed to <operation>: <error>".
class MessageRepository
{
public:
    virtual ~MessageRepository() = default;

    virtual QCoro::Task<SendMessageResult> sendMessage(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
        std::optional<QString> parentMessageId)
        = 0;
    // Newest first.
    virtual QCoro::Task<QList<Message>> loadMessages(MessagePageQuery query) = 0;
    // The attachments are sent (an empty list when none are given) only when
    // they changed.
    virtual QCoro::Task<> editMessage(QString conversationId, QString messageId, QString text,
        std::optional<AttachmentEntries> attachments, bool attachmentsChanged,
        std::optional<QList<MentionDetail>> mentionDetails)
        = 0;
    virtual QCoro::Task<> deleteMessage(QString messageId) = 0;
    // Retried on link failures; a mark lost after the retries is logged and
    // then fails, so that nothing counts it as read.
    virtual QCoro::Task<> markAsRead(QString conversationId, int msgIndex) = 0;
    // Never fails; failures are logged.
    virtual QCoro::Task<> markMentionRead(QString messageId) = 0;
    virtual QCoro::Task<> markAttentionSeen(QString conversationId) = 0;
    // The message's reactions after the toggle.
    virtual QCoro::Task<QList<ReactionSummary>> toggleReaction(QString messageId, QString reactionKey) = 0;
    virtual QCoro::Task<QList<ReactionSummary>> getMessageReactions(QString messageId) = 0;
    virtual QCoro::Task<ReactionsByMessage> getMessageReactionsBatch(QString conversationId, QStringList messageIds)
        = 0;
    virtual QCoro::Task<QList<ReactionPreset>> getReactionPresets(QString spaceId) = 0;
    // The preset as the server stored it.
    virtual QCoro::Task<ReactionPreset> upsertReactionPreset(QString spaceId, ReactionPreset preset) = 0;
    virtual QCoro::Task<QList<MentionTarget>> searchMentions(
        QString conversationId, int limit, QString query, QString spaceId)
        = 0;
    // A rate limit reported by the server fails with RateLimitException
    // "Rate limit exceeded" (no retry-after).
    virtual QCoro::Task<SearchMessagesPage> searchMessages(SearchMessagesQuery query) = 0;
};
