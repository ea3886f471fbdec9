/*
 * Lets a user preview an invite link, join by it, ask to join, or cancel such a request. Each
 * coroutine trims its argument and refuses a blank one with a ValidationException; otherwise the
 * trimmed text goes to the repository and the task is awaited through space_use_case::guarded with
 * an error prefix of its own.
 */
#include "domain/use_cases/invitations/invite_join_use_cases.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

namespace {

// T cannot be deduced from the message, so callers name it. fromLatin1 reads one byte per
// character, so messages must stay within Latin-1; Cyrillic text would come out garbled.
template <typename T> Result<T> refused(const char *message)
{
    return Result<T>::failure(ValidationException(QString::fromLatin1(message)));
}

// Shared by the three use cases that take a token, so they refuse a blank one in the same words.
constexpr const char *kEmptyToken = "Invite token cannot be empty";

} // namespace

PreviewSpaceInviteLinkUseCase::PreviewSpaceInviteLinkUseCase(std::shared_ptr<InviteJoinRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceInvitePreview>> PreviewSpaceInviteLinkUseCase::execute(QString token)
{
    // A token pasted as " abc " is sent as "abc", and one made of spaces ends as the empty-token
    // refusal.
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        co_return refused<SpaceInvitePreview>(kEmptyToken);
    co_return co_await space_use_case::guarded(
        _repository->previewInviteLink(trimmed), QStringLiteral("Unexpected error loading invite preview: "));
}

JoinSpaceInviteLinkUseCase::JoinSpaceInviteLinkUseCase(std::shared_ptr<InviteJoinRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceInviteJoinResult>> JoinSpaceInviteLinkUseCase::execute(QString token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        co_return refused<SpaceInviteJoinResult>(kEmptyToken);
    co_return co_await space_use_case::guarded(
        _repository->joinInviteLink(trimmed), QStringLiteral("Unexpected error joining by invite link: "));
}

RequestSpaceInviteJoinUseCase::RequestSpaceInviteJoinUseCase(std::shared_ptr<InviteJoinRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceInviteJoinResult>> RequestSpaceInviteJoinUseCase::execute(QString token)
{
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        co_return refused<SpaceInviteJoinResult>(kEmptyToken);
    co_return co_await space_use_case::guarded(
        _repository->requestInviteJoin(trimmed), QStringLiteral("Unexpected error requesting invite join: "));
}

CancelSpaceInviteJoinRequestUseCase::CancelSpaceInviteJoinRequestUseCase(
    std::shared_ptr<InviteJoinRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceJoinRequest>> CancelSpaceInviteJoinRequestUseCase::execute(QString requestId)
{
    // This takes the id of a join request, not an invite token, hence the separate message.
    const QString trimmed = requestId.trimmed();
    if (trimmed.isEmpty())
        co_return refused<SpaceJoinRequest>("Request ID cannot be empty");
    co_return co_await space_use_case::guarded(
        _repository->cancelInviteJoinRequest(trimmed), QStringLiteral("Unexpected error cancelling join request: "));
}
