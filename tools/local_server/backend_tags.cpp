// Tags, permissions, invite links and join requests of a space.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace local_server {

namespace {

// One row of the permission catalogue. The fields are plain C strings, so readers convert them:
// codes and groups as Latin-1, labels and descriptions as UTF-8 because those hold Cyrillic text.
struct PermissionEntry
{
    const char *code;
    const char *label;
    const char *group;
    const char *description;
    // Reported to clients as "assignable_to_tag" by permissionsCatalog. In the table it is false
    // for "space:manage" alone.
    bool assignable;
};

// Every code a space has, in the order the catalogue lists them.
const QList<PermissionEntry> &catalogue()
{
    // Built once, on the first call, and shared by reference afterwards. rolePermissions,
    // isKnownCode and permissionsCatalog all walk this list, so a row added here at once reaches
    // owners and admins, becomes a valid tag permission and shows up in the client's catalogue.
    static const QList<PermissionEntry> entries {
        { "space:manage", "Управление пространством", "space", "Название, описание и аватар пространства", false },
        { "space:invite_users", "Приглашение участников", "space", "Ссылки-приглашения и заявки на вступление", true },
        { "space:manage_tags", "Управление тегами", "space", "Создание, изменение и назначение тегов", true },
        { "space:create_chat", "Создание чатов", "chats", "Новые чаты, каналы и голосовые каналы", true },
        { "space:rename_chat", "Переименование чатов", "chats", "", true },
        { "space:delete_chat", "Удаление чатов", "chats", "", true },
        { "space:manage_chat_access", "Доступ к чатам", "chats", "Добавление и удаление участников чатов", true },
        { "space:pin_thread", "Закрепление тредов", "chats", "", true },
        { "voice:moderate", "Модерация голосовых каналов", "voice", "", true },
        { "voice:use_soundboard", "Звуки в звонках", "voice", "", true },
        { "voice:manage_soundboard", "Управление звуками", "voice", "Загрузка и удаление звуков пространства", true },
    };
    return entries;
}

// What a role holds before any tag.
QStringList rolePermissions(const QString &role)
{
    QStringList codes;
    for (const PermissionEntry &entry : catalogue()) {
        const QString code = QString::fromLatin1(entry.code);
        // An owner gets all 11 codes and an admin 10, the missing one being "space:manage".
        if (role == QLatin1String("owner") || (role == QLatin1String("admin") && code != QLatin1String("space:manage")))
            codes << code;
    }
    // The list is empty here for any role other than owner and admin, including an unknown one, so
    // such a role falls back to the two basic codes instead of holding nothing.
    if (codes.isEmpty())
        codes << QStringLiteral("space:create_chat") << QStringLiteral("voice:use_soundboard");
    return codes;
}

// Counts the two system tags as well. manageTag refuses a CREATE once stored tags plus 2 reach 20,
// so a space can hold 18 tags of its own.
constexpr int kMaxTagsPerSpace = 20;
// Compared with the code points of the trimmed name, not with QString::size().
constexpr int kMaxTagNameLength = 32;
// Equal to the number of rows in catalogue(), so one tag can carry the full set. A longer
// catalogue needs a higher value here for that to stay true.
constexpr int kMaxPermissionsPerTag = 11;
constexpr int kMaxTargetUsers = 50;

// Sent with the permission catalogue so that a client can show the same limits that manageTag
// enforces. Both read the constants above, which keeps them in step.
QJsonObject tagLimitsJson()
{
    return { { QStringLiteral("max_tags_per_space"), kMaxTagsPerSpace },
        { QStringLiteral("max_tag_name_length"), kMaxTagNameLength },
        { QStringLiteral("max_permissions_per_tag"), kMaxPermissionsPerTag },
        { QStringLiteral("max_target_user_ids_per_request"), kMaxTargetUsers } };
}

// The one JSON form of a tag, for stored and system tags alike. A non-empty systemKey marks the
// tag as system and protected and adds "system_key"; without it both flags are false.
QJsonObject tagJson(const Tag &tag, const QString &systemKey = {})
{
    const bool system = !systemKey.isEmpty();
    QJsonObject json { { QStringLiteral("id"), tag.tagId }, { QStringLiteral("name"), tag.name },
        { QStringLiteral("permissions"), QJsonArray::fromStringList(tag.permissions) },
        { QStringLiteral("is_mentionable"), tag.isMentionable }, { QStringLiteral("is_system"), system },
        { QStringLiteral("is_protected"), system } };
    if (system)
        json.insert(QStringLiteral("system_key"), systemKey);
    // An empty colour or icon means none is set, and the key is left out instead of being sent as
    // an empty string.
    if (!tag.color.isEmpty())
        json.insert(QStringLiteral("color"), tag.color);
    if (!tag.icon.isEmpty())
        json.insert(QStringLiteral("icon"), tag.icon);
    return json;
}

// The tags behind the roles owner and admin: made from the members' roles on
// every request, never stored, and never changed through "space.tag.manage".
const QStringList &systemKeys()
{
    static const QStringList keys { QStringLiteral("owner"), QStringLiteral("admin") };
    return keys;
}

// The "sys-" prefix keeps these ids apart from stored tags, whose ids are made with the prefix
// "tag-". For the key "admin" the id is "sys-admin".
QString systemTagId(const QString &key)
{
    return QStringLiteral("sys-") + key;
}

// Compares against the ids built from the known keys and not just the prefix, so "sys-owner"
// matches while "sys-other" does not.
bool isSystemTagId(const QString &tagId)
{
    return std::any_of(
        systemKeys().begin(), systemKeys().end(), [&tagId](const QString &key) { return systemTagId(key) == tagId; });
}

// Fills a temporary Tag and passes it through tagJson, so system tags have the same shape as
// stored ones. The key doubles as the name, and the permissions are those of the role with the
// same key.
QJsonObject systemTagJson(const Space &space, const QString &key)
{
    Tag tag;
    tag.tagId = systemTagId(key);
    tag.name = key;
    tag.permissions = rolePermissions(key);
    tag.isMentionable = false;
    tag.color = key == QLatin1String("owner") ? QStringLiteral("#EAB308") : QStringLiteral("#3B82F6");
    tag.icon = key == QLatin1String("owner") ? QStringLiteral("star") : QStringLiteral("shield");
    Q_UNUSED(space)
    return tagJson(tag, key);
}

// Gives one id for an owner or admin and an empty list for other roles. It depends on the system
// keys being spelled exactly like the role names in Member::role.
QStringList systemTagIdsOf(const Member &member)
{
    return systemKeys().contains(member.role) ? QStringList { systemTagId(member.role) } : QStringList();
}

// Names are counted in characters as people see them, not in UTF-16 units.
qsizetype codePoints(const QString &text)
{
    // UCS-4 turns a surrogate pair into one element: an emoji outside the basic plane is 2 in
    // QString::size() but 1 here. A letter followed by a separate combining mark still counts as
    // 2.
    return text.toUcs4().size();
}

// Catches tabs, line breaks and other control codes, plus the Unicode line and paragraph
// separators, which have categories of their own. Halves of a surrogate pair belong to a different
// category, so emoji pass.
bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph;
    });
}

// Exact, case-sensitive match against the catalogue. manageTag passes this function to std::all_of
// to check a whole list of codes.
bool isKnownCode(const QString &code)
{
    return std::any_of(catalogue().begin(), catalogue().end(),
        [&code](const PermissionEntry &entry) { return code == QLatin1String(entry.code); });
}

} // namespace

// Stands outside the unnamed namespace and so has external linkage. The link's token must be set
// before this is called, since the address is built from nothing else.
QString inviteAddress(const InviteLink &link)
{
    return QStringLiteral("quorvelin://invite/") + link.token;
}

namespace {
} // namespace

// Joins the codes of the member's role with those of each tag that lists the user, dropping
// duplicates. A role with "space:create_chat" and "voice:use_soundboard" plus a tag with
// "space:create_chat" and "space:pin_thread" gives three codes. Tags can only add; none takes away
// what a role grants.
QStringList Backend::effectivePermissions(const Space &space, const QString &userId) const
{
    // Someone outside the space gets an empty list, so a contains() check on the result denies
    // them without a separate membership test.
    const Member *member = space.member(userId);
    if (!member)
        return {};
    QStringList codes = rolePermissions(member->role);
    for (const Tag &tag : space.tags) {
        if (!tag.memberIds.contains(userId))
            continue;
        for (const QString &code : tag.permissions) {
            if (!codes.contains(code))
                codes << code;
        }
    }
    return codes;
}

// Goes through the effective list, so a plain member whose tag carries "space:manage_tags" may
// manage tags just as an admin may.
bool Backend::mayManageTags(const Space &space, const QString &userId) const
{
    return effectivePermissions(space, userId).contains(QStringLiteral("space:manage_tags"));
}

// Works out the permissions anew for each member at the time of the event, so a tag given or taken
// earlier already decides who receives it.
void Backend::publishToPermitted(
    const Space &space, const QString &code, const QString &type, const QJsonObject &payload)
{
    for (const Member &member : space.members) {
        if (effectivePermissions(space, member.userId).contains(code))
            publish(member.userId, type, payload);
    }
}

// Derives the status at reading time; the stored one is not updated when a link runs out. Only a
// stored "active" is refined, so "revoked" and "disabled" come back as they are. Expiry is tested
// before use: a link that is both past its time and used up reports "expired". The moment of
// expiry itself already counts as expired, and with maxUses 5 the fifth use makes it "exhausted".
// A maxUses of 0 means no limit.
QString Backend::liveStatus(const InviteLink &link) const
{
    QString status = link.status;
    if (status == QLatin1String("active") && link.expiresAt && *link.expiresAt <= now())
        status = QStringLiteral("expired");
    else if (status == QLatin1String("active") && link.maxUses > 0 && link.usesCount >= link.maxUses)
        status = QStringLiteral("exhausted");
    return status;
}

// The "revoked" and "disabled" flags come from the stored status, while "status" is the one from
// liveStatus. An expired link therefore has both flags false and the status "expired". A missing
// expiry or use limit is sent as null, not as zero.
QJsonObject Backend::inviteLinkJson(const Space &space, const InviteLink &link) const
{
    const QString status = liveStatus(link);
    const QString address = inviteAddress(link);
    return { { QStringLiteral("id"), link.linkId }, { QStringLiteral("space_id"), space.spaceId },
        { QStringLiteral("created_by"), link.createdBy }, { QStringLiteral("created_at"), isoTime(link.createdAt) },
        { QStringLiteral("expires_at"), link.expiresAt ? QJsonValue(isoTime(*link.expiresAt)) : QJsonValue() },
        { QStringLiteral("revoked"), link.status == QLatin1String("revoked") },
        { QStringLiteral("disabled"), link.status == QLatin1String("disabled") },
        { QStringLiteral("label"), link.label }, { QStringLiteral("tag_ids"), QJsonArray::fromStringList(link.tagIds) },
        { QStringLiteral("require_approval"), link.requireApproval },
        { QStringLiteral("max_uses"), link.maxUses > 0 ? QJsonValue(link.maxUses) : QJsonValue() },
        { QStringLiteral("uses_count"), link.usesCount }, { QStringLiteral("url"), address },
        { QStringLiteral("short_url"), address }, { QStringLiteral("is_default"), link.isDefault },
        { QStringLiteral("status"), status } };
}

// The space the caller asks about, if the caller is one of its members.
Space *Backend::memberSpace(const Caller &caller, const QString &spaceId)
{
    Space *space = _state.space(spaceId);
    // An unknown space and a space the caller does not belong to both give nullptr, so the
    // handlers answer "space not found" in either case and do not reveal that the space exists.
    return space && space->member(caller.userId) ? space : nullptr;
}

// Answers for the user named in "user_id", who may be someone other than the caller. The caller
// only has to be a member of the same space.
Backend::Outcome Backend::userSpaceTags(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString userId = fields.text("user_id");
    // Problems met while reading fields are gathered in the reader, so one test after the last
    // read covers them all. It has to come before the values are used; the other handlers keep the
    // same order.
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    // Also guarantees that the member lookup for the role below does not give a null pointer.
    if (!space->member(userId))
        return refuse(QStringLiteral("user is not a member of this space"));
    QJsonArray tags;
    for (const QString &key : systemKeys()) {
        if (space->member(userId)->role == key)
            tags.append(systemTagJson(*space, key));
    }
    for (const Tag &tag : space->tags) {
        if (tag.memberIds.contains(userId))
            tags.append(tagJson(tag));
    }
    // Here "can_manage_tags" describes the user asked about. In listTags, tagAssignments and
    // permissionsCatalog the same key describes the caller.
    return Outcome { true,
        QJsonObject { { QStringLiteral("user_id"), userId }, { QStringLiteral("tags"), tags },
            { QStringLiteral("effective_permissions"),
                QJsonArray::fromStringList(effectivePermissions(*space, userId)) },
            { QStringLiteral("can_manage_tags"), mayManageTags(*space, userId) } } };
}

Backend::Outcome Backend::listTags(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    // System tags go first, in the order of systemKeys(), and appear even when no member has that
    // role.
    QJsonArray tags;
    for (const QString &key : systemKeys())
        tags.append(systemTagJson(*space, key));
    for (const Tag &tag : space->tags)
        tags.append(tagJson(tag));
    return Outcome { true,
        QJsonObject { { QStringLiteral("tags"), tags },
            { QStringLiteral("can_manage_tags"), mayManageTags(*space, caller.userId) } } };
}

Backend::Outcome Backend::tagAssignments(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    // A missing list and an empty one mean the same: no filter, so all members are considered.
    const QStringList wanted = fields.optionalTextList("member_user_ids").value_or(QStringList());
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    QJsonArray assignments;
    // Walks the members, not the requested ids, so an id that belongs to no member is passed over
    // without an error, and a repeated id yields one entry.
    for (const Member &member : space->members) {
        if (!wanted.isEmpty() && !wanted.contains(member.userId))
            continue;
        QStringList tagIds = systemTagIdsOf(member);
        for (const Tag &tag : space->tags) {
            if (tag.memberIds.contains(member.userId))
                tagIds << tag.tagId;
        }
        // Members without a tag are left out, so a client must read absence as "no tags".
        if (!tagIds.isEmpty())
            assignments.append(QJsonObject { { QStringLiteral("user_id"), member.userId },
                { QStringLiteral("tag_ids"), QJsonArray::fromStringList(tagIds) } });
    }
    return Outcome { true,
        QJsonObject { { QStringLiteral("assignments"), assignments },
            { QStringLiteral("can_manage_tags"), mayManageTags(*space, caller.userId) } } };
}

Backend::Outcome Backend::permissionsCatalog(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    // Computed once, then used for both the full list and the "granted" flag of each row, so the
    // two agree within one reply.
    const QStringList held = effectivePermissions(*space, caller.userId);
    QJsonArray entries;
    for (const PermissionEntry &entry : catalogue()) {
        const QString code = QString::fromLatin1(entry.code);
        entries.append(
            QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("label"), QString::fromUtf8(entry.label) },
                { QStringLiteral("group"), QString::fromLatin1(entry.group) },
                { QStringLiteral("description"), QString::fromUtf8(entry.description) },
                { QStringLiteral("assignable_to_tag"), entry.assignable },
                { QStringLiteral("granted"), held.contains(code) } });
    }
    return Outcome { true,
        QJsonObject { { QStringLiteral("role"), space->member(caller.userId)->role },
            { QStringLiteral("effective_permissions"), QJsonArray::fromStringList(held) },
            { QStringLiteral("can_manage_tags"), mayManageTags(*space, caller.userId) },
            { QStringLiteral("tag_limits"), tagLimitsJson() }, { QStringLiteral("permissions"), entries } } };
}

// One handler for five actions: CREATE, UPDATE, DELETE, ADD_MEMBER and REMOVE_MEMBER. It checks
// the form of the request, then membership and permission, then the action itself. Each refusal
// comes before the first change to the space, so a refused request leaves nothing half done.
Backend::Outcome Backend::manageTag(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString action = fields.text("action");
    const QStringList targets = fields.optionalTextList("target_user_ids").value_or(QStringList());
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    // ADD_MEMBER and REMOVE_MEMBER use only the id from this object. Missing or null is let
    // through as an empty object, and the checks of the chosen action decide whether that is
    // enough.
    const QJsonValue tagValue = payload.value(QStringLiteral("tag"));
    if (!tagValue.isUndefined() && !tagValue.isNull() && !tagValue.isObject())
        return refuse(QStringLiteral("\"tag\" must be an object"));
    PayloadFields tagFields(tagValue.toObject());
    const QString tagId = tagFields.text("id");
    // The optionals keep "not sent" apart from "sent empty": UPDATE leaves an absent field alone,
    // while an empty colour or icon clears the old one.
    const std::optional<QString> name = tagFields.optionalText("name");
    const std::optional<QStringList> permissions = tagFields.optionalTextList("permissions");
    const std::optional<QString> color = tagFields.optionalText("color");
    const std::optional<QString> icon = tagFields.optionalText("icon");
    // Kept as a raw JSON value so that an absent flag differs from false and does not reset the
    // tag.
    const QJsonValue mentionable = tagValue.toObject().value(QStringLiteral("is_mentionable"));
    if (!tagFields.problem().isEmpty())
        return refuse(tagFields.problem());
    if (!mentionable.isUndefined() && !mentionable.isNull() && !mentionable.isBool())
        return refuse(QStringLiteral("\"is_mentionable\" must be true or false"));

    Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!mayManageTags(*space, caller.userId))
        return refuse(QStringLiteral("permission denied"));

    static const QRegularExpression colorPattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // Returns the first problem found, or an empty string if there is none. Fields that were not
    // sent are skipped. It only reads, so it can run before a new tag is appended.
    const auto checkLook = [&]() -> QString {
        if (name && codePoints(name->trimmed()) > kMaxTagNameLength)
            return QStringLiteral("tag name is too long");
        if (name && hasControlCharacters(*name))
            return QStringLiteral("tag name contains control characters");
        if (permissions && permissions->size() > kMaxPermissionsPerTag)
            return QStringLiteral("too many permissions for tag");
        if (permissions && !std::all_of(permissions->begin(), permissions->end(), isKnownCode))
            return QStringLiteral("invalid permission code");
        // An empty colour skips the pattern because it means "no colour".
        if (color && !color->isEmpty() && !colorPattern.match(color->trimmed()).hasMatch())
            return QStringLiteral("invalid tag color");
        if (name) {
            // The system tags are listed under their keys, so those names are taken too.
            if (systemKeys().contains(name->trimmed(), Qt::CaseInsensitive))
                return QStringLiteral("tag with this name already exists");
            // The tag's own id is skipped so that an UPDATE may send the current name again or
            // change only its case, such as "Team" to "TEAM".
            for (const Tag &other : space->tags) {
                if (other.tagId != tagId && other.name.compare(name->trimmed(), Qt::CaseInsensitive) == 0)
                    return QStringLiteral("tag with this name already exists");
            }
        }
        return {};
    };

    // Has to come before the lookup below: system tags are not in space->tags, so they would
    // otherwise be reported as belonging to another space. It applies to all actions, so the owner
    // and admin tags cannot be given or taken here either.
    if (isSystemTagId(tagId)) {
        if (action == QLatin1String("DELETE"))
            return refuse(QStringLiteral("system tag cannot be deleted"));
        return refuse(QStringLiteral("system tag cannot be changed"));
    }
    Tag *tag = nullptr;
    // After this block tag is null only for CREATE. The later branches rely on that and use the
    // pointer without testing it.
    if (action != QLatin1String("CREATE")) {
        tag = space->tag(tagId);
        if (!tag)
            return refuse(QStringLiteral("tag does not belong to the specified space"));
    }
    if (action == QLatin1String("CREATE") || action == QLatin1String("UPDATE")) {
        if (action == QLatin1String("CREATE") && (!name || name->trimmed().isEmpty()))
            return refuse(QStringLiteral("tag name is required"));
        // Every tag the space lists counts, the system ones too, as the client's counter shows them.
        if (action == QLatin1String("CREATE") && space->tags.size() + systemKeys().size() >= kMaxTagsPerSpace)
            return refuse(QStringLiteral("tag limit exceeded"));
        if (const QString problem = checkLook(); !problem.isEmpty())
            return refuse(problem);
        // Only CREATE gets here without a tag. The new entry starts mentionable and otherwise
        // empty, and the assignments below fill it exactly as they would for UPDATE.
        if (!tag) {
            space->tags.append(Tag { credentials::newId(QStringLiteral("tag-")), QString(), {}, true, {}, {}, {} });
            // The pointer is taken after the append, since growing the list may move its elements.
            tag = &space->tags.last();
        }
        if (name)
            tag->name = name->trimmed();
        // Replaces the whole list and does not merge: to add one code, a client must send the old
        // ones too.
        if (permissions)
            tag->permissions = *permissions;
        if (mentionable.isBool())
            tag->isMentionable = mentionable.toBool();
        // Stored in upper case, so "#3b82f6" becomes "#3B82F6", the form the system tags use.
        if (color)
            tag->color = color->trimmed().toUpper();
        if (icon)
            tag->icon = icon->trimmed();
    } else if (action == QLatin1String("DELETE")) {
        // A copy, because tag points into the list that the next line shrinks and must not be read
        // after that.
        const QString removed = tag->tagId;
        space->tags.removeIf([&removed](const Tag &t) { return t.tagId == removed; });
        // Links store tag ids, so the removed id is taken out of them as well; otherwise they
        // would go on listing a tag that no longer exists.
        for (InviteLink &link : space->inviteLinks)
            link.tagIds.removeAll(removed);
        // Drops the dangling pointer and makes the reply an empty object instead of a tag.
        tag = nullptr;
    } else if (action == QLatin1String("ADD_MEMBER") || action == QLatin1String("REMOVE_MEMBER")) {
        if (targets.isEmpty())
            return refuse(QStringLiteral("target_user_ids is required"));
        if (targets.size() > kMaxTargetUsers)
            return refuse(QStringLiteral("too many target users"));
        // All targets are checked before the first is changed: with 49 members and one stranger in
        // the list, nobody gets the tag.
        for (const QString &userId : targets) {
            if (!space->member(userId))
                return refuse(QStringLiteral("target user is not a member of this space"));
        }
        // Both actions can be repeated without harm: a user who has the tag is not added twice,
        // and removing someone who lacks it does nothing.
        for (const QString &userId : targets) {
            if (action == QLatin1String("ADD_MEMBER") && !tag->memberIds.contains(userId))
                tag->memberIds << userId;
            else if (action == QLatin1String("REMOVE_MEMBER"))
                tag->memberIds.removeAll(userId);
        }
    } else {
        return refuse(QStringLiteral("invalid action"));
    }
    // The event carries just the space id, so clients have to request the tags again to learn what
    // changed.
    changed();
    publishToMembers(
        *space, QStringLiteral("space.tags.updated"), QJsonObject { { QStringLiteral("space_id"), spaceId } });
    return Outcome { true, tag ? QJsonObject { { QStringLiteral("tag"), tagJson(*tag) } } : QJsonObject() };
}

// Gives or takes a tag by e-mail address, without a caller and so without a permission check.
// Results and errors alike come back as one line of text, not as an Outcome.
QString Backend::setMemberTag(const QString &spaceId, const QString &email, const QString &tagText, bool give)
{
    Space *space = _state.space(spaceId);
    if (!space)
        return QStringLiteral("no space ") + spaceId;
    const Account *account = _state.accountByEmail(email);
    if (!account || !space->member(account->userId))
        return QStringLiteral("%1 is not a member of %2").arg(email, spaceId);
    // The text is tried as an id first and only then as a name. Names must match exactly,
    // including case, and the first match wins because the loop stops assigning once tag is set.
    // System tags are not in this list and cannot be given this way.
    Tag *tag = space->tag(tagText);
    for (Tag &candidate : space->tags) {
        if (!tag && candidate.name == tagText)
            tag = &candidate;
    }
    if (!tag)
        return QStringLiteral("no tag \"%1\" in %2").arg(tagText, spaceId);
    if (give && !tag->memberIds.contains(account->userId))
        tag->memberIds << account->userId;
    else if (!give)
        tag->memberIds.removeAll(account->userId);
    // Lets the answer show the tag's name even if its id was typed.
    const QString name = tag->name;
    changed();
    publishToMembers(
        *space, QStringLiteral("space.tags.updated"), QJsonObject { { QStringLiteral("space_id"), spaceId } });
    // Typed on the console, outside any request: send the event now.
    flushEvents();
    return give ? QStringLiteral("gave \"%1\" to %2").arg(name, email)
                : QStringLiteral("took \"%1\" from %2").arg(name, email);
}

// Requires "space:invite_users", since the replies contain the working invite addresses.
Backend::Outcome Backend::listInviteLinks(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString status = fields.text("status");
    const qint64 limit = fields.optionalInteger("limit").value_or(100);
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    QJsonArray links;
    // generateInviteLink puts new links at the front, so the newest come first and the limit cuts
    // off the oldest. Only links that pass the filter count towards it; a limit of zero or less
    // gives an empty list.
    for (const InviteLink &link : space->inviteLinks) {
        const QJsonObject json = inviteLinkJson(*space, link);
        if (links.size() >= limit)
            break;
        // Compares with the derived status in the JSON, so the filter "expired" finds links that
        // are still stored as "active".
        if (status.isEmpty() || status == QLatin1String("all") || json.value(QStringLiteral("status")) == status)
            links.append(json);
    }
    return Outcome { true, QJsonObject { { QStringLiteral("links"), links } } };
}

Backend::Outcome Backend::generateInviteLink(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    // Zero, the default for both numbers, means no expiry for ttl_minutes and no use limit for
    // max_uses.
    const qint64 ttlMinutes = fields.optionalInteger("ttl_minutes").value_or(0);
    const qint64 maxUses = fields.optionalInteger("max_uses").value_or(0);
    const QStringList tagIds = fields.optionalTextList("tag_ids").value_or(QStringList());
    // Trimmed before the length check, so surrounding spaces do not count towards the 64. That
    // limit is in UTF-16 units, unlike the one for tag names.
    const QString label = fields.text("label").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const QJsonValue approval = payload.value(QStringLiteral("require_approval"));
    const QJsonValue isDefault = payload.value(QStringLiteral("is_default"));
    Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    if (!space->allowInviteLinks)
        return refuse(QStringLiteral("invite_links_disabled"));
    if (label.size() > 64)
        return refuse(QStringLiteral("label_too_long"));
    if (maxUses < 0)
        return refuse(QStringLiteral("max_uses_negative"));
    if (maxUses > 10000)
        return refuse(QStringLiteral("max_uses_too_high"));
    if (tagIds.size() > 10)
        return refuse(QStringLiteral("too_many_tags"));
    // Only the space's stored tags are accepted. The system tags are not among them, so a link
    // cannot carry the owner or admin tag.
    for (const QString &tagId : tagIds) {
        if (!space->tag(tagId))
            return refuse(QStringLiteral("invalid_tag_id"));
    }
    InviteLink link;
    link.linkId = credentials::newId(QStringLiteral("link-"));
    link.createdBy = caller.userId;
    link.createdAt = now();
    // 90 minutes become 5400 seconds. With zero or a negative value expiresAt stays unset and
    // liveStatus never reports the link as expired.
    if (ttlMinutes > 0)
        link.expiresAt = now().addSecs(ttlMinutes * 60);
    link.label = label;
    link.tagIds = tagIds;
    // A missing value or one that is not a boolean counts as false, here and for is_default.
    link.requireApproval = approval.toBool(false);
    link.maxUses = maxUses;
    link.isDefault = isDefault.toBool(false);
    link.token = credentials::newToken();
    if (link.isDefault) {
        // One default link per space: an older one stops being the default.
        for (InviteLink &other : space->inviteLinks)
            other.isDefault = false;
    }
    // Comes after the loop that clears the older defaults, so the new link keeps its own flag.
    space->inviteLinks.prepend(link);
    changed();
    const QJsonObject json = inviteLinkJson(*space, link);
    // The event contains the full link with its address, so it goes only to members who may
    // invite, not to the whole space.
    publishToPermitted(*space, QStringLiteral("space:invite_users"), QStringLiteral("space.invite_link.created"),
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("link"), json } });
    return Outcome { true,
        QJsonObject {
            { QStringLiteral("link"), json }, { QStringLiteral("url"), json.value(QStringLiteral("url")) } } };
}

// Shared body of updateInviteLink and revokeInviteLink, which differ only in the flag. Both need
// the same permission and the same lookup of the link by its id.
Backend::Outcome Backend::changeInviteLink(const Caller &caller, const QJsonObject &payload, bool revoke)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString linkId = fields.text("link_id");
    const std::optional<QStringList> tagIds = fields.optionalTextList("tag_ids");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    const auto found = std::find_if(space->inviteLinks.begin(), space->inviteLinks.end(),
        [&linkId](const InviteLink &link) { return link.linkId == linkId; });
    if (found == space->inviteLinks.end())
        return refuse(QStringLiteral("link_not_found"));
    InviteLink &link = *found;
    // Revoking is final: a revoked link can be neither revoked again nor switched back on through
    // "enabled".
    if (link.status == QLatin1String("revoked"))
        return refuse(QStringLiteral("link_revoked"));
    if (revoke) {
        link.status = QStringLiteral("revoked");
        link.isDefault = false;
        // A revoked (or recreated default) link takes its waiting requests with it.
        rejectPending(*space, QStringLiteral("link_revoked"), link.linkId);
    } else {
        // The tags are checked before any field of the link is written, so an invalid id refuses
        // the request with the link unchanged. An empty list is valid and removes all tags, while
        // an absent one keeps them.
        if (tagIds) {
            for (const QString &tagId : *tagIds) {
                if (!space->tag(tagId))
                    return refuse(QStringLiteral("invalid_tag_id"));
            }
            link.tagIds = *tagIds;
        }
        if (const QJsonValue approval = payload.value(QStringLiteral("require_approval")); approval.isBool())
            link.requireApproval = approval.toBool();
        // Sets only the stored status. A link switched back on after its expiry time is stored as
        // "active" but still reported as "expired". Values that are not booleans are ignored.
        if (const QJsonValue enabled = payload.value(QStringLiteral("enabled")); enabled.isBool())
            link.status = enabled.toBool() ? QStringLiteral("active") : QStringLiteral("disabled");
    }
    changed();
    const QJsonObject json = inviteLinkJson(*space, link);
    // A revocation sends just the link's id, whereas an update sends the whole link so that
    // clients can replace their copy.
    if (revoke)
        publishToPermitted(*space, QStringLiteral("space:invite_users"), QStringLiteral("space.invite_link.revoked"),
            QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("link_id"), linkId } });
    else
        publishToPermitted(*space, QStringLiteral("space:invite_users"), QStringLiteral("space.invite_link.updated"),
            QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("link"), json } });
    return Outcome { true, QJsonObject { { QStringLiteral("link"), json } } };
}

Backend::Outcome Backend::updateInviteLink(const Caller &caller, const QJsonObject &payload)
{
    return changeInviteLink(caller, payload, false);
}

Backend::Outcome Backend::revokeInviteLink(const Caller &caller, const QJsonObject &payload)
{
    return changeInviteLink(caller, payload, true);
}

// Switches invite links on or off for the whole space. It asks for "space:manage", which the owner
// role brings and the admin role does not, so holding "space:invite_users" is not enough.
Backend::Outcome Backend::updateAllowInviteLinks(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    if (spaceId.isEmpty())
        return refuse(QStringLiteral("space_id is required"));
    const QJsonValue allow = payload.value(QStringLiteral("allow"));
    if (allow.isUndefined() || allow.isNull())
        return refuse(QStringLiteral("allow is required"));
    if (!allow.isBool())
        return refuse(QStringLiteral("allow must be a boolean"));
    Space *space = memberSpace(caller, spaceId);
    if (!space)
        return refuse(QStringLiteral("space not found"));
    if (!effectivePermissions(*space, caller.userId).contains(QStringLiteral("space:manage")))
        return refuse(QStringLiteral("permission denied"));
    space->allowInviteLinks = allow.toBool();
    // Only switching off rejects waiting requests, and no single link is named as it is when one
    // is revoked. The links themselves keep their stored status.
    if (!space->allowInviteLinks)
        rejectPending(*space, QStringLiteral("space_invite_links_disabled"));
    changed();
    publishToMembers(*space, QStringLiteral("space.allow_invite_links.updated"),
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("allow_invite_links"), allow } });
    return Outcome { true, QJsonObject { { QStringLiteral("allow_invite_links"), allow } } };
}

// Only sends the events of a decision: the space is read through a const pointer, nobody becomes a
// member and no stored request is touched. That is also why changed() is not called.
QString Backend::announceJoinDecision(
    const QString &spaceId, const QString &email, bool approved, const QString &reason)
{
    const Space *space = _state.space(spaceId);
    if (!space)
        return QStringLiteral("no space ") + spaceId;
    const Account *account = _state.accountByEmail(email);
    if (!account)
        return QStringLiteral("no account for ") + email;
    // The request id is generated on each call, so two announcements to the same person carry
    // different ids.
    QJsonObject payload { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("space_name"), space->name },
        { QStringLiteral("request_id"), QUuid::createUuid().toString(QUuid::WithoutBraces) } };
    // The reason is used only for a rejection; on approval the argument is ignored.
    if (!approved) {
        payload.insert(QStringLiteral("reason"), reason);
        payload.insert(QStringLiteral("reason_code"), QStringLiteral("rejected"));
    }
    // The person gets two events. The first carries the payload directly, and the push below wraps
    // the same payload in "data", so both share one request id.
    publish(account->userId, approved ? QStringLiteral("space.join_approved") : QStringLiteral("space.join_rejected"),
        payload);
    // The push a client shows as a notification.
    publish(account->userId,
        approved ? QStringLiteral("notification.push.join_approved")
                 : QStringLiteral("notification.push.join_rejected"),
        QJsonObject { { QStringLiteral("event_type"),
                          approved ? QStringLiteral("join_approved") : QStringLiteral("join_rejected") },
            { QStringLiteral("title"),
                approved ? QStringLiteral("Заявка одобрена") : QStringLiteral("Заявка отклонена") },
            { QStringLiteral("body"), space->name }, { QStringLiteral("data"), payload } });
    // Sends both events at once, as setMemberTag does, before the answer text is returned.
    flushEvents();
    return QStringLiteral("told %1: %2").arg(email, approved ? QStringLiteral("approved") : QStringLiteral("rejected"));
}

} // namespace local_server
