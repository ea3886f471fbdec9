/*
 * Carries out the conversation repository's operations as coroutines, each of which sends one
 * request through the shared ServerRequest member and ends with the parsed records or an
 * exception. Callers have to await the returned task to learn of either.
 */
#pragma once

#include "core/config/api_config.h"
#include "core/logging/api_logger.h"
#include "data/datasources/server_request.h"
#include "domain/repositories/conversation_repository.h"

class WebSocketClient;

// The conversation and thread requests over the WebSocket link. Keeps no
// state between requests, so several may run at once.
class ConversationRepositoryImpl : public ConversationRepository
{
public:
    ConversationRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<Conversation>> loadConversations(QString spaceId, QStringList types) override;
    QCoro::Task<QList<DirectChat>> loadDirectChats(QString spaceId) override;
    QCoro::Task<ConversationSyncResult> syncConversations(QString spaceId, QString updatedSince, int limit) override;
    QCoro::Task<QList<ConversationMember>> getConversationMembers(QString conversationId) override;
    QCoro::Task<Conversation> createConversation(NewConversation conversation) override;
    QCoro::Task<Conversation> updateConversation(QString conversationId, QString newName) override;
    QCoro::Task<QList<DeletedConversation>> deleteConversation(QString conversationId) override;
    // The four arguments share one type, so a swapped pair still compiles; the subject's id comes
    // before its type.
    QCoro::Task<> manageConversationAccess(
        QString action, QString conversationId, QString subjectId, QString subjectType) override;
    QCoro::Task<Conversation> createThread(
        QStringList memberIds, QString parentConversationId, QString rootMessageId, QString title) override;
    QCoro::Task<server::ThreadData> getThread(QString threadId) override;
    QCoro::Task<QList<ThreadInfo>> listThreads(QString filter, QString spaceId) override;
    QCoro::Task<server::ThreadPinned> pinThread(QString conversationId, QString threadId) override;
    QCoro::Task<> unpinThread(QString threadId) override;
    QCoro::Task<> updateThreadTitle(QString threadId, QString title) override;

private:
    // Running requests hold a pointer to this member across their wait, so the repository has to
    // stay alive until the tasks it returned have ended.
    ServerRequest _requests;
};
