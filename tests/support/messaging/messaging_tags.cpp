// The tag requests of a space: its tags, and one member's tags and codes.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>

namespace messaging_server {

namespace {

// Both requests below use this code only to fill can_manage_tags; lacking it does not stop anyone
// from reading tags.
const QString kTagsManageCode = QStringLiteral("space:manage_tags");

// The three flags are constants, not stored properties of a tag. The space id and the member list
// are left out of the answer.
QJsonObject tagsWireJson(const Tag &tag)
{
    return { { QStringLiteral("id"), tag.tagId }, { QStringLiteral("name"), tag.name },
        { QStringLiteral("permissions"), QJsonArray::fromStringList(tag.permissions) },
        { QStringLiteral("is_mentionable"), true }, { QStringLiteral("is_system"), false },
        { QStringLiteral("is_protected"), false } };
}

} // namespace

const QHash<QString, Model::Handler> &Model::tagRoutes()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A request name reaches its handler through this table, so a new tag request
    // needs an entry here.
    static const QHash<QString, Handler> table {
        { QStringLiteral("space.tags.list"), &Model::listSpaceTags },
        { QStringLiteral("user.space_tags"), &Model::userSpaceTags },
    };
    return table;
}

Model::Outcome Model::listSpaceTags(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    // An outsider is told the space was not found, which does not confirm that it exists.
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("space not found"));
    QJsonArray tags;
    // Tags keep their stored order, and a space without any gives an empty array, not a refusal.
    for (const Tag &tag : _store->tags) {
        if (tag.spaceId == spaceId)
            tags.append(tagsWireJson(tag));
    }
    return Outcome { true,
        { { QStringLiteral("tags"), tags },
            { QStringLiteral("can_manage_tags"), hasPermission(spaceId, userId, kTagsManageCode) } } };
}

Model::Outcome Model::userSpaceTags(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString memberId = f.text("user_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    if (memberId.isEmpty())
        return refuse(QStringLiteral("user_id is required"));
    // The caller is checked before the member asked about, so an outsider cannot use the second
    // refusal to learn who belongs to a space.
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("space not found"));
    if (!_directory.isSpaceMember(spaceId, memberId))
        return refuse(QStringLiteral("user is not a member of this space"));
    QJsonArray tags;
    for (const Tag &tag : _store->tags) {
        if (tag.spaceId == spaceId && tag.memberIds.contains(memberId))
            tags.append(tagsWireJson(tag));
    }
    // Permissions and can_manage_tags describe the member asked about, whereas listSpaceTags
    // reports can_manage_tags for the caller.
    return Outcome { true,
        { { QStringLiteral("user_id"), memberId }, { QStringLiteral("tags"), tags },
            { QStringLiteral("effective_permissions"),
                QJsonArray::fromStringList(effectivePermissions(spaceId, memberId)) },
            { QStringLiteral("can_manage_tags"), hasPermission(spaceId, memberId, kTagsManageCode) } } };
}

} // namespace messaging_server
