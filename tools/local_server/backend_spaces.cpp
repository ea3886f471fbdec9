// Spaces, members, invitations and the signed-in user's profile.
#include "local_server/backend.h"

#include "local_server/credentials.h"
#include "local_server/payload_fields.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace local_server {

namespace {

// Handles requests about spaces and their members, invitations by email and the caller's own
// profile. Handlers follow one pattern: read the fields, refuse before touching anything, then
// change _state, call changed() and publish events to those concerned. An invitation takes one of
// two paths: inviteTo adds a person with an account at once, or stores the address until
// acceptInvitations turns it into membership. Membership is what makes a space visible, so
// strangers to a space are told that it was not found.
bool isInviteeAddress(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)"));
    return pattern.match(text).hasMatch();
}

// The rule for a slug that a user picks in updateSpace: 1 to 64 characters, lower-case Latin
// letters, digits and underscores. Capitals are refused, not converted.
bool isSlug(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_]{1,64}$"));
    return pattern.match(text).hasMatch();
}

// A slug from a space name: Cyrillic spelt in Latin letters, anything else
// that is not a letter or digit becomes an underscore.
QString slugFrom(const QString &name)
{
    // Built once, on the first call. The two lists are matched by position, so they must keep the
    // same length and order.
    static const QHash<QChar, QString> cyrillic = [] {
        const QString from = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
        const QStringList to
            = QStringLiteral("a b v g d e e zh z i y k l m n o p r s t u f h ts ch sh sch _ y _ e yu ya")
                  .split(QLatin1Char(' '));
        QHash<QChar, QString> table;
        // The underscore in the list only holds the place of the hard and soft signs. They map to
        // an empty string and vanish from the slug instead of becoming a separator.
        for (int i = 0; i < from.size(); ++i)
            table.insert(from.at(i), to.at(i) == QLatin1String("_") ? QString() : to.at(i));
        return table;
    }();
    // A run of other characters gives a single underscore. "Мой  дом!" becomes "moy", one
    // underscore for the two spaces, "dom" and an underscore for the sign; the trimming below
    // leaves "moy_dom".
    QString slug;
    for (const QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit())
            slug.append(c);
        else if (cyrillic.contains(c))
            slug.append(cyrillic.value(c));
        else if (!slug.endsWith(QLatin1Char('_')))
            slug.append(QLatin1Char('_'));
    }
    while (slug.endsWith(QLatin1Char('_')))
        slug.chop(1);
    while (slug.startsWith(QLatin1Char('_')))
        slug.remove(0, 1);
    // Stopping at 48 leaves room for the number createSpace may add, within the 64 characters that
    // isSlug allows.
    slug.truncate(48);
    // A name made only of signs, such as "!!!", leaves nothing after the trimming, and a space
    // still needs a slug.
    return slug.isEmpty() ? QStringLiteral("space") : slug;
}

bool matchesSearch(const Account &account, const QString &query)
{
    // Joined with a space so that a query running across both parts, such as "anna p", finds the
    // person too.
    const QString fullName = account.firstName + QLatin1Char(' ') + account.lastName;
    // The query may stand anywhere in a field, in any letter case. An empty query would match
    // everybody; listMembers does not call this with one.
    for (const QString &text : { account.username, account.displayName, fullName, account.email }) {
        if (text.contains(query, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// The form of a space in answers and events alike. There is only one picture, so the large, medium
// and small addresses are the same.
QJsonObject Backend::spaceJson(const Space &space) const
{
    return {
        { QStringLiteral("space_id"), space.spaceId },
        { QStringLiteral("name"), space.name },
        { QStringLiteral("slug"), space.slug },
        { QStringLiteral("description"), space.description },
        { QStringLiteral("owner_id"), space.ownerId },
        { QStringLiteral("created_at"), isoTime(space.createdAt) },
        { QStringLiteral("space_type"), space.spaceType },
        { QStringLiteral("avatar_url"), space.avatarUrl },
        { QStringLiteral("avatar_urls"),
            QJsonObject { { QStringLiteral("large"), space.avatarUrl }, { QStringLiteral("medium"), space.avatarUrl },
                { QStringLiteral("small"), space.avatarUrl } } },
        { QStringLiteral("allow_invite_links"), space.allowInviteLinks },
    };
}

// The member must have an account, as the pointer is used without a test; listMembers skips those
// without one before calling this. Role and joining date belong to the membership, the rest to the
// account.
QJsonObject Backend::memberJson(const Member &member) const
{
    const Account *account = _state.account(member.userId);
    return {
        { QStringLiteral("user_id"), member.userId },
        { QStringLiteral("username"), account->username },
        { QStringLiteral("role"), member.role },
        { QStringLiteral("joined_at"), isoTime(member.joinedAt) },
        { QStringLiteral("first_name"), account->firstName },
        { QStringLiteral("last_name"), account->lastName },
        { QStringLiteral("display_name"), account->displayName },
        { QStringLiteral("timezone"), account->timezone },
        { QStringLiteral("avatar_url"), account->avatarUrl },
        { QStringLiteral("member_type"), account->memberType },
    };
}

// Takes nothing from the payload: the list depends only on who is calling.
Backend::Outcome Backend::listSpaces(const Caller &caller, const QJsonObject &)
{
    QJsonArray list;
    for (const Space *space : _state.spacesOf(caller.userId))
        list.append(spaceJson(*space));
    return Outcome { true, QJsonObject { { QStringLiteral("spaces"), list } } };
}

// The creator becomes the owner and first member. The slug is made from the name here and can be
// chosen freely only later, through updateSpace.
Backend::Outcome Backend::createSpace(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString name = fields.text("name").trimmed();
    const QString description = fields.text("description").trimmed();
    const QString avatarFileId = fields.text("avatar_file_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    std::optional<QString> avatarAddress;
    // The address is looked up only when a file id was given, and the assignment inside the
    // condition keeps it for later. Without an id the space simply has no avatar.
    if (!avatarFileId.isEmpty() && !(avatarAddress = avatarAddressFor(caller.userId, avatarFileId)))
        return refuse(QStringLiteral("file not found"));
    if (name.isEmpty())
        return refuse(QStringLiteral("space name is required"));
    if (name.size() > 100)
        return refuse(QStringLiteral("space name is too long"));
    if (description.size() > 500)
        return refuse(QStringLiteral("description is too long"));

    Space space;
    space.spaceId = credentials::newId(QStringLiteral("s-"));
    space.name = name;
    space.description = description;
    space.ownerId = caller.userId;
    space.createdAt = now();
    space.avatarUrl = avatarAddress.value_or(QString());
    const QString base = slugFrom(name);
    space.slug = base;
    // Counts up until no space has the slug: with "team" and "team_2" taken, the result is
    // "team_3". The new space is not in the list yet, so it cannot clash with itself.
    for (int n = 2; std::any_of(
             _state.spaces.cbegin(), _state.spaces.cend(), [&](const Space &s) { return s.slug == space.slug; });
         ++n)
        space.slug = base + QStringLiteral("_%1").arg(n);
    // The owner has to be a member as well, since the handlers here look for the caller among the
    // members before they look at ownership.
    space.members.append(Member { caller.userId, QStringLiteral("owner"), now() });
    // The state receives a copy, so anything set on the local space after this line would be lost.
    // The lines below only read it.
    _state.spaces.append(space);
    changed();
    _console(QStringLiteral("space %1 \"%2\" created").arg(space.spaceId, space.name));
    const QJsonObject json = spaceJson(space);
    // The creator is the only member so far, so the event goes to that one user.
    publish(caller.userId, QStringLiteral("space.created"), json);
    return Outcome { true, json };
}

// An absent field means "leave as it is", which is why the optional readers are used: they keep a
// missing value apart from an empty one.
Backend::Outcome Backend::updateSpace(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const std::optional<QString> name = fields.optionalText("name");
    const std::optional<QString> slug = fields.optionalText("slug");
    const std::optional<QString> description = fields.optionalText("description");
    const std::optional<QString> avatarFileId = fields.optionalText("avatar_file_id");
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Space *space = _state.space(spaceId);
    // An unknown space and one the caller does not belong to get the same answer, so its existence
    // is not given away. A member who is not the owner is told that permission is lacking.
    if (!space || !space->member(caller.userId))
        return refuse(QStringLiteral("space not found"));
    if (space->ownerId != caller.userId)
        return refuse(QStringLiteral("permission denied"));
    if (name && name->trimmed().isEmpty())
        return refuse(QStringLiteral("space name cannot be empty"));
    if (name && name->trimmed().size() > 100)
        return refuse(QStringLiteral("space name is too long"));
    if (description && description->size() > 500)
        return refuse(QStringLiteral("description is too long"));
    if (slug && !isSlug(*slug))
        return refuse(QStringLiteral("invalid slug format"));
    // The space itself is left out of the comparison, so sending its current slug again is
    // accepted.
    if (slug && std::any_of(_state.spaces.cbegin(), _state.spaces.cend(), [&](const Space &s) {
            return s.slug == *slug && s.spaceId != spaceId;
        }))
        return refuse(QStringLiteral("slug already exists"));
    // A new avatar is a confirmed file of the caller's; an empty id removes it.
    std::optional<QString> avatarAddress;
    if (avatarFileId && !avatarFileId->isEmpty() && !(avatarAddress = avatarAddressFor(caller.userId, *avatarFileId)))
        return refuse(QStringLiteral("file not found"));

    // All the checks are done by now, so the fields change together or not at all.
    if (name)
        space->name = name->trimmed();
    if (slug)
        space->slug = *slug;
    if (description)
        space->description = *description;
    // An empty id skipped the lookup above and left no address, so the stored one is cleared here.
    if (avatarFileId)
        space->avatarUrl = avatarAddress.value_or(QString());
    changed();
    const QJsonObject json = spaceJson(*space);
    publishToMembers(*space, QStringLiteral("space.updated"), json);
    return Outcome { true, QJsonObject { { QStringLiteral("space"), json } } };
}

// Returns one page of members. The next page is asked for with the last user id received as
// "after_user_id", and a filter or a search narrows the list.
Backend::Outcome Backend::listMembers(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    // The default of 100 applies only when no limit is sent; a limit outside 1 to 500 is refused,
    // not clamped.
    const qint64 limit = fields.optionalInteger("limit").value_or(100);
    const QString after = fields.text("after_user_id");
    const QStringList filter = fields.optionalTextList("filter_user_ids").value_or(QStringList());
    const QString search = fields.text("search_query").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    const Space *space = _state.space(spaceId);
    if (!space || !space->member(caller.userId))
        return refuse(QStringLiteral("space not found"));
    if (limit < 1 || limit > 500)
        return refuse(QStringLiteral("limit must be between 1 and 500"));

    // Pages follow the order in which people joined; a filter asks for
    // particular members and so takes no cursor.
    qsizetype start = 0;
    if (filter.isEmpty() && !after.isEmpty()) {
        // Here -1 means "not found yet" and also keeps the loop going. With members a, b, c and
        // the cursor b, the match at index 1 sets the start to 2, so the page begins with c.
        start = -1;
        for (qsizetype i = 0; i < space->members.size() && start < 0; ++i) {
            if (space->members.at(i).userId == after)
                start = i + 1;
        }
        if (start < 0)
            return refuse(QStringLiteral("after_user_id is not a member of the space"));
    }
    QJsonArray page;
    // The limit counts the members put on the page, not those looked at, so a search goes on
    // through the list until the page is full or the list ends.
    for (qsizetype i = start; i < space->members.size() && page.size() < limit; ++i) {
        const Member &member = space->members.at(i);
        const Account *account = _state.account(member.userId);
        // memberJson and matchesSearch both need the account, so this test must stay ahead of
        // them.
        if (!account)
            continue;
        if (!filter.isEmpty() && !filter.contains(member.userId))
            continue;
        if (!search.isEmpty() && !matchesSearch(*account, search))
            continue;
        page.append(memberJson(member));
    }
    return Outcome { true, QJsonObject { { QStringLiteral("members"), page } } };
}

// Checks only that the caller belongs to the space; the right to invite and the address are
// checked in inviteTo.
Backend::Outcome Backend::invite(const Caller &caller, const QJsonObject &payload)
{
    PayloadFields fields(payload);
    const QString spaceId = fields.text("space_id");
    const QString email = fields.text("invitee_email").trimmed();
    if (!fields.problem().isEmpty())
        return refuse(fields.problem());
    Space *space = _state.space(spaceId);
    if (!space || !space->member(caller.userId))
        return refuse(QStringLiteral("space not found"));
    // The caller's account is used without a test, so the caller must be a user who has one.
    return inviteTo(*space, *_state.account(caller.userId), email);
}

// Takes the space and the inviter directly, without a payload. The status in the answer tells
// which way it went: "instant_join" for someone who has an account, "pending" for an address that
// has none yet.
Backend::Outcome Backend::inviteTo(Space &space, const Account &inviter, const QString &email)
{
    // The right decides, not the role: a tag may grant it.
    if (!effectivePermissions(space, inviter.userId).contains(QStringLiteral("space:invite_users")))
        return refuse(QStringLiteral("permission denied"));
    if (!inviter.emailVerified)
        return refuse(QStringLiteral("email verification required"));
    if (!isInviteeAddress(email))
        return refuse(QStringLiteral("invalid email address"));

    // Finding an account decides the path: this branch always returns, so no invitation is stored
    // for someone who could join now.
    if (const Account *invitee = _state.accountByEmail(email)) {
        if (space.member(invitee->userId))
            return refuse(QStringLiteral("already member"));
        // Someone with an account joins at once.
        space.members.append(Member { invitee->userId, QStringLiteral("member"), now() });
        changed();
        _console(QStringLiteral("%1 joined %2 \"%3\"").arg(invitee->email, space.spaceId, space.name));
        // The new member gets an event of their own, with the name of the space and who invited
        // them.
        publish(invitee->userId, QStringLiteral("space.invitation_received"),
            QJsonObject { { QStringLiteral("space_id"), space.spaceId },
                { QStringLiteral("inviter_id"), inviter.userId }, { QStringLiteral("space_name"), space.name } });
        // The newcomer is already in the member list at this point, so this event is for them as
        // well as for the others.
        publishToMembers(space, QStringLiteral("space.member_joined"),
            QJsonObject { { QStringLiteral("space_id"), space.spaceId }, { QStringLiteral("request_id"), QString() },
                { QStringLiteral("join_type"), QStringLiteral("email_invite") } });
        return Outcome { true, QJsonObject { { QStringLiteral("status"), QStringLiteral("instant_join") } } };
    }

    // An address can wait only once for each space, in whatever letter case it was typed;
    // invitations to other spaces do not count.
    for (const Invitation &pending : _state.invitations) {
        if (pending.spaceId == space.spaceId && pending.email.compare(email, Qt::CaseInsensitive) == 0)
            return refuse(QStringLiteral("already invited"));
    }
    _state.invitations.append(
        Invitation { credentials::newId(QStringLiteral("inv-")), space.spaceId, email, inviter.userId, now() });
    changed();
    _console(
        QStringLiteral("invitation for %1 to %2 \"%3\" (waits for an account)").arg(email, space.spaceId, space.name));
    return Outcome { true, QJsonObject { { QStringLiteral("status"), QStringLiteral("pending") } } };
}

// Turns the invitations waiting for this user's address into memberships. They are matched by
// email, ignoring case, because they were stored before the address had an account here.
void Backend::acceptInvitations(const QString &userId)
{
    const Account *account = _state.account(userId);
    if (!account)
        return;
    QJsonArray spaceIds;
    QList<const Space *> joined;
    for (const Invitation &invitation : std::as_const(_state.invitations)) {
        if (invitation.email.compare(account->email, Qt::CaseInsensitive) != 0)
            continue;
        Space *space = _state.space(invitation.spaceId);
        // A space that is gone, or that the user is already in, gives no second membership. Its
        // invitation is still removed below with the others.
        if (!space || space->member(userId))
            continue;
        space->members.append(Member { userId, QStringLiteral("member"), now() });
        spaceIds.append(space->spaceId);
        // The pointers stay good for the events below, because nothing here adds or removes a
        // space.
        joined.append(space);
    }
    // Done after the loop, since removing entries while going through the list would upset the
    // iteration.
    _state.invitations.removeIf(
        [&](const Invitation &i) { return i.email.compare(account->email, Qt::CaseInsensitive) == 0; });
    // Comes before the early return, because dropping invitations alters the state even when no
    // space was joined.
    changed();
    if (joined.isEmpty())
        return;
    _console(QStringLiteral("%1 accepted %2 invitation(s)").arg(account->email).arg(joined.size()));
    // One summary for the user goes first, then a joining event for each space. By then all the
    // memberships are in place.
    publish(userId, QStringLiteral("space.invitations_accepted"),
        QJsonObject { { QStringLiteral("accepted_count"), joined.size() }, { QStringLiteral("space_ids"), spaceIds } });
    for (const Space *space : joined) {
        publishToMembers(*space, QStringLiteral("space.member_joined"),
            QJsonObject { { QStringLiteral("space_id"), space->spaceId }, { QStringLiteral("request_id"), QString() },
                { QStringLiteral("join_type"), QStringLiteral("email_invite") } });
    }
}

// Gathers the counters for each of the caller's spaces, so a client can mark them without asking
// space by space.
Backend::Outcome Backend::activitySummary(const Caller &caller, const QJsonObject &)
{
    QJsonArray list;
    for (const Space *space : _state.spacesOf(caller.userId)) {
        // Counters are kept per pair of space and user, so setting them for one member leaves the
        // others alone.
        const auto it = _state.activity.find({ space->spaceId, caller.userId });
        // The messages the user has not read, unless the console set the counters.
        ActivityCounters counters;
        if (it != _state.activity.end()) {
            // Set counters replace the computed ones as a whole; the two are never added up.
            counters = it->second;
        } else {
            // This path fills in only unread and mentions; the attention count keeps its starting
            // value.
            const messaging_server::Model::SpaceUnread unread = _messaging.spaceUnread(space->spaceId, caller.userId);
            counters.unread = unread.unread;
            counters.mentions = unread.mentions;
        }
        // Voice numbers come from the rooms themselves in either case; set counters do not affect
        // them.
        const VoiceRooms::SpaceVoice voice = _voice->spaceVoice(space->spaceId, caller.userId);
        list.append(QJsonObject {
            { QStringLiteral("space_id"), space->spaceId },
            { QStringLiteral("unread_count"), counters.unread },
            { QStringLiteral("mention_count"), counters.mentions },
            { QStringLiteral("attention_count"), counters.attention },
            { QStringLiteral("active_voice_channels"), voice.channels },
            { QStringLiteral("active_voice_participants"), voice.participants },
        });
    }
    return Outcome { true, QJsonObject { { QStringLiteral("spaces"), list } } };
}

// Lists what waits for the caller's address and changes nothing; joining is the work of
// acceptInvitations.
Backend::Outcome Backend::pendingInvitations(const Caller &caller, const QJsonObject &)
{
    const Account *account = _state.account(caller.userId);
    QJsonArray list;
    for (const Invitation &invitation : _state.invitations) {
        const Space *space = _state.space(invitation.spaceId);
        // An invitation to a space that no longer exists is left out, as there would be no name to
        // show.
        if (!space || invitation.email.compare(account->email, Qt::CaseInsensitive) != 0)
            continue;
        list.append(QJsonObject { { QStringLiteral("invitation_id"), invitation.invitationId },
            { QStringLiteral("space_id"), space->spaceId }, { QStringLiteral("space_name"), space->name } });
    }
    return Outcome { true, QJsonObject { { QStringLiteral("invitations"), list } } };
}

// Relies on the caller having an account, since the result of the lookup is used without a test.
Backend::Outcome Backend::currentUser(const Caller &caller, const QJsonObject &)
{
    return Outcome { true, userJson(*_state.account(caller.userId)) };
}

} // namespace local_server
