/*
 * Finds the members of a space who carry a given tag by joining two requests: the space's tag
 * assignments give the user ids, and a member query filtered by those ids gives the members. The
 * provider keeps no result, so each call asks afresh.
 */
#include "presentation/providers/space_tag_members_provider.h"

#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"

namespace {

// A missing use case, a missing or empty space id and a refused request all end in an empty list,
// so callers cannot tell a failure from a tag nobody has. Parameters are taken by value because
// they must outlive the suspensions.
QCoro::Task<QList<SpaceMember>> listTagMembers(std::shared_ptr<GetSpaceTagAssignmentsUseCase> assignments,
    std::shared_ptr<GetSpaceMembersUseCase> members, std::optional<QString> spaceId, QString tagId)
{
    if (!assignments || !members || !spaceId || spaceId->isEmpty())
        co_return QList<SpaceMember>();
    QCoro::Task<Result<SpaceTagAssignmentsData>> asking = assignments->execute(*spaceId);
    const Result<SpaceTagAssignmentsData> tagged = co_await std::move(asking);
    if (!tagged.isSuccess())
        co_return QList<SpaceMember>();
    QStringList userIds;
    for (const SpaceTagAssignment &assignment : tagged.data()->assignments) {
        if (assignment.tagIds.contains(tagId))
            userIds << assignment.userId;
    }
    // With no user carrying the tag, the second request is skipped.
    if (userIds.isEmpty())
        co_return QList<SpaceMember>();
    SpaceMembersQuery query;
    query.spaceId = *spaceId;
    query.filterUserIds = userIds;
    QCoro::Task<Result<QList<SpaceMember>>> listing = members->execute(query);
    const Result<QList<SpaceMember>> listed = co_await std::move(listing);
    if (!listed.isSuccess())
        co_return QList<SpaceMember>();
    co_return QList<SpaceMember>(*listed.data());
}

} // namespace

SpaceTagMembersProvider::SpaceTagMembersProvider(std::shared_ptr<GetSpaceTagAssignmentsUseCase> assignments,
    std::shared_ptr<GetSpaceMembersUseCase> members, QObject *parent)
    : QObject(parent)
    , _assignments(std::move(assignments))
    , _members(std::move(members))
{
}

SpaceTagMembersProvider::~SpaceTagMembersProvider() = default;

QCoro::Task<QList<SpaceMember>> SpaceTagMembersProvider::membersWithTag(
    std::optional<QString> spaceId, QString tagId) const
{
    // The coroutine holds its own use cases, not this holder.
    return listTagMembers(_assignments, _members, std::move(spaceId), std::move(tagId));
}

#include "moc_space_tag_members_provider.cpp"
