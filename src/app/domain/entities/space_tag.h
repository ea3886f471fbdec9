#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Tags of a space and what they grant. Readers are lenient: an absent or null
// field takes its default, a list of objects skips elements that are not
// objects, a list of codes or ids takes every element's text form. A field of
// the wrong JSON type throws json::TypeError.

// One tag: a named role inside a space with a colour, an icon and the
// permission codes it grants to every member who carries it.
struct SpaceTag
{
    QString id {};
    QString name {};
    QStringList permissions {};
    bool isMentionable = true;
    QString color {}; // "#RRGGBB", or empty for the default colour
    QString icon {}; // "shield", "star", "bolt", "megaphone" or empty
    QString systemKey {}; // "owner", "admin", ... for the server's own tags
    bool isSystem = false;
    bool isProtected = false;

    static SpaceTag fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The server's own tags follow the members' roles: nobody gives them to or
    // takes them from a member by hand, nor hands them out through a link.
    bool isAssignable() const { return !isSystem && systemKey.isEmpty(); }

    // The same tag when the ids are.
    bool operator==(const SpaceTag &other) const { return id == other.id; }
};

// The server's limits for tags; 0 (or less) means the limit is not known and
// nothing is checked against it.
struct SpaceTagLimits
{
    int maxTagsPerSpace = 0;
    int maxTagNameLength = 0;
    int maxPermissionsPerTag = 0;
    int maxTargetUserIdsPerRequest = 0;

    static SpaceTagLimits fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // All four unknown: stands in wherever limits are not loaded.
    static SpaceTagLimits zero() { return {}; }
    bool operator==(const SpaceTagLimits &) const = default;
};

// "space.tags.list".
struct SpaceTagsData
{
    QList<SpaceTag> tags {}; // in the server's order
    bool canManageTags = false;

    static SpaceTagsData fromJson(const QJsonObject &json);
};

// The tags one member carries.
struct SpaceTagAssignment
{
    QString userId {};
    QStringList tagIds {};

    static SpaceTagAssignment fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

// "space.tags.assignments".
struct SpaceTagAssignmentsData
{
    QList<SpaceTagAssignment> assignments {};
    bool canManageTags = false;

    static SpaceTagAssignmentsData fromJson(const QJsonObject &json);
};

// One entry of a space's permission catalogue.
struct SpacePermissionItem
{
    QString code {};
    QString label {};
    QString group {};
    QString description {};
    bool assignableToTag = true;
    bool granted = false; // the signed-in user already holds the code

    static SpacePermissionItem fromJson(const QJsonObject &json);
};

// "space.permissions.catalog": every code of the space, and what the
// signed-in user holds there.
struct SpacePermissionsCatalog
{
    QString role {};
    QStringList effectivePermissions {};
    bool canManageTags = false;
    SpaceTagLimits tagLimits {}; // zero unless "tag_limits" is an object
    QList<SpacePermissionItem> permissions {};

    static SpacePermissionsCatalog fromJson(const QJsonObject &json);
};

// "user.space_tags": one member's tags and effective permissions in a space.
struct UserSpaceTagsData
{
    QList<SpaceTag> tags {};
    QString userId {};
    QStringList effectivePermissions {};
    bool canManageTags = false;

    static UserSpaceTagsData fromJson(const QJsonObject &json);
};

enum class SpaceTagAction { create, update, remove, addMember, removeMember };

// The "action" of a "space.tag.manage" request.
QString spaceTagActionWireText(SpaceTagAction action);
// "SpaceTagAction.create", for log lines.
QString spaceTagActionDebugText(SpaceTagAction action);

// One tag change. An absent field is not part of the change.
struct SpaceTagManageRequest
{
    SpaceTagAction action = SpaceTagAction::create;
    std::optional<QString> id {};
    std::optional<QString> name {};
    std::optional<QStringList> permissions {};
    std::optional<bool> isMentionable {};
    std::optional<QString> color {};
    std::optional<QString> icon {};
    std::optional<QStringList> targetUserIds {};

    // The "space.tag.manage" payload for `spaceId`.
    QJsonObject toPayload(const QString &spaceId) const;
};
