/*
 * Converts tags, tag assignments, limits and the permission catalog between server JSON and
 * records, and builds the payload for changing a tag. The readers build on each other: the list
 * records gather their objects through one helper and pass each to the element's own reader.
 * Elements that are not objects are dropped, so one bad entry does not spoil its list. The payload
 * builder works the other way and sends just the values that were set.
 */
#include "domain/entities/space_tag.h"

#include "core/json/json_read.h"

#include <QJsonArray>

namespace {

// The objects of a list, skipping anything else.
QList<QJsonObject> tagObjectsOf(const QJsonObject &json, const QString &key)
{
    QList<QJsonObject> objects;
    const std::optional<QJsonArray> array = json::optionalArray(json, key);
    // No array reads as an empty list, so callers need no check of their own.
    if (!array)
        return objects;
    for (const QJsonValue &element : *array) {
        if (element.isObject())
            objects.append(element.toObject());
    }
    return objects;
}

QList<SpaceTag> tagsOf(const QJsonObject &json)
{
    QList<SpaceTag> tags;
    for (const QJsonObject &object : tagObjectsOf(json, QStringLiteral("tags")))
        tags.append(SpaceTag::fromJson(object));
    return tags;
}

// A missing limit becomes 0, so callers cannot tell it from a limit the server sent as 0.
int limitOf(const QJsonObject &json, const char *key)
{
    const std::optional<qint64> value = json::optionalInteger(json, QLatin1String(key));
    // The trip through double can round values above 2^53, which does no harm because those lie
    // far outside the int range anyway.
    return value ? json::truncateToInt(static_cast<double>(*value)) : 0;
}

} // namespace

SpaceTag SpaceTag::fromJson(const QJsonObject &json)
{
    SpaceTag tag;
    tag.id = json::string(json, QStringLiteral("id"));
    tag.name = json::string(json, QStringLiteral("name"));
    tag.permissions = json::textList(json, QStringLiteral("permissions"));
    // The one flag here that defaults to true: a tag can be mentioned unless the server says
    // otherwise, while system and protected status must be stated.
    tag.isMentionable = json::boolean(json, QStringLiteral("is_mentionable"), true);
    tag.color = json::string(json, QStringLiteral("color"));
    tag.icon = json::string(json, QStringLiteral("icon"));
    tag.systemKey = json::string(json, QStringLiteral("system_key"));
    tag.isSystem = json::boolean(json, QStringLiteral("is_system"), false);
    tag.isProtected = json::boolean(json, QStringLiteral("is_protected"), false);
    return tag;
}

QJsonObject SpaceTag::toJson() const
{
    QJsonObject json { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("permissions"), QJsonArray::fromStringList(permissions) },
        { QStringLiteral("is_mentionable"), isMentionable }, { QStringLiteral("is_system"), isSystem },
        { QStringLiteral("is_protected"), isProtected } };
    // Empty optional texts are left out and not written as "", unlike id and name, which are
    // written even when empty.
    if (!color.isEmpty())
        json.insert(QStringLiteral("color"), color);
    if (!icon.isEmpty())
        json.insert(QStringLiteral("icon"), icon);
    if (!systemKey.isEmpty())
        json.insert(QStringLiteral("system_key"), systemKey);
    return json;
}

SpaceTagLimits SpaceTagLimits::fromJson(const QJsonObject &json)
{
    // Values are matched by position, not by name, so these four must stay in the order the struct
    // expects.
    return SpaceTagLimits { limitOf(json, "max_tags_per_space"), limitOf(json, "max_tag_name_length"),
        limitOf(json, "max_permissions_per_tag"), limitOf(json, "max_target_user_ids_per_request") };
}

QJsonObject SpaceTagLimits::toJson() const
{
    return { { QStringLiteral("max_tags_per_space"), maxTagsPerSpace },
        { QStringLiteral("max_tag_name_length"), maxTagNameLength },
        { QStringLiteral("max_permissions_per_tag"), maxPermissionsPerTag },
        { QStringLiteral("max_target_user_ids_per_request"), maxTargetUserIdsPerRequest } };
}

SpaceTagsData SpaceTagsData::fromJson(const QJsonObject &json)
{
    return SpaceTagsData { tagsOf(json), json::boolean(json, QStringLiteral("can_manage_tags"), false) };
}

SpaceTagAssignment SpaceTagAssignment::fromJson(const QJsonObject &json)
{
    return SpaceTagAssignment { json::string(json, QStringLiteral("user_id")),
        json::textList(json, QStringLiteral("tag_ids")) };
}

QJsonObject SpaceTagAssignment::toJson() const
{
    return { { QStringLiteral("user_id"), userId }, { QStringLiteral("tag_ids"), QJsonArray::fromStringList(tagIds) } };
}

SpaceTagAssignmentsData SpaceTagAssignmentsData::fromJson(const QJsonObject &json)
{
    SpaceTagAssignmentsData data;
    // Shares the tag helper although these are assignments; it only filters objects and knows
    // nothing of their content.
    for (const QJsonObject &object : tagObjectsOf(json, QStringLiteral("assignments")))
        data.assignments.append(SpaceTagAssignment::fromJson(object));
    data.canManageTags = json::boolean(json, QStringLiteral("can_manage_tags"), false);
    return data;
}

SpacePermissionItem SpacePermissionItem::fromJson(const QJsonObject &json)
{
    SpacePermissionItem item;
    item.code = json::string(json, QStringLiteral("code"));
    item.label = json::string(json, QStringLiteral("label"));
    item.group = json::string(json, QStringLiteral("group"));
    item.description = json::string(json, QStringLiteral("description"));
    // The defaults differ on purpose of meaning: an item without these keys can be assigned to a
    // tag but is not granted.
    item.assignableToTag = json::boolean(json, QStringLiteral("assignable_to_tag"), true);
    item.granted = json::boolean(json, QStringLiteral("granted"), false);
    return item;
}

SpacePermissionsCatalog SpacePermissionsCatalog::fromJson(const QJsonObject &json)
{
    SpacePermissionsCatalog catalog;
    catalog.role = json::string(json, QStringLiteral("role"));
    catalog.effectivePermissions = json::textList(json, QStringLiteral("effective_permissions"));
    catalog.canManageTags = json::boolean(json, QStringLiteral("can_manage_tags"), false);
    // Limits of any other shape are simply unknown.
    const QJsonValue limits = json.value(QStringLiteral("tag_limits"));
    // An object with keys missing still sets the limits, with 0 for each gap; only a value that is
    // not an object leaves them unset.
    if (limits.isObject())
        catalog.tagLimits = SpaceTagLimits::fromJson(limits.toObject());
    // Here "permissions" holds objects describing each code, whereas in a tag the same key holds a
    // list of plain texts.
    for (const QJsonObject &object : tagObjectsOf(json, QStringLiteral("permissions")))
        catalog.permissions.append(SpacePermissionItem::fromJson(object));
    return catalog;
}

UserSpaceTagsData UserSpaceTagsData::fromJson(const QJsonObject &json)
{
    UserSpaceTagsData data;
    // Reads the same "tags" key in the same way as SpaceTagsData, so both apply the same defaults
    // to a tag.
    data.tags = tagsOf(json);
    data.userId = json::string(json, QStringLiteral("user_id"));
    data.effectivePermissions = json::textList(json, QStringLiteral("effective_permissions"));
    data.canManageTags = json::boolean(json, QStringLiteral("can_manage_tags"), false);
    return data;
}

// These words go into the request's "action" field, so they belong to the protocol and cannot be
// renamed freely. The enumerator remove is sent as "DELETE".
QString spaceTagActionWireText(SpaceTagAction action)
{
    // There is no default case, so a compiler that checks switches can point out an enumerator
    // added later. The empty return below serves values outside the enum.
    switch (action) {
    case SpaceTagAction::create:
        return QStringLiteral("CREATE");
    case SpaceTagAction::update:
        return QStringLiteral("UPDATE");
    case SpaceTagAction::remove:
        return QStringLiteral("DELETE");
    case SpaceTagAction::addMember:
        return QStringLiteral("ADD_MEMBER");
    case SpaceTagAction::removeMember:
        return QStringLiteral("REMOVE_MEMBER");
    }
    return {};
}

QString spaceTagActionDebugText(SpaceTagAction action)
{
    switch (action) {
    case SpaceTagAction::create:
        return QStringLiteral("SpaceTagAction.create");
    case SpaceTagAction::update:
        return QStringLiteral("SpaceTagAction.update");
    // Follows neither the enumerator's name nor the wire word: remove reads
    // "SpaceTagAction.delete".
    case SpaceTagAction::remove:
        return QStringLiteral("SpaceTagAction.delete");
    case SpaceTagAction::addMember:
        return QStringLiteral("SpaceTagAction.addMember");
    case SpaceTagAction::removeMember:
        return QStringLiteral("SpaceTagAction.removeMember");
    }
    return {};
}

// Builds the request from the optionals that hold a value, so an unset one is absent from the
// payload and not sent as null. Nothing is checked against the action, so the caller must set what
// that action needs.
QJsonObject SpaceTagManageRequest::toPayload(const QString &spaceId) const
{
    QJsonObject payload { { QStringLiteral("space_id"), spaceId },
        { QStringLiteral("action"), spaceTagActionWireText(action) } };
    QJsonObject tag;
    // An empty id is treated like none, so the key never carries "".
    if (id && !id->isEmpty())
        tag.insert(QStringLiteral("id"), *id);
    // Only presence counts here: a name set to "" is sent.
    if (name)
        tag.insert(QStringLiteral("name"), *name);
    // An empty list is sent as [], which differs from leaving the key out.
    if (permissions)
        tag.insert(QStringLiteral("permissions"), QJsonArray::fromStringList(*permissions));
    if (isMentionable)
        tag.insert(QStringLiteral("is_mentionable"), *isMentionable);
    // An update may clear the colour or icon; a create never sends an empty one.
    const bool isUpdate = action == SpaceTagAction::update;
    // With color set to "", an update sends "color": "" and any other action omits the key.
    if (color && (isUpdate || !color->isEmpty()))
        tag.insert(QStringLiteral("color"), *color);
    if (icon && (isUpdate || !icon->isEmpty()))
        tag.insert(QStringLiteral("icon"), *icon);
    // Without any tag value the "tag" key is left out instead of holding an empty object.
    if (!tag.isEmpty())
        payload.insert(QStringLiteral("tag"), tag);
    // Empty ids are filtered first: ["", "u1"] is sent as ["u1"], while [""] leaves nothing and
    // drops the key altogether.
    if (targetUserIds) {
        QStringList kept;
        for (const QString &userId : *targetUserIds) {
            if (!userId.isEmpty())
                kept << userId;
        }
        if (!kept.isEmpty())
            payload.insert(QStringLiteral("target_user_ids"), QJsonArray::fromStringList(kept));
    }
    return payload;
}
