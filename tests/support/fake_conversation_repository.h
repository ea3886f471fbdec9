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
    // Every conversation's members, answered at once unless membersDelayMs is set.
    QList<ConversationMember> members;
    // One conversation's members, instead of `members`.
    QHash<QString, QList<ConversationMember>> membersByConversation;
    // When above 0 a member list waits this long; "members:<id>" in `failing` then fails it.
    qint64 membersDelayMs = 0;
    // Per filter ("pinned", "unread"), when set, instead of `threads`.
    QHash<QString, QList<ThreadInfo>> threadsByFilter;
    // Creations answer through these when set; the requests are recorded.
    std::function<Conversation(const NewConversation &)> onCreate;
    std::function<Conversation(QStringList, QString, QString, QString)> onCreateThread;
    QList<NewConversation> created;
    server::ThreadPinned pinReply;
    server::ThreadData threadReply;
    // "create", "createThread", "pin", "unpin", "title", "thread": these fail with "boom".
    QSet<QString> failingWrites;

    QCoro::Task<QList<Conversation>> loadConversations(QString spaceId, QStringList types) override
    {
        calls << QStringLiteral("conversations %1 %2").arg(spaceId, types.join(QLatin1Char(',')));
        co_await pause(QStringLiteral("conversations:") + spaceId);
        co_return QList<Conversation>(conversations); // a copy: co_return would move the member
    }
    QCoro::Task<QList<DirectChat>> loadDirectChats(QString spaceId) override
    {
        calls << QStringLiteral("direct ") + spaceId;
        co_await pause(QStringLiteral("direct:") + spaceId);
        co_return QList<DirectChat>(directChats);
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
        co_return threadsByFilter.value(filter, threads);
    }

    QCoro::Task<QList<ConversationMember>> getConversationMembers(QString conversationId) override
    {
        calls << QStringLiteral("members ") + conversationId;
        if (membersDelayMs > 0) {
            QCoro::Task<> wait = delay(membersDelayMs);
            co_await std::move(wait);
            if (failing.contains(QStringLiteral("members:") + conversationId))
                throw UnknownApiException(QStringLiteral("boom"));
        }
        co_return membersByConversation.value(conversationId, members);
    }
    QCoro::Task<Conversation> createConversation(NewConversation request) override
    {
        calls << QStringLiteral("create %1 %2").arg(request.spaceId, request.memberIds.join(QLatin1Char(',')));
        created << request;
        co_await pause(QStringLiteral("create"));
        if (!onCreate || failingWrites.contains(QStringLiteral("create")))
            throw UnknownApiException(QStringLiteral("boom"));
        co_return onCreate(request);
    }
    QCoro::Task<Conversation> updateConversation(QString, QString) override
    {
        throw UnknownApiException(QStringLiteral("not scripted"));
        co_return Conversation::fromJson({});
    }
    QCoro::Task<QList<DeletedConversation>> deleteConversation(QString) override { co_return {}; }
    // Per subject id: the message a grant or removal of it is refused with.
    QHash<QString, QString> accessRefusals;
    QCoro::Task<> manageConversationAccess(
        QString action, QString conversationId, QString subjectId, QString subjectType) override
    {
        calls << QStringLiteral("access %1 %2 %3 %4").arg(action, conversationId, subjectId, subjectType);
        co_await pause({});
        if (accessRefusals.contains(subjectId))
            throw UnknownApiException(accessRefusals.value(subjectId));
    }
    QCoro::Task<Conversation> createThread(QStringList memberIds, QString parent, QString root, QString title) override
    {
        calls << QStringLiteral("createThread %1 %2 %3 %4").arg(memberIds.join(QLatin1Char(',')), parent, root, title);
        co_await pause(QStringLiteral("createThread"));
        if (!onCreateThread || failingWrites.contains(QStringLiteral("createThread")))
            throw UnknownApiException(QStringLiteral("boom"));
        co_return onCreateThread(memberIds, parent, root, title);
    }
    QCoro::Task<server::ThreadData> getThread(QString threadId) override
    {
        calls << QStringLiteral("thread ") + threadId;
        co_await pause(QStringLiteral("thread"));
        if (failingWrites.contains(QStringLiteral("thread")))
            throw UnknownApiException(QStringLiteral("boom"));
        co_return server::ThreadData(threadReply);
    }
    QCoro::Task<server::ThreadPinned> pinThread(QString conversationId, QString threadId) override
    {
        calls << QStringLiteral("pin %1 %2").arg(conversationId, threadId);
        co_await pause(QStringLiteral("pin"));
        if (failingWrites.contains(QStringLiteral("pin")))
            throw UnknownApiException(QStringLiteral("boom"));
        co_return server::ThreadPinned(pinReply);
    }
    QCoro::Task<> unpinThread(QString threadId) override
    {
        calls << QStringLiteral("unpin ") + threadId;
        co_await pause(QStringLiteral("unpin"));
        if (failingWrites.contains(QStringLiteral("unpin")))
            throw UnknownApiException(QStringLiteral("boom"));
    }
    QCoro::Task<> updateThreadTitle(QString threadId, QString title) override
    {
        calls << QStringLiteral("title %1 %2").arg(threadId, title);
        co_await pause(QStringLiteral("title"));
        if (failingWrites.contains(QStringLiteral("title")))
            throw UnknownApiException(QStringLiteral("boom"));
    }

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
