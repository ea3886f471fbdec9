/*
 * Refuses a bad tag or permission request before the repository is called, and otherwise passes it
 * on through space_use_case::guarded with the prefix for unexpected errors. For tag changes,
 * execute first runs check, which looks only at the request and the limits, stops at its first
 * failing rule and returns the message that execute wraps in a ValidationException. Apart from the
 * shared repository the use cases hold no state, so calls don't depend on each other's order.
 */
#include "domain/use_cases/tags/space_tag_use_cases.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

#include <QRegularExpression>

namespace {

// T has to be named at the call because no argument carries it: each execute returns a different
// Result type for the same message.
template <typename T> Result<T> spaceIdRequired()
{
    return Result<T>::failure(ValidationException(QStringLiteral("space_id is required")));
}

// A missing text, an empty one and one of only spaces all count as blank.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// Characters as people count them: an emoji outside the basic plane is one, not two.
qsizetype codePoints(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid pair is skipped as one step: "a" followed by U+1F600 has size 3 but counts 2.
        // The size test comes before at(i + 1), so a high surrogate at the very end is not read
        // past the text; an unpaired surrogate counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

GetSpaceTagsUseCase::GetSpaceTagsUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceTagsData>> GetSpaceTagsUseCase::execute(QString spaceId)
{
    if (spaceId.isEmpty())
        co_return spaceIdRequired<SpaceTagsData>();
    co_return co_await space_use_case::guarded(
        _repository->getSpaceTags(std::move(spaceId)), QStringLiteral("Unexpected error getting space tags: "));
}

GetSpaceTagAssignmentsUseCase::GetSpaceTagAssignmentsUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpaceTagAssignmentsData>> GetSpaceTagAssignmentsUseCase::execute(
    QString spaceId, std::optional<QStringList> memberUserIds)
{
    if (spaceId.isEmpty())
        co_return spaceIdRequired<SpaceTagAssignmentsData>();
    // A missing list and an empty one reach the repository as the same empty list.
    co_return co_await space_use_case::guarded(
        _repository->getSpaceTagAssignments(std::move(spaceId), memberUserIds.value_or(QStringList())),
        QStringLiteral("Unexpected error getting tag assignments: "));
}

GetSpacePermissionsCatalogUseCase::GetSpacePermissionsCatalogUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<SpacePermissionsCatalog>> GetSpacePermissionsCatalogUseCase::execute(QString spaceId)
{
    if (spaceId.isEmpty())
        co_return spaceIdRequired<SpacePermissionsCatalog>();
    co_return co_await space_use_case::guarded(_repository->getSpacePermissionsCatalog(std::move(spaceId)),
        QStringLiteral("Unexpected error getting permissions catalog: "));
}

ManageSpaceTagUseCase::ManageSpaceTagUseCase(std::shared_ptr<SpaceRepository> repository)
    : _repository(std::move(repository))
{
}

std::optional<QString> ManageSpaceTagUseCase::check(const SpaceTagManageRequest &request, const SpaceTagLimits &limits)
{
    const bool changesMembers
        = request.action == SpaceTagAction::addMember || request.action == SpaceTagAction::removeMember;
    // Only create must bring a name, so the other actions may leave it out.
    if (request.action == SpaceTagAction::create && isBlank(request.name))
        return QStringLiteral("Tag name is required");
    // A new tag has no id yet; every other action must say which tag it means.
    if (request.action != SpaceTagAction::create && isBlank(request.id))
        return QStringLiteral("Tag id is required");
    // A missing list and an empty list are refused alike, but only for the two member actions.
    if (changesMembers && (!request.targetUserIds || request.targetUserIds->isEmpty()))
        return QStringLiteral("At least one target user is required");
    // The length is measured on a trimmed copy, so "  ab " counts 2; the request itself is not
    // altered here.
    const QString name = request.name.value_or(QString()).trimmed();
    // A limit of zero or less switches this test off, as it does for the two counts below. The
    // bound is inclusive: with a limit of 32, 32 code points pass and 33 are refused.
    if (limits.maxTagNameLength > 0 && !name.isEmpty() && codePoints(name) > limits.maxTagNameLength)
        return QStringLiteral("Tag name must be <= %1 characters").arg(limits.maxTagNameLength);
    // No permission list counts as zero codes, which no limit can refuse.
    const qsizetype codes = request.permissions ? request.permissions->size() : 0;
    if (limits.maxPermissionsPerTag > 0 && codes > limits.maxPermissionsPerTag)
        return QStringLiteral("Too many permissions selected (max %1)").arg(limits.maxPermissionsPerTag);
    // This count is tested for every action that carries targets, not just for the member changes.
    const qsizetype targets = request.targetUserIds ? request.targetUserIds->size() : 0;
    if (limits.maxTargetUserIdsPerRequest > 0 && targets > limits.maxTargetUserIdsPerRequest)
        return QStringLiteral("Too many target users (max %1)").arg(limits.maxTargetUserIdsPerRequest);
    // Built once and reused by later calls. Trimming the colour first matters because $ also
    // matches before a final line break. "#1a2B3c" passes, while "#abc" and "1a2B3c" are refused.
    static const QRegularExpression colorPattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString color = request.color.value_or(QString()).trimmed();
    if (!color.isEmpty() && !colorPattern.match(color).hasMatch())
        return QStringLiteral("Tag color must match #RRGGBB format");
    return std::nullopt;
}

QCoro::Task<Result<std::optional<SpaceTag>>> ManageSpaceTagUseCase::execute(
    QString spaceId, SpaceTagManageRequest request, SpaceTagLimits limits)
{
    using R = Result<std::optional<SpaceTag>>;
    if (spaceId.isEmpty())
        co_return spaceIdRequired<std::optional<SpaceTag>>();
    // Must run before the request is moved into the repository call below. The message is held by
    // value, so it doesn't depend on the request.
    if (const std::optional<QString> refusal = check(request, limits))
        co_return R::failure(ValidationException(*refusal));
    co_return co_await space_use_case::guarded(_repository->manageSpaceTag(std::move(spaceId), std::move(request)),
        QStringLiteral("Unexpected error managing space tag: "));
}

GetUserSpaceTagsUseCase::GetUserSpaceTagsUseCase(std::shared_ptr<UserRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<UserSpaceTagsData>> GetUserSpaceTagsUseCase::execute(QString spaceId, QString userId)
{
    // The space is tested before the user, so when both ids are empty the answer names space_id.
    if (spaceId.isEmpty())
        co_return spaceIdRequired<UserSpaceTagsData>();
    if (userId.isEmpty())
        co_return Result<UserSpaceTagsData>::failure(ValidationException(QStringLiteral("user_id is required")));
    co_return co_await space_use_case::guarded(_repository->getUserSpaceTags(std::move(spaceId), std::move(userId)),
        QStringLiteral("Unexpected error fetching user space tags: "));
}
