// The tag requests of the space repository.
#include "data/repositories/space_repository_impl.h"

#include "core/json/json_read.h"

#include <QJsonArray>

namespace {

// Outside the coroutines: GCC cannot keep a literal's temporary across a suspension.
const QString kTagsList = QStringLiteral("space.tags.list");
const QString kTagsAssignments = QStringLiteral("space.tags.assignments");
const QString kPermissionsCatalog = QStringLiteral("space.permissions.catalog");
const QString kTagManage = QStringLiteral("space.tag.manage");

// Shared by both refusal tables, so a refused read also names the operation "manage tags".
ApiExceptionPtr tagsPermissionDenied()
{
    return std::make_shared<PermissionException>(
        PermissionException::insufficientPermissions(QStringLiteral("manage tags"), QStringLiteral("space")));
}

// The three reads share one table; unknown texts stay the server's own.
ApiExceptionPtr tagReadRefusal(const ServerRefusal &refusal)
{
    // A refusal without an error text becomes an empty string, matches none of the comparisons and
    // ends in the null return. The comparisons need the exact, case-sensitive text.
    const QString error = refusal.error.value_or(QString());
    if (error == QLatin1String("space_id is required"))
        return std::make_shared<ValidationException>(QStringLiteral("space_id is required"));
    if (error == QLatin1String("space not found"))
        return std::make_shared<UnknownApiException>(QStringLiteral("Space not found"));
    if (error == QLatin1String("permission denied"))
        return tagsPermissionDenied();
    return nullptr;
}

// Turns the known refusals of a tag change into texts fit for display. Permission is checked
// first, then the pairs in order by exact match: "tag limit exceeded" becomes a
// ValidationException saying "Tag limit exceeded for this space". Null means the table has no
// wording for the error, as in tagReadRefusal.
ApiExceptionPtr tagManageRefusal(const ServerRefusal &refusal)
{
    // Left is the server's text, right the message shown instead. The left side only points at
    // string literals, which live as long as the program, so the static list may keep it.
    static const QList<std::pair<QLatin1String, QString>> validation {
        { QLatin1String("invalid action"), QStringLiteral("Invalid tag action") },
        { QLatin1String("tag does not belong to the specified space"),
            QStringLiteral("Selected tag does not belong to this space") },
        { QLatin1String("target user is not a member of this space"),
            QStringLiteral("One or more selected users are not members of this space") },
        { QLatin1String("tag limit exceeded"), QStringLiteral("Tag limit exceeded for this space") },
        { QLatin1String("tag name is too long"), QStringLiteral("Tag name is too long") },
        { QLatin1String("tag with this name already exists"), QStringLiteral("Tag with this name already exists") },
        { QLatin1String("too many permissions for tag"), QStringLiteral("Too many permissions selected for tag") },
        { QLatin1String("too many target users"), QStringLiteral("Too many target users in one request") },
        { QLatin1String("invalid tag color"), QStringLiteral("Invalid tag color format. Use #RRGGBB") },
    };
    const QString error = refusal.error.value_or(QString());
    if (error == QLatin1String("permission denied"))
        return tagsPermissionDenied();
    for (const auto &[server, message] : validation) {
        if (error == server)
            return std::make_shared<ValidationException>(message);
    }
    return nullptr;
}

} // namespace

QCoro::Task<SpaceTagsData> SpaceRepositoryImpl::getSpaceTags(QString spaceId)
{
    ServerRequest::Spec spec { kTagsList, QJsonObject { { QStringLiteral("space_id"), spaceId } },
        QStringLiteral("Failed to get space tags") };
    // The table is a plain function without captured state, so the spec can hold it however long
    // the request takes.
    spec.refuse = tagReadRefusal;
    co_return co_await _requests.call<SpaceTagsData>(
        spec, [](const QJsonObject &payload) { return SpaceTagsData::fromJson(payload); });
}

QCoro::Task<SpaceTagAssignmentsData> SpaceRepositoryImpl::getSpaceTagAssignments(
    QString spaceId, QStringList memberUserIds)
{
    QJsonObject request { { QStringLiteral("space_id"), spaceId } };
    // An empty list sends no "member_user_ids" key at all, rather than an empty array.
    if (!memberUserIds.isEmpty())
        request.insert(QStringLiteral("member_user_ids"), QJsonArray::fromStringList(memberUserIds));
    ServerRequest::Spec spec { kTagsAssignments, request, QStringLiteral("Failed to get tag assignments") };
    spec.refuse = tagReadRefusal;
    co_return co_await _requests.call<SpaceTagAssignmentsData>(
        spec, [](const QJsonObject &payload) { return SpaceTagAssignmentsData::fromJson(payload); });
}

QCoro::Task<SpacePermissionsCatalog> SpaceRepositoryImpl::getSpacePermissionsCatalog(QString spaceId)
{
    ServerRequest::Spec spec { kPermissionsCatalog, QJsonObject { { QStringLiteral("space_id"), spaceId } },
        QStringLiteral("Failed to get permissions catalog") };
    // The catalog is requested per space and uses the read table, so "space not found" arrives
    // here as an UnknownApiException with the text "Space not found".
    spec.refuse = tagReadRefusal;
    co_return co_await _requests.call<SpacePermissionsCatalog>(
        spec, [](const QJsonObject &payload) { return SpacePermissionsCatalog::fromJson(payload); });
}

// Covers every tag action through one request; the action and its arguments come from
// request.toPayload, which also gets the space id. An empty result is not a failure: it means the
// reply was accepted but carried no tag, so callers must check before using the value.
QCoro::Task<std::optional<SpaceTag>> SpaceRepositoryImpl::manageSpaceTag(QString spaceId, SpaceTagManageRequest request)
{
    ServerRequest::Spec spec { kTagManage, request.toPayload(spaceId), QStringLiteral("Failed to manage space tag") };
    spec.refuse = tagManageRefusal;
    co_return co_await _requests.call<std::optional<SpaceTag>>(
        spec, [](const QJsonObject &payload) -> std::optional<SpaceTag> {
            // Missing, null and wrongly typed tags are treated alike and give an empty optional;
            // only an object is parsed.
            const QJsonValue tag = payload.value(QStringLiteral("tag"));
            if (!tag.isObject())
                return std::nullopt;
            return SpaceTag::fromJson(tag.toObject());
        });
}
