/*
 * Manages a space's invite links and the join requests that come from people who want in. Each
 * coroutine checks its arguments in order and returns a ValidationException failure at the first
 * broken rule. Arguments that pass are handed to the shared SpaceRepository, and its task is
 * awaited through space_use_case::guarded with an error prefix naming the action. The two helpers
 * below serve these checks: one builds the refusal, the other looks for blank ids in a list.
 */
#include "domain/use_cases/invitations/invite_link_use_cases.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

namespace {

// T is the success type of the calling coroutine and has to be written out, since the message does
// not reveal it. Messages are read as Latin-1, so they must not hold characters outside it.
template <typename T> Result<T> inviteRefusal(const char *message)
{
    return Result<T>::failure(ValidationException(QString::fromLatin1(message)));
}

// True as soon as one id is empty or only whitespace: {"a", " "} gives true, {"a", "b"} false. An
// empty list gives false, so callers that need at least one id must test for that themselves.
bool anyBlank(const QStringList &ids)
{
    return std::any_of(ids.begin(), ids.end(), [](const QString &id) { return id.trimmed().isEmpty(); });
}

} // namespace

ListSpaceInviteLinksUseCase::ListSpaceInviteLinksUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<SpaceInviteLink>>> ListSpaceInviteLinksUseCase::execute(QString spaceId)
{
    if (spaceId.isEmpty())
        co_return inviteRefusal<QList<SpaceInviteLink>>("Space ID cannot be empty");
    // The id is moved because it is not needed after this call; any later use of it in this
    // coroutine would read a moved-from string.
    co_return co_await space_use_case::guarded(
        _repository->listInviteLinks(std::move(spaceId)), QStringLiteral("Unexpected error listing invite links: "));
}

GenerateSpaceInviteLinkUseCase::GenerateSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<GenerateSpaceInviteLinkResult>> GenerateSpaceInviteLinkUseCase::execute(
    QString spaceId, InviteLinkSpec spec)
{
    using R = GenerateSpaceInviteLinkResult;
    if (spaceId.isEmpty())
        co_return inviteRefusal<R>("Space ID cannot be empty");
    // Zero is accepted for both the lifetime and the use count; -1 is refused. The lifetime is
    // tested first, so when both are negative its message is the one returned.
    if (spec.ttlMinutes < 0)
        co_return inviteRefusal<R>("TTL cannot be negative");
    if (spec.maxUses < 0)
        co_return inviteRefusal<R>("Max uses cannot be negative");
    // Tags are optional: an empty list passes, while a list with one blank entry is refused as a
    // whole.
    if (anyBlank(spec.tagIds))
        co_return inviteRefusal<R>("Tag IDs cannot be empty");
    co_return co_await space_use_case::guarded(_repository->generateInviteLink(std::move(spaceId), std::move(spec)),
        QStringLiteral("Unexpected error generating invite link: "));
}

UpdateSpaceInviteLinkUseCase::UpdateSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceInviteLink>> UpdateSpaceInviteLinkUseCase::execute(
    QString spaceId, QString linkId, InviteLinkChange change)
{
    // One message covers both ids, so the caller cannot tell from it which one was empty.
    if (spaceId.isEmpty() || linkId.isEmpty())
        co_return inviteRefusal<SpaceInviteLink>("Space ID and link ID are required");
    // The tag list is looked at only when the change carries one. Testing the optional first is
    // required, because dereferencing an absent one is undefined behaviour.
    if (change.tagIds && anyBlank(*change.tagIds))
        co_return inviteRefusal<SpaceInviteLink>("Tag IDs cannot be empty");
    co_return co_await space_use_case::guarded(
        _repository->updateInviteLink(std::move(spaceId), std::move(linkId), std::move(change)),
        QStringLiteral("Unexpected error updating invite link: "));
}

RevokeSpaceInviteLinkUseCase::RevokeSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceInviteLink>> RevokeSpaceInviteLinkUseCase::execute(QString spaceId, QString linkId)
{
    if (spaceId.isEmpty() || linkId.isEmpty())
        co_return inviteRefusal<SpaceInviteLink>("Space ID and link ID are required");
    co_return co_await space_use_case::guarded(_repository->revokeInviteLink(std::move(spaceId), std::move(linkId)),
        QStringLiteral("Unexpected error revoking invite link: "));
}

UpdateAllowInviteLinksUseCase::UpdateAllowInviteLinksUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<bool>> UpdateAllowInviteLinksUseCase::execute(QString spaceId, bool allow)
{
    if (spaceId.isEmpty())
        co_return inviteRefusal<bool>("Space ID cannot be empty");
    // Both true and false are valid, so the flag needs no check; only the space id can cause a
    // refusal.
    co_return co_await space_use_case::guarded(_repository->updateAllowInviteLinks(std::move(spaceId), allow),
        QStringLiteral("Unexpected error updating invite link setting: "));
}

ListSpaceJoinRequestsUseCase::ListSpaceJoinRequestsUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceJoinRequestsPage>> ListSpaceJoinRequestsUseCase::execute(
    QString spaceId, std::optional<QString> cursor)
{
    if (spaceId.isEmpty())
        co_return inviteRefusal<SpaceJoinRequestsPage>("Space ID cannot be empty");
    // A missing cursor is sent as a null string. Page size and the "pending" status are fixed
    // here, so callers can choose the position in the list but not which requests are listed.
    co_return co_await space_use_case::guarded(_repository->listJoinRequests(std::move(spaceId),
                                                   cursor.value_or(QString()), pageSize, QStringLiteral("pending")),
        QStringLiteral("Unexpected error listing join requests: "));
}

ApproveSpaceJoinRequestUseCase::ApproveSpaceJoinRequestUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceJoinRequest>> ApproveSpaceJoinRequestUseCase::execute(QString spaceId, QString requestId)
{
    // Both ids must be present, because the request is addressed by the space and its own id
    // together.
    if (spaceId.isEmpty() || requestId.isEmpty())
        co_return inviteRefusal<SpaceJoinRequest>("Space ID and request ID are required");
    co_return co_await space_use_case::guarded(
        _repository->approveJoinRequest(std::move(spaceId), std::move(requestId)),
        QStringLiteral("Unexpected error approving join request: "));
}

RejectSpaceJoinRequestUseCase::RejectSpaceJoinRequestUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceJoinRequest>> RejectSpaceJoinRequestUseCase::execute(QString spaceId, QString requestId)
{
    if (spaceId.isEmpty() || requestId.isEmpty())
        co_return inviteRefusal<SpaceJoinRequest>("Space ID and request ID are required");
    co_return co_await space_use_case::guarded(_repository->rejectJoinRequest(std::move(spaceId), std::move(requestId)),
        QStringLiteral("Unexpected error rejecting join request: "));
}

BulkApproveSpaceJoinRequestsUseCase::BulkApproveSpaceJoinRequestsUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<BulkApproveJoinRequestsResult>> BulkApproveSpaceJoinRequestsUseCase::execute(
    QString spaceId, QStringList requestIds)
{
    using R = BulkApproveJoinRequestsResult;
    if (spaceId.isEmpty())
        co_return inviteRefusal<R>("Space ID cannot be empty");
    // The isEmpty test is needed beside anyBlank, which returns false for an empty list and would
    // let it through.
    if (requestIds.isEmpty() || anyBlank(requestIds))
        co_return inviteRefusal<R>("Request IDs are required");
    // Exactly 50 ids pass and 51 are refused outright, not cut down to the limit. Duplicates are
    // not removed, so each one counts. The message repeats the number and must be changed together
    // with maxRequests.
    if (requestIds.size() > maxRequests)
        co_return inviteRefusal<R>("Cannot approve more than 50 requests at once");
    co_return co_await space_use_case::guarded(
        _repository->bulkApproveJoinRequests(std::move(spaceId), std::move(requestIds)),
        QStringLiteral("Unexpected error bulk approving join requests: "));
}
