#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/conversation_sync_result.h"
#include "domain/entities/deleted_conversation.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/thread_info.h"
#include "domain/events/message_server_events.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// "conversation.create" as the create use case hands it over: for a direct
// chat the members are only the peer and the name is empty.
struct NewConversation
{
    QString spaceId {};
    QString name {};
    ConversationType type = ConversationType::chat;
    bool isPublic = false;
    bool isDirect = false;
    QStringList memberIds {};
    std::optional<QStringList> tagIds {}; // sent only when present and not empty
};

// The server's conversation and thread requests, one request per operation.
// Failures are ApiException kinds: the server's refusals mapped by
// operation, the link's own failures unchanged, and anything unreadable an
// UnknownApiException "Failed to <operation>: <error>". Lists keep the
// server's order.
class ConversationRepository
{
public:
    static constexpr int kSyncPageLimit = 200;
    static constexpr int kThreadListLimit = 100;

    virtual ~ConversationRepository() = default;

    // `types`: kind names ("chat", "channel", "voice").
    [[nodiscard]] virtual QCoro::Task<QList<Conversation>> loadConversations(QString spaceId, QStringList types) = 0;
    [[nodiscard]] virtual QCoro::Task<QList<DirectChat>> loadDirectChats(QString spaceId) = 0;
    // One page of the conversations changed since `updatedSince` (ISO-8601,
    // UTC). A watermark the server no longer accepts is a StaleSyncException;
    // a rate limit an UnknownApiException "rate_limit_exceeded".
    [[nodiscard]] virtual QCoro::Task<ConversationSyncResult> syncConversations(
        QString spaceId, QString updatedSince, int limit = kSyncPageLimit)
        = 0;
    [[nodiscard]] virtual QCoro::Task<QList<ConversationMember>> getConversationMembers(QString conversationId) = 0;
    [[nodiscard]] virtual QCoro::Task<Conversation> createConversation(NewConversation conversation) = 0;
    [[nodiscard]] virtual QCoro::Task<Conversation> updateConversation(QString conversationId, QString newName) = 0;
    // The conversation and whatever went with it (its threads).
    [[nodiscard]] virtual QCoro::Task<QList<DeletedConversation>> deleteConversation(QString conversationId) = 0;
    // `action` "ADD" or "REMOVE", `subjectType` "user" or "tag".
    [[nodiscard]] virtual QCoro::Task<> manageConversationAccess(
        QString action, QString conversationId, QString subjectId, QString subjectType)
        = 0;
    [[nodiscard]] virtual QCoro::Task<Conversation> createThread(
        QStringList memberIds, QString parentConversationId, QString rootMessageId, QString title)
        = 0;
    // The thread's root message; none without a reply.
    [[nodiscard]] virtual QCoro::Task<server::ThreadData> getThread(QString threadId) = 0;
    // `filter` "pinned" or "unread"; only the first 100 threads are asked for.
    [[nodiscard]] virtual QCoro::Task<QList<ThreadInfo>> listThreads(QString filter, QString spaceId) = 0;
    // The pinned thread as the server describes it; nothing without a reply.
    [[nodiscard]] virtual QCoro::Task<server::ThreadPinned> pinThread(QString conversationId, QString threadId) = 0;
    [[nodiscard]] virtual QCoro::Task<> unpinThread(QString threadId) = 0;
    [[nodiscard]] virtual QCoro::Task<> updateThreadTitle(QString threadId, QString title) = 0;
};
