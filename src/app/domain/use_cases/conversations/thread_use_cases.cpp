/*
 * Carries out the thread commands through the conversation repository, in the same way as the
 * conversation commands: check, call once, await the guarded outcome. An empty id that a command
 * requires is refused before the repository is reached. Commands whose success has no value use
 * guardedVoid and refuse with Unit. No state is kept between calls, so the commands can run in any
 * order as far as this code is concerned.
 */
#include "domain/use_cases/conversations/thread_use_cases.h"

#include "domain/use_cases/conversations/conversation_use_case_support.h"

namespace conversation_use_case {
// Added to the namespace that the conversation commands use as well; three commands below share
// this message.
const QString kThreadIdRequired = QStringLiteral("thread_id is required");
} // namespace conversation_use_case

CreateThreadUseCase::CreateThreadUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// Only the root message id is required here. Members, parent conversation and title go on as
// given, even if empty.
QCoro::Task<Result<Conversation>> CreateThreadUseCase::execute(
    QStringList memberIds, QString parentConversationId, QString rootMessageId, QString title)
{
    if (rootMessageId.isEmpty())
        co_return conversation_use_case::refused<Conversation>(
            QStringLiteral("root_message_id is required for thread creation"));
    // The first three strings after the members are of one type, in the order parent, root
    // message, title, and must match the repository's parameters; a swap would compile.
    QCoro::Task<Result<Conversation>> work = conversation_use_case::guarded(
        _repository->createThread(memberIds, parentConversationId, rootMessageId, title),
        QStringLiteral("Unexpected error creating thread: "));
    co_return co_await std::move(work);
}

GetThreadDataUseCase::GetThreadDataUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// The reply is a server type passed through unchanged, not turned into a Conversation as in thread
// creation.
QCoro::Task<Result<server::ThreadData>> GetThreadDataUseCase::execute(QString threadId)
{
    if (threadId.isEmpty())
        co_return conversation_use_case::refused<server::ThreadData>(conversation_use_case::kThreadIdRequired);
    QCoro::Task<Result<server::ThreadData>> work = conversation_use_case::guarded(
        _repository->getThread(threadId), QStringLiteral("Unexpected error getting thread: "));
    co_return co_await std::move(work);
}

GetPinnedThreadsUseCase::GetPinnedThreadsUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// The filter is not checked here: any text reaches the repository, whose answer decides.
QCoro::Task<Result<QList<ThreadInfo>>> GetPinnedThreadsUseCase::execute(QString filter, QString spaceId)
{
    QCoro::Task<Result<QList<ThreadInfo>>> work = conversation_use_case::guarded(
        _repository->listThreads(filter, spaceId), QStringLiteral("Unexpected error loading threads: "));
    co_return co_await std::move(work);
}

PinThreadUseCase::PinThreadUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<server::ThreadPinned>> PinThreadUseCase::execute(QString conversationId, QString threadId)
{
    // One check covers both ids, so the message names both even when only one is empty.
    if (threadId.isEmpty() || conversationId.isEmpty())
        co_return conversation_use_case::refused<server::ThreadPinned>(
            QStringLiteral("thread_id and conversation_id are required"));
    QCoro::Task<Result<server::ThreadPinned>> work = conversation_use_case::guarded(
        _repository->pinThread(conversationId, threadId), QStringLiteral("Unexpected error pinning thread: "));
    co_return co_await std::move(work);
}

UnpinThreadUseCase::UnpinThreadUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> UnpinThreadUseCase::execute(QString threadId)
{
    // Unlike pinning, this needs only the thread's id; the conversation plays no part.
    if (threadId.isEmpty())
        co_return conversation_use_case::refused<Unit>(conversation_use_case::kThreadIdRequired);
    QCoro::Task<VoidResult> work = conversation_use_case::guardedVoid(
        _repository->unpinThread(threadId), QStringLiteral("Unexpected error unpinning thread: "));
    co_return co_await std::move(work);
}

UpdateThreadTitleUseCase::UpdateThreadTitleUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> UpdateThreadTitleUseCase::execute(QString threadId, QString title)
{
    // The id is tested before the title, so a call with both empty is told about the id.
    if (threadId.isEmpty())
        co_return conversation_use_case::refused<Unit>(conversation_use_case::kThreadIdRequired);
    // The test and the request use the same trimmed text: " Plan " is sent as "Plan", and a title
    // of spaces alone is refused.
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return conversation_use_case::refused<Unit>(QStringLiteral("Название треда не может быть пустым"));
    QCoro::Task<VoidResult> work = conversation_use_case::guardedVoid(
        _repository->updateThreadTitle(threadId, trimmed), QStringLiteral("Unexpected error updating thread title: "));
    co_return co_await std::move(work);
}
