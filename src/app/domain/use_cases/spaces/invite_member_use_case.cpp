/*
 * Refuses an empty space id, an empty address or a malformed one, in that order, and otherwise
 * hands both to the repository and returns its string or the failure.
 */
#include "domain/use_cases/spaces/invite_member_use_case.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

#include <QRegularExpression>

InviteMemberUseCase::InviteMemberUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QString>> InviteMemberUseCase::execute(QString spaceId, QString email)
{
    using R = Result<QString>;
    // Built once and shared by later calls. The domain needs a dot followed by at least two ASCII
    // letters, so an ending of one letter fails. Nothing is trimmed here, so an address with a
    // leading space fails too.
    static const QRegularExpression emailPattern(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    if (spaceId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Space ID cannot be empty")));
    if (email.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Email is required")));
    if (!emailPattern.match(email).hasMatch())
        co_return R::failure(ValidationException(QStringLiteral("Invalid email address")));
    try {
        co_return R::success(co_await _repository->inviteMember(std::move(spaceId), std::move(email)));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QString>(QStringLiteral("Unexpected error inviting member: "), e);
    }
}
