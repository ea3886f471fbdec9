/*
 * Finds records in the in-memory state and converts that state to and from one JSON document. The
 * lookups hand out pointers into the state's own containers, or null when nothing matches, so
 * callers edit records in place. toJson and fromJson share the same keys as plain text, so a new
 * field has to be added to both or it is lost on restart. Reading throws std::runtime_error on an
 * unknown version, a record that is not an object or an account without an id, and the half-built
 * state is then discarded.
 */
#include "local_server/server_state.h"

#include "messaging/state_reader.h"

#include <QJsonArray>

#include <stdexcept>

namespace local_server {

namespace {

// toJson writes this number and fromJson accepts no other, so raising it shuts out existing files
// unless fromJson learns to read both. A new field with a usable default when absent does not need
// a new number.
constexpr int kStateVersion = 1;

using Reader = messaging_server::StateReader;

// Checks a record before a Reader is built on it. Without this, toObject would quietly turn a text
// or a number into an empty object, and the broken record would look like one with its fields
// missing. An index past the end gives an undefined value and throws too.
QJsonObject objectAt(const QJsonArray &list, int index, const QString &where)
{
    if (!list.at(index).isObject())
        throw std::runtime_error(QStringLiteral("%1 #%2 is not an object").arg(where).arg(index).toStdString());
    return list.at(index).toObject();
}

// Keeps the key in the file with a null value when there is no time, rather than leaving it out.
QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(isoTime(*time)) : QJsonValue(QJsonValue::Null);
}

// An unset code is written as an empty object, which drops any expiry or attempt count still held
// beside it.
QJsonObject codeJson(const PendingCode &code)
{
    if (!code.isSet())
        return {};
    return { { QStringLiteral("code"), code.code }, { QStringLiteral("expires_at"), isoTime(code.expiresAt) },
        { QStringLiteral("wrong_attempts"), code.wrongAttempts } };
}

// Counterpart of codeJson. The count of wrong attempts is restored with the code, so a restart
// does not hand out new tries.
PendingCode readCode(const QJsonObject &json, const QString &where)
{
    const Reader r(json, where);
    PendingCode code;
    code.code = r.text("code");
    code.expiresAt = r.time("expires_at");
    code.wrongAttempts = static_cast<int>(r.number("wrong_attempts"));
    return code;
}

} // namespace

// The pointer leads into the tag list, so it should not be kept across adding or removing tags.
Tag *Space::tag(const QString &tagId)
{
    for (Tag &t : tags) {
        if (t.tagId == tagId)
            return &t;
    }
    return nullptr;
}

// Compares ids exactly and gives null for a user who is not in the space; spacesOf relies on that
// as its membership test.
const Member *Space::member(const QString &userId) const
{
    for (const Member &m : members) {
        if (m.userId == userId)
            return &m;
    }
    return nullptr;
}

Account *ServerState::account(const QString &userId)
{
    // Uses find because operator[] would add an empty account for an unknown id.
    auto it = accounts.find(userId);
    return it == accounts.end() ? nullptr : &it->second;
}

const Account *ServerState::account(const QString &userId) const
{
    auto it = accounts.find(userId);
    return it == accounts.end() ? nullptr : &it->second;
}

Account *ServerState::accountByEmail(const QString &email)
{
    const QString wanted = email.trimmed();
    for (auto &[id, account] : accounts) {
        if (account.email.compare(wanted, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

// Ignores case like accountByEmail but does not trim, so a name with a blank at its end finds
// nothing.
Account *ServerState::accountByUsername(const QString &username)
{
    for (auto &[id, account] : accounts) {
        if (account.username.compare(username, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

// Spaces sit in a plain list, so this walks it and returns the first match. The pointer may dangle
// once a space is added or removed.
Space *ServerState::space(const QString &spaceId)
{
    for (Space &s : spaces) {
        if (s.spaceId == spaceId)
            return &s;
    }
    return nullptr;
}

const Space *ServerState::space(const QString &spaceId) const
{
    // Borrows the search of the non-const overload; the result becomes const again on return.
    return const_cast<ServerState *>(this)->space(spaceId);
}

// Finds a session by id whatever its ended fields say, so a caller that needs a live one has to
// check them.
Session *ServerState::session(const QString &sessionId)
{
    for (Session &s : sessions) {
        if (s.sessionId == sessionId)
            return &s;
    }
    return nullptr;
}

Session *ServerState::sessionByAccessHash(const QString &hash)
{
    for (Session &s : sessions) {
        // The empty check keeps an empty argument from matching a session whose stored hash is
        // empty.
        if (!hash.isEmpty() && s.accessHash == hash)
            return &s;
    }
    return nullptr;
}

// Same rule for empty hashes as in sessionByAccessHash. Neither lookup looks at expiry or at
// whether the session has ended; that is left to the caller.
Session *ServerState::sessionByRefreshHash(const QString &hash)
{
    for (Session &s : sessions) {
        if (!hash.isEmpty() && s.refreshHash == hash)
            return &s;
    }
    return nullptr;
}

// Keeps the order of the space list. The pointers lead into this state, so they must not outlive
// it or a change to that list.
QList<const Space *> ServerState::spacesOf(const QString &userId) const
{
    QList<const Space *> out;
    for (const Space &s : spaces) {
        if (s.member(userId))
            out.append(&s);
    }
    return out;
}

// Builds each section as its own array and joins them at the end. The map keys of activity, mutes
// and notification choices are spread into ordinary fields, since JSON objects cannot have pairs
// as keys.
QJsonObject ServerState::toJson() const
{
    QJsonArray accountList;
    for (const auto &[id, a] : accounts) {
        // The salt is raw bytes and goes out as base64, because JSON text cannot hold arbitrary
        // bytes; fromJson decodes it again.
        accountList.append(QJsonObject {
            { QStringLiteral("user_id"), a.userId },
            { QStringLiteral("username"), a.username },
            { QStringLiteral("email"), a.email },
            { QStringLiteral("email_verified"), a.emailVerified },
            { QStringLiteral("first_name"), a.firstName },
            { QStringLiteral("last_name"), a.lastName },
            { QStringLiteral("display_name"), a.displayName },
            { QStringLiteral("timezone"), a.timezone },
            { QStringLiteral("avatar_url"), a.avatarUrl },
            { QStringLiteral("member_type"), a.memberType },
            { QStringLiteral("password_salt"), QString::fromLatin1(a.passwordSalt.toBase64()) },
            { QStringLiteral("password_hash"), a.passwordHash },
            { QStringLiteral("created_at"), isoTime(a.createdAt) },
            { QStringLiteral("deletion_requested_at"), timeOrNull(a.deletionRequestedAt) },
            { QStringLiteral("restore_until"), timeOrNull(a.restoreUntil) },
            { QStringLiteral("user_seq"), a.userSeq },
            { QStringLiteral("verification"), codeJson(a.verification) },
            { QStringLiteral("password_reset"), codeJson(a.passwordReset) },
        });
    }
    QJsonArray sessionList;
    for (const Session &s : sessions) {
        // An end time that is not valid is written as empty text, not as null, and fromJson passes
        // it to the same time reader as the other times.
        sessionList.append(QJsonObject {
            { QStringLiteral("session_id"), s.sessionId },
            { QStringLiteral("user_id"), s.userId },
            { QStringLiteral("device_name"), s.deviceName },
            { QStringLiteral("device_type"), s.deviceType },
            { QStringLiteral("user_agent"), s.userAgent },
            { QStringLiteral("ip_address"), s.ipAddress },
            { QStringLiteral("created_at"), isoTime(s.createdAt) },
            { QStringLiteral("last_used_at"), isoTime(s.lastUsedAt) },
            { QStringLiteral("access_hash"), s.accessHash },
            { QStringLiteral("access_expires_at"), isoTime(s.accessExpiresAt) },
            { QStringLiteral("refresh_hash"), s.refreshHash },
            { QStringLiteral("ended_code"), s.endedCode },
            { QStringLiteral("ended_at"), s.endedAt.isValid() ? isoTime(s.endedAt) : QString() },
        });
    }
    QJsonArray spaceList;
    for (const Space &s : spaces) {
        // The nested lists are built first, because the space object below takes them as finished
        // values.
        QJsonArray tagList;
        for (const Tag &t : s.tags) {
            tagList.append(QJsonObject { { QStringLiteral("tag_id"), t.tagId }, { QStringLiteral("name"), t.name },
                { QStringLiteral("permissions"), QJsonArray::fromStringList(t.permissions) },
                { QStringLiteral("is_mentionable"), t.isMentionable }, { QStringLiteral("color"), t.color },
                { QStringLiteral("icon"), t.icon },
                { QStringLiteral("member_ids"), QJsonArray::fromStringList(t.memberIds) } });
        }
        QJsonArray linkList;
        for (const InviteLink &l : s.inviteLinks) {
            // A link without an expiry gets empty text here, unlike the account times, which use
            // null. Both forms are read back through optionalTime.
            linkList.append(QJsonObject { { QStringLiteral("link_id"), l.linkId },
                { QStringLiteral("created_by"), l.createdBy }, { QStringLiteral("created_at"), isoTime(l.createdAt) },
                { QStringLiteral("expires_at"), l.expiresAt ? isoTime(*l.expiresAt) : QString() },
                { QStringLiteral("label"), l.label },
                { QStringLiteral("tag_ids"), QJsonArray::fromStringList(l.tagIds) },
                { QStringLiteral("require_approval"), l.requireApproval }, { QStringLiteral("max_uses"), l.maxUses },
                { QStringLiteral("uses_count"), l.usesCount }, { QStringLiteral("is_default"), l.isDefault },
                { QStringLiteral("status"), l.status }, { QStringLiteral("token"), l.token } });
        }
        QJsonArray requestList;
        for (const JoinRequest &j : s.joinRequests) {
            requestList.append(
                QJsonObject { { QStringLiteral("request_id"), j.requestId }, { QStringLiteral("link_id"), j.linkId },
                    { QStringLiteral("user_id"), j.userId }, { QStringLiteral("display_name"), j.displayName },
                    { QStringLiteral("status"), j.status }, { QStringLiteral("created_at"), isoTime(j.createdAt) },
                    { QStringLiteral("tag_ids"), QJsonArray::fromStringList(j.tagIds) } });
        }
        QJsonArray members;
        for (const Member &m : s.members) {
            members.append(QJsonObject { { QStringLiteral("user_id"), m.userId }, { QStringLiteral("role"), m.role },
                { QStringLiteral("joined_at"), isoTime(m.joinedAt) } });
        }
        spaceList.append(QJsonObject {
            { QStringLiteral("space_id"), s.spaceId },
            { QStringLiteral("name"), s.name },
            { QStringLiteral("slug"), s.slug },
            { QStringLiteral("description"), s.description },
            { QStringLiteral("owner_id"), s.ownerId },
            { QStringLiteral("created_at"), isoTime(s.createdAt) },
            { QStringLiteral("space_type"), s.spaceType },
            { QStringLiteral("avatar_url"), s.avatarUrl },
            { QStringLiteral("allow_invite_links"), s.allowInviteLinks },
            { QStringLiteral("members"), members },
            { QStringLiteral("tags"), tagList },
            { QStringLiteral("invite_links"), linkList },
            { QStringLiteral("join_requests"), requestList },
        });
    }
    QJsonArray invitationList;
    for (const Invitation &i : invitations) {
        invitationList.append(QJsonObject {
            { QStringLiteral("invitation_id"), i.invitationId },
            { QStringLiteral("space_id"), i.spaceId },
            { QStringLiteral("email"), i.email },
            { QStringLiteral("inviter_id"), i.inviterId },
            { QStringLiteral("created_at"), isoTime(i.createdAt) },
        });
    }
    QJsonArray activityList;
    for (const auto &[key, counters] : activity) {
        // The pair is ordered space first, then user, the reverse of mutes and notification
        // choices.
        activityList.append(QJsonObject {
            { QStringLiteral("space_id"), key.first },
            { QStringLiteral("user_id"), key.second },
            { QStringLiteral("unread_count"), counters.unread },
            { QStringLiteral("mention_count"), counters.mentions },
            { QStringLiteral("attention_count"), counters.attention },
        });
    }
    QJsonArray muteList;
    for (const auto &[key, mute] : mutes) {
        // Only the user comes from the key; the scope id is taken from the mute itself. fromJson
        // rebuilds the key from that field, so the two have to agree.
        QJsonObject entry {
            { QStringLiteral("user_id"), key.first },
            { QStringLiteral("scope"), mute.scope },
            { QStringLiteral("scope_id"), mute.scopeId },
            { QStringLiteral("suppress_mentions_when_muted"), mute.suppressMentions },
        };
        // A mute with no end time leaves the key out, which keeps it distinct from one that ends
        // at a given moment.
        if (mute.mutedUntil)
            entry.insert(QStringLiteral("muted_until"), isoTime(*mute.mutedUntil));
        muteList.append(entry);
    }
    QJsonArray choiceList;
    for (const auto &[key, choice] : notifyChoices) {
        // Here the scope id comes from the key, as the choice itself supplies only the level and
        // the mention flag.
        QJsonObject entry {
            { QStringLiteral("user_id"), key.first },
            { QStringLiteral("scope_id"), key.second },
            { QStringLiteral("suppress_mentions_when_muted"), choice.suppressMentions },
        };
        // Left out when no level was chosen, so the reader can tell that apart from a chosen one.
        if (choice.level)
            entry.insert(QStringLiteral("level"), *choice.level);
        choiceList.append(entry);
    }
    return {
        { QStringLiteral("version"), kStateVersion },
        { QStringLiteral("notify_choices"), choiceList },
        { QStringLiteral("accounts"), accountList },
        { QStringLiteral("sessions"), sessionList },
        { QStringLiteral("spaces"), spaceList },
        { QStringLiteral("invitations"), invitationList },
        { QStringLiteral("activity"), activityList },
        { QStringLiteral("messaging"), messaging.toJson() },
        { QStringLiteral("mutes"), muteList },
    };
}

// Rebuilds the state section by section from what toJson wrote. The `where` texts count from 0 and
// go into the readers and the errors, so a message points at the record, for example "space #2
// member #0".
ServerState ServerState::fromJson(const QJsonObject &json)
{
    const Reader top(json, QStringLiteral("state"));
    // Checked before anything else is read, so a file in another format is refused as a whole
    // rather than half understood.
    if (top.number("version") != kStateVersion)
        throw std::runtime_error("state: unknown version (expected 1)");
    ServerState state;

    const QJsonArray accountList = top.list("accounts");
    for (int i = 0; i < accountList.size(); ++i) {
        const QString where = QStringLiteral("account #%1").arg(i);
        const Reader r(objectAt(accountList, i, where), where);
        Account a;
        a.userId = r.text("user_id");
        // The id becomes the map key, so accounts without one would all fall onto the same empty
        // key and replace each other.
        if (a.userId.isEmpty())
            throw std::runtime_error(where.toStdString() + ": no user_id");
        a.username = r.text("username");
        a.email = r.text("email");
        a.emailVerified = r.flag("email_verified");
        a.firstName = r.text("first_name");
        a.lastName = r.text("last_name");
        a.displayName = r.text("display_name");
        a.timezone = r.text("timezone");
        a.avatarUrl = r.text("avatar_url");
        // The second argument is the value used when the file has no such field.
        a.memberType = r.text("member_type", QStringLiteral("user"));
        a.passwordSalt = QByteArray::fromBase64(r.text("password_salt").toLatin1());
        a.passwordHash = r.text("password_hash");
        a.createdAt = r.time("created_at");
        a.deletionRequestedAt = r.optionalTime("deletion_requested_at");
        a.restoreUntil = r.optionalTime("restore_until");
        // Restored so that the account's numbering carries on after a restart instead of beginning
        // again.
        a.userSeq = r.number("user_seq");
        // These objects are empty when no code was pending, as codeJson writes them.
        a.verification = readCode(r.object("verification"), where + QStringLiteral(" verification"));
        a.passwordReset = readCode(r.object("password_reset"), where + QStringLiteral(" password_reset"));
        // If two records share an id, the later one replaces the earlier.
        state.accounts[a.userId] = a;
    }

    const QJsonArray sessionList = top.list("sessions");
    for (int i = 0; i < sessionList.size(); ++i) {
        const QString where = QStringLiteral("session #%1").arg(i);
        const Reader r(objectAt(sessionList, i, where), where);
        Session s;
        s.sessionId = r.text("session_id");
        s.userId = r.text("user_id");
        s.deviceName = r.text("device_name");
        s.deviceType = r.text("device_type");
        s.userAgent = r.text("user_agent");
        s.ipAddress = r.text("ip_address");
        s.createdAt = r.time("created_at");
        s.lastUsedAt = r.time("last_used_at");
        s.accessHash = r.text("access_hash");
        s.accessExpiresAt = r.time("access_expires_at");
        s.refreshHash = r.text("refresh_hash");
        s.endedCode = r.text("ended_code");
        s.endedAt = r.time("ended_at");
        // Appended without a check for duplicates; with two equal ids, the lookup by id returns
        // the first.
        state.sessions.append(s);
    }

    const QJsonArray spaceList = top.list("spaces");
    for (int i = 0; i < spaceList.size(); ++i) {
        const QString where = QStringLiteral("space #%1").arg(i);
        const Reader r(objectAt(spaceList, i, where), where);
        Space s;
        s.spaceId = r.text("space_id");
        s.name = r.text("name");
        s.slug = r.text("slug");
        s.description = r.text("description");
        s.ownerId = r.text("owner_id");
        s.createdAt = r.time("created_at");
        s.spaceType = r.text("space_type", QStringLiteral("private"));
        s.avatarUrl = r.text("avatar_url");
        // Defaults to true, so a file without this field leaves invite links allowed.
        s.allowInviteLinks = r.flag("allow_invite_links", true);
        const QJsonArray members = r.list("members");
        for (int m = 0; m < members.size(); ++m) {
            const QString memberWhere = where + QStringLiteral(" member #%1").arg(m);
            const Reader mr(objectAt(members, m, memberWhere), memberWhere);
            // Filled by position, so the values must follow the order in which Member declares its
            // fields. User id and role are both texts, and swapping them would still compile.
            s.members.append(
                Member { mr.text("user_id"), mr.text("role", QStringLiteral("member")), mr.time("joined_at") });
        }
        // Files written before tags and invite links existed have neither.
        const QJsonArray tagList = r.list("tags");
        for (int t = 0; t < tagList.size(); ++t) {
            const QString tagWhere = where + QStringLiteral(" tag #%1").arg(t);
            const Reader tr(objectAt(tagList, t, tagWhere), tagWhere);
            Tag tag;
            tag.tagId = tr.text("tag_id");
            tag.name = tr.text("name");
            tag.permissions = tr.texts("permissions");
            // Defaults to true here, while flags read without a second argument take the Reader's
            // own default.
            tag.isMentionable = tr.flag("is_mentionable", true);
            tag.color = tr.text("color");
            tag.icon = tr.text("icon");
            tag.memberIds = tr.texts("member_ids");
            s.tags.append(tag);
        }
        const QJsonArray linkList = r.list("invite_links");
        for (int l = 0; l < linkList.size(); ++l) {
            const QString linkWhere = where + QStringLiteral(" invite link #%1").arg(l);
            const Reader lr(objectAt(linkList, l, linkWhere), linkWhere);
            InviteLink link;
            link.linkId = lr.text("link_id");
            link.createdBy = lr.text("created_by");
            link.createdAt = lr.time("created_at");
            // Accepts the empty text that toJson writes for a link without an expiry and leaves
            // expiresAt unset.
            link.expiresAt = lr.optionalTime("expires_at");
            link.label = lr.text("label");
            link.tagIds = lr.texts("tag_ids");
            link.requireApproval = lr.flag("require_approval");
            // The limit and the count are restored together, so a restart does not give a partly
            // used link its uses back.
            link.maxUses = lr.number("max_uses");
            link.usesCount = lr.number("uses_count");
            link.isDefault = lr.flag("is_default");
            link.status = lr.text("status", QStringLiteral("active"));
            link.token = lr.text("token");
            s.inviteLinks.append(link);
        }
        const QJsonArray requestList = r.list("join_requests");
        for (int j = 0; j < requestList.size(); ++j) {
            const QString requestWhere = where + QStringLiteral(" join request #%1").arg(j);
            const Reader jr(objectAt(requestList, j, requestWhere), requestWhere);
            JoinRequest request;
            request.requestId = jr.text("request_id");
            request.linkId = jr.text("link_id");
            request.userId = jr.text("user_id");
            request.displayName = jr.text("display_name");
            // A request with no stored status comes back as pending, and a link with none as
            // active.
            request.status = jr.text("status", QStringLiteral("pending"));
            request.createdAt = jr.time("created_at");
            request.tagIds = jr.texts("tag_ids");
            s.joinRequests.append(request);
        }
        // The space is appended only once its members, tags, links and requests are filled in,
        // because the list takes a copy.
        state.spaces.append(s);
    }

    const QJsonArray invitationList = top.list("invitations");
    for (int i = 0; i < invitationList.size(); ++i) {
        const QString where = QStringLiteral("invitation #%1").arg(i);
        const Reader r(objectAt(invitationList, i, where), where);
        // Also filled by position. Four of the five values are texts, so a wrong order would go
        // unnoticed by the compiler.
        state.invitations.append(Invitation {
            r.text("invitation_id"), r.text("space_id"), r.text("email"), r.text("inviter_id"), r.time("created_at") });
    }

    const QJsonArray activityList = top.list("activity");
    for (int i = 0; i < activityList.size(); ++i) {
        const QString where = QStringLiteral("activity #%1").arg(i);
        const Reader r(objectAt(activityList, i, where), where);
        // Space id first, then user id, matching toJson. Both are texts, so a swapped pair would
        // compile and the counters would simply not be found. A repeated pair overwrites the
        // earlier counters.
        state.activity[{ r.text("space_id"), r.text("user_id") }]
            = ActivityCounters { static_cast<int>(r.number("unread_count")),
                  static_cast<int>(r.number("mention_count")), static_cast<int>(r.number("attention_count")) };
    }
    // Files written before messages existed have none.
    state.messaging = messaging_server::Store::fromJson(top.object("messaging"));

    // Absent in files written before mutes were kept.
    const QJsonArray muteList = top.list("mutes");
    for (int i = 0; i < muteList.size(); ++i) {
        const QString where = QStringLiteral("mute #%1").arg(i);
        const Reader r(objectAt(muteList, i, where), where);
        // Built first because its scope id is also half of the key below.
        Mute mute { r.text("scope"), r.text("scope_id"), r.optionalTime("muted_until"),
            r.flag("suppress_mentions_when_muted") };
        // The scope is not part of the key, so a user has one mute per scope id and a later record
        // for the same id wins.
        state.mutes[{ r.text("user_id"), mute.scopeId }] = mute;
    }
    // Absent in files written before levels were kept.
    const QJsonArray choiceList = top.list("notify_choices");
    for (int i = 0; i < choiceList.size(); ++i) {
        const QString where = QStringLiteral("notification choice #%1").arg(i);
        const Reader r(objectAt(choiceList, i, where), where);
        NotifyChoice choice;
        // Absent and empty both leave the level unset, which matches toJson leaving the field out.
        if (!r.text("level").isEmpty())
            choice.level = r.text("level");
        choice.suppressMentions = r.flag("suppress_mentions_when_muted");
        // User id first, then scope id, the same order as for mutes.
        state.notifyChoices[{ r.text("user_id"), r.text("scope_id") }] = choice;
    }
    return state;
}

} // namespace local_server
