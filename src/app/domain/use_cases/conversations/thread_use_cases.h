#pragma once

#include "core/errors/result.h"
#include "domain/repositories/conversation_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// The thread use cases. Each checks its input, makes one request and never
// throws: every failure comes back in the Result.

class CreateThreadUseCase
{
public:
    explicit CreateThreadUseCase(std::shared_ptr<ConversationRepository> repository);
    // The thread of the root message, as a conversation.
    [[nodiscard]] QCoro::Task<Result<Conversation>> execute(
        QStringList memberIds, QString parentConversationId, QString rootMessageId, QString title);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// The "thread.get" reply: the thread's root message.
class GetThreadDataUseCase
{
public:
    explicit GetThreadDataUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<server::ThreadData>> execute(QString threadId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// A space's pinned or unread threads (`filter` "pinned" or "unread").
class GetPinnedThreadsUseCase
{
public:
    explicit GetPinnedThreadsUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<ThreadInfo>>> execute(QString filter, QString spaceId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// Pins a thread of a conversation; the reply describes the pinned thread.
class PinThreadUseCase
{
public:
    explicit PinThreadUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<Result<server::ThreadPinned>> execute(QString conversationId, QString threadId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

class UnpinThreadUseCase
{
public:
    explicit UnpinThreadUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString threadId);

private:
    std::shared_ptr<ConversationRepository> _repository;
};

// Renames a thread; the title is sent trimmed.
class UpdateThreadTitleUseCase
{
public:
    explicit UpdateThreadTitleUseCase(std::shared_ptr<ConversationRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString threadId, QString title);

private:
    std::shared_ptr<ConversationRepository> _repository;
};
