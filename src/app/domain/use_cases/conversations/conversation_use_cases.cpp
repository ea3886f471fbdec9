/*
 * Carries out the conversation commands, each as a coroutine that turns a single repository call
 * into a Result. Where input is checked, a refusal returns before the repository is called, so
 * nothing is sent. Otherwise the repository's task goes through guarded, or guardedVoid where
 * success has no value, together with the words for an unexpected failure, and the outcome is
 * awaited. The classes share no state beyond the repository passed to them. Creation holds most of
 * the rules, since public, private and direct conversations differ in the name, members and tags
 * they accept.
 */
#include "domain/use_cases/conversations/conversation_use_cases.h"

#include "domain/use_cases/conversations/conversation_use_case_support.h"

#include <algorithm>

namespace conversation_use_case {

// Shared by the commands here that refuse an empty conversation id, so they all answer with the
// same words.
const QString kConversationIdRequired = QStringLiteral("conversation_id is required");

// Trimmed, blank ids dropped, each id once in the order first given.
QStringList cleanTagIds(const std::optional<QStringList> &tagIds)
{
    // For example " a ", "", "a", "b" gives "a", "b": the blank is dropped and the second "a"
    // equals the first once trimmed. No list at all gives an empty one.
    QStringList clean;
    for (const QString &id : tagIds.value_or(QStringList())) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !clean.contains(trimmed))
            clean.append(trimmed);
    }
    return clean;
}

} // namespace conversation_use_case

LoadConversationsUseCase::LoadConversationsUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// Both arguments go on as given, an empty list of types included.
QCoro::Task<Result<QList<Conversation>>> LoadConversationsUseCase::execute(QString spaceId, QStringList types)
{
    // The repository is called while the arguments are evaluated, so guarded receives the task and
    // not the call. No member is read after this statement; the same holds for the other commands
    // here.
    QCoro::Task<Result<QList<Conversation>>> work = conversation_use_case::guarded(
        _repository->loadConversations(spaceId, types), QStringLiteral("Unexpected error loading conversations: "));
    co_return co_await std::move(work);
}

LoadDirectChatsUseCase::LoadDirectChatsUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<DirectChat>>> LoadDirectChatsUseCase::execute(QString spaceId)
{
    QCoro::Task<Result<QList<DirectChat>>> work = conversation_use_case::guarded(
        _repository->loadDirectChats(spaceId), QStringLiteral("Unexpected error loading direct chats: "));
    co_return co_await std::move(work);
}

SyncConversationsUseCase::SyncConversationsUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<ConversationSyncResult>> SyncConversationsUseCase::execute(QString spaceId, QString updatedSince)
{
    // The page limit is fixed here, so a caller who wants more has to ask again with a newer
    // timestamp.
    QCoro::Task<Result<ConversationSyncResult>> work = conversation_use_case::guarded(
        _repository->syncConversations(spaceId, updatedSince, ConversationRepository::kSyncPageLimit),
        QStringLiteral("Unexpected error syncing conversations: "));
    co_return co_await std::move(work);
}

GetConversationMembersUseCase::GetConversationMembersUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ConversationMember>>> GetConversationMembersUseCase::execute(QString conversationId)
{
    // No words of its own: an unexpected failure reads as the failure alone.
    QCoro::Task<Result<QList<ConversationMember>>> work
        = conversation_use_case::guarded(_repository->getConversationMembers(conversationId), QString());
    co_return co_await std::move(work);
}

CreateConversationUseCase::CreateConversationUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// Checks run from name to tags to members, and the first that fails decides the message. Only when
// all have passed is the request built.
QCoro::Task<Result<Conversation>> CreateConversationUseCase::execute(bool isPublic,
    std::optional<QStringList> memberIds, QString name, QString spaceId, ConversationType type, QString currentUserId,
    bool isDirect, std::optional<QStringList> tagIds)
{
    // Direct chats are exempt from both name checks because their name is not sent.
    if (!isDirect && name.isEmpty())
        co_return conversation_use_case::refused<Conversation>(QStringLiteral("Conversation name is required"));
    if (!isDirect && name.size() > kMaxNameLength)
        co_return conversation_use_case::refused<Conversation>(
            QStringLiteral("Conversation name must be less than 100 characters"));
    // Cleaned before the test, so a list holding only blanks counts as no tags and does not get a
    // public or direct conversation refused.
    const QStringList tags = conversation_use_case::cleanTagIds(tagIds);
    if (!tags.isEmpty() && (isPublic || isDirect))
        co_return conversation_use_case::refused<Conversation>(
            QStringLiteral("Tags are only supported for private non-direct conversations"));

    // Only a missing list falls back to the current user; an empty list stays empty at this point
    // and is dealt with below.
    QStringList members = memberIds.value_or(QStringList { currentUserId });
    if (isDirect) {
        // The caller may include the current user or not: both "me, peer" and "peer" leave just
        // the peer. With no list given, "me" is removed, nothing is left and the chat is refused.
        members.removeOne(currentUserId);
        if (members.size() != 1)
            co_return conversation_use_case::refused<Conversation>(
                QStringLiteral("Direct conversation requires exactly one peer member"));
    } else {
        // The current user is always a member of a conversation that is not direct. If missing,
        // they go first: "a, b" becomes "me, a, b". If present, the order stays as it was.
        if (!members.contains(currentUserId))
            members.prepend(currentUserId);
        // Compares every id instead of counting, so a list that merely repeats the current user
        // still counts as being alone.
        const bool onlyMe = std::all_of(
            members.cbegin(), members.cend(), [&currentUserId](const QString &id) { return id == currentUserId; });
        // A private conversation needs someone besides its creator, and a single tag is enough for
        // that. A public one may start with the creator alone.
        if (!isPublic && onlyMe && tags.isEmpty())
            co_return conversation_use_case::refused<Conversation>(
                QStringLiteral("Select at least one member or tag for a private conversation"));
    }

    NewConversation request;
    request.spaceId = spaceId;
    request.name = isDirect ? QString(QLatin1String("")) : name;
    request.type = type;
    request.isPublic = isPublic;
    request.isDirect = isDirect;
    request.memberIds = members;
    // Assigned only when a tag is left after cleaning; otherwise the field keeps its default.
    if (!tags.isEmpty())
        request.tagIds = tags;
    // The request is moved into the call and must not be read afterwards.
    QCoro::Task<Result<Conversation>> work
        = conversation_use_case::guarded(_repository->createConversation(std::move(request)),
            QStringLiteral("Unexpected error creating conversation: "));
    co_return co_await std::move(work);
}

UpdateConversationUseCase::UpdateConversationUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<Conversation>> UpdateConversationUseCase::execute(QString conversationId, QString newName)
{
    if (conversationId.isEmpty())
        co_return conversation_use_case::refused<Conversation>(conversation_use_case::kConversationIdRequired);
    // Trimmed before the test, so a name of spaces alone is refused, and "  Team  " is sent as
    // "Team".
    const QString trimmed = newName.trimmed();
    if (trimmed.isEmpty())
        co_return conversation_use_case::refused<Conversation>(QStringLiteral("Name cannot be empty"));
    QCoro::Task<Result<Conversation>> work
        = conversation_use_case::guarded(_repository->updateConversation(conversationId, trimmed),
            QStringLiteral("Unexpected error updating conversation: "));
    co_return co_await std::move(work);
}

DeleteConversationUseCase::DeleteConversationUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<DeletedConversation>>> DeleteConversationUseCase::execute(QString conversationId)
{
    // The refusal has to name the same result type as execute, here the list, although it carries
    // no list.
    if (conversationId.isEmpty())
        co_return conversation_use_case::refused<QList<DeletedConversation>>(
            conversation_use_case::kConversationIdRequired);
    QCoro::Task<Result<QList<DeletedConversation>>> work = conversation_use_case::guarded(
        _repository->deleteConversation(conversationId), QStringLiteral("Unexpected error deleting conversation: "));
    co_return co_await std::move(work);
}

ManageConversationAccessUseCase::ManageConversationAccessUseCase(std::shared_ptr<ConversationRepository> repository)
    : _repository(std::move(repository))
{
}

// The checks run in the order id, action, subject type, subject id; with several bad arguments the
// caller hears only about the first.
QCoro::Task<VoidResult> ManageConversationAccessUseCase::execute(
    QString action, QString conversationId, QString subjectId, QString subjectType)
{
    if (conversationId.isEmpty())
        co_return conversation_use_case::refused<Unit>(conversation_use_case::kConversationIdRequired);
    // The comparison is case-sensitive and nothing is trimmed: "add" or " ADD" is refused.
    if (action != QLatin1String("ADD") && action != QLatin1String("REMOVE"))
        co_return conversation_use_case::refused<Unit>(QStringLiteral("action must be ADD or REMOVE"));
    if (subjectType != QLatin1String("user") && subjectType != QLatin1String("tag"))
        co_return conversation_use_case::refused<Unit>(QStringLiteral("subject_type must be user or tag"));
    if (subjectId.isEmpty())
        co_return conversation_use_case::refused<Unit>(QStringLiteral("subject_id is required"));
    QCoro::Task<VoidResult> work = conversation_use_case::guardedVoid(
        _repository->manageConversationAccess(action, conversationId, subjectId, subjectType),
        QStringLiteral("Unexpected error managing conversation access: "));
    co_return co_await std::move(work);
}
