#pragma once

#include "core/errors/api_exception.h"
#include "core/time/clock.h"
#include "domain/repositories/conversation_repository.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>

// Conversation repository for use-case tests: records every call as one line
// and answers from scripted outcomes after a delay on the process clock.
class FakeConversationRepository : public ConversationRepository
{
public:
    using SyncReply = std::function<ConversationSyncResult()>;

    QStringList calls;
    qint64 delayMs = 100;
    // Per space, the replies to its next sync pages; once they run out every
    // page is empty, without more and without a timestamp.
    QHash<QString, std::deque<SyncReply>> syncReplies;
    // "conversations:<space>", "direct:<space>", "pinned:<space>",
    // "unread:<space>": these calls fail with "boom".
    QSet<QString> failing;
    QList<Conversation> conversations;
    QList<DirectChat> directChats;
    QList<ThreadInfo> threads;
    // Every conversation's members, answered at once.
    QList<ConversationMember> members;

    QCoro::Task<QList<Conversation>> loadConversations(QString spaceId, QStringList types) override
    {
        calls << QStringLiteral("conversations %1 %2").arg(spaceId, types.join(QLatin1Char(',')));
        co_await pause(QStringLiteral("conversations:") + spaceId);
        co_return conversations;
    }
    QCoro::Task<QList<DirectChat>> loadDirectChats(QString spaceId) override
    {
        calls << QStringLiteral("direct ") + spaceId;
        co_await pause(QStringLiteral("direct:") + spaceId);
        co_return directChats;
    }
    QCoro::Task<ConversationSyncResult> syncConversations(QString spaceId, QString updatedSince, int) override
    {
        calls << QStringLiteral("sync %1 %2").arg(spaceId, updatedSince);
        co_await pause({});
        std::deque<SyncReply> &replies = syncReplies[spaceId];
        if (replies.empty())
            co_return ConversationSyncResult {};
        SyncReply reply = std::move(replies.front());
        replies.pop_front();
        co_return reply();
    }
    QCoro::Task<QList<ThreadInfo>> listThreads(QString filter, QString spaceId) override
    {
        calls << QStringLiteral("threads %1 %2").arg(filter, spaceId);
        co_await pause(filter + QLatin1Char(':') + spaceId);
        co_return threads;
    }

    QCoro::Task<QList<ConversationMember>> getConversationMembers(QString conversationId) override
    {
        calls << QStringLiteral("members ") + conversationId;
        co_return members;
    }
    QCoro::Task<Conversation> createConversation(NewConversation) override
    {
        throw UnknownApiException(QStringLiteral("not scripted"));
        co_return Conversation::fromJson({});
    }
    QCoro::Task<Conversation> updateConversation(QString, QString) override
    {
        throw UnknownApiException(QStringLiteral("not scripted"));
        co_return Conversation::fromJson({});
    }
    QCoro::Task<QList<DeletedConversation>> deleteConversation(QString) override { co_return {}; }
    QCoro::Task<> manageConversationAccess(QString, QString, QString, QString) override { co_return; }
    QCoro::Task<Conversation> createThread(QStringList, QString, QString, QString) override
    {
        throw UnknownApiException(QStringLiteral("not scripted"));
        co_return Conversation::fromJson({});
    }
    QCoro::Task<QJsonObject> getThread(QString) override { co_return {}; }
    QCoro::Task<QJsonObject> pinThread(QString, QString) override { co_return {}; }
    QCoro::Task<> unpinThread(QString) override { co_return; }
    QCoro::Task<> updateThreadTitle(QString, QString) override { co_return; }

private:
    QCoro::Task<> pause(QString operation)
    {
        if (delayMs > 0) {
            QCoro::Task<> wait = delay(delayMs);
            co_await std::move(wait);
        }
        if (!operation.isEmpty() && failing.contains(operation))
            throw UnknownApiException(QStringLiteral("boom"));
    }
};
