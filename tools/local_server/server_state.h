#pragma once

#include "messaging/messaging_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace local_server {

// Everything the local server knows, kept in memory and written to the state
// file as one JSON document. Plain data: the rules live in Backend.

// A 4-digit code sent "by e-mail" (printed on the console).
struct PendingCode
{
    QString code;
    QDateTime expiresAt;
    int wrongAttempts = 0;

    bool isSet() const { return !code.isEmpty(); }
};

struct Account
{
    QString userId;
    QString username;
    QString email;
    bool emailVerified = false;
    QString firstName;
    QString lastName;
    QString displayName;
    QString timezone;
    QString avatarUrl;
    QString memberType = QStringLiteral("user");
    QByteArray passwordSalt;
    QString passwordHash; // empty: seeded without a password
    QDateTime createdAt;
    // Set while the account waits out its restore window.
    std::optional<QDateTime> deletionRequestedAt;
    std::optional<QDateTime> restoreUntil;
    qint64 userSeq = 0;
    PendingCode verification;
    PendingCode passwordReset;

    bool isPendingDeletion() const { return restoreUntil.has_value(); }
};

struct Session
{
    QString sessionId;
    QString userId;
    QString deviceName;
    QString deviceType;
    QString userAgent;
    QString ipAddress;
    QDateTime createdAt;
    QDateTime lastUsedAt;
    QString accessHash;
    QDateTime accessExpiresAt;
    QString refreshHash;
    // Why the session ended ("SESSION_REVOKED", ...); empty while it lives.
    QString endedCode;
    QDateTime endedAt;

    bool isLive() const { return endedCode.isEmpty(); }
};

struct Member
{
    QString userId;
    QString role; // "owner", "admin", "member"
    QDateTime joinedAt;
};

// A tag of a space: a named role whose permission codes every member who
// carries it holds.
struct Tag
{
    QString tagId;
    QString name;
    QStringList permissions;
    bool isMentionable = true;
    QString color;
    QString icon;
    QStringList memberIds; // who carries it, in the order they got it
};

// An invite link of a space.
struct InviteLink
{
    QString linkId;
    QString createdBy;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;
    QString label;
    QStringList tagIds;
    bool requireApproval = false;
    qint64 maxUses = 0; // 0: no limit
    qint64 usesCount = 0;
    bool isDefault = false;
    QString status = QStringLiteral("active"); // "active", "revoked", "disabled"
    QString token;
};

// A request to join through a link that needs approval.
struct JoinRequest
{
    QString requestId;
    QString linkId;
    QString userId;
    QString displayName;
    QString status = QStringLiteral("pending"); // "pending", "approved", "rejected", "cancelled"
    QDateTime createdAt;
    QStringList tagIds; // the link's tags, applied on approval
};

struct Space
{
    QString spaceId;
    QString name;
    QString slug;
    QString description;
    QString ownerId;
    QDateTime createdAt;
    QString spaceType = QStringLiteral("private");
    QString avatarUrl;
    bool allowInviteLinks = true;
    QList<Member> members; // in the order they joined
    QList<Tag> tags; // in the order they were made
    QList<InviteLink> inviteLinks; // newest first
    QList<JoinRequest> joinRequests; // oldest first

    const Member *member(const QString &userId) const;
    Tag *tag(const QString &tagId);
};

// An e-mail invitation to a space for an address without an account yet.
struct Invitation
{
    QString invitationId;
    QString spaceId;
    QString email;
    QString inviterId;
    QDateTime createdAt;
};

struct ActivityCounters
{
    int unread = 0;
    int mentions = 0;
    int attention = 0;
};

// One user's mute of a space or a conversation.
struct Mute
{
    QString scope; // "SPACE" or "CONVERSATION"
    QString scopeId;
    std::optional<QDateTime> mutedUntil; // none: until cleared
    bool suppressMentions = false;
};

// A user's own notification choices for one scope: the account (empty scope
// id), a space or a conversation.
struct NotifyChoice
{
    std::optional<QString> level; // none: follows the scope above
    bool suppressMentions = false;
};

class ServerState
{
public:
    std::map<QString, Account> accounts; // by user id
    QList<Session> sessions;
    QList<Space> spaces; // in the order they were created
    QList<Invitation> invitations;
    std::map<std::pair<QString, QString>, ActivityCounters> activity; // by (space id, user id)
    // Conversations, threads and messages (the messaging model's store).
    messaging_server::Store messaging;
    std::map<std::pair<QString, QString>, Mute> mutes; // by (user id, scope id)
    std::map<std::pair<QString, QString>, NotifyChoice> notifyChoices; // by (user id, scope id)
    QSet<QString> dndUsers; // not kept in the state file

    Account *account(const QString &userId);
    const Account *account(const QString &userId) const;
    Account *accountByEmail(const QString &email);
    Account *accountByUsername(const QString &username);
    Space *space(const QString &spaceId);
    const Space *space(const QString &spaceId) const;
    Session *session(const QString &sessionId);
    Session *sessionByAccessHash(const QString &hash);
    Session *sessionByRefreshHash(const QString &hash);
    // The spaces `userId` belongs to, in creation order.
    QList<const Space *> spacesOf(const QString &userId) const;

    QJsonObject toJson() const;
    // Throws std::runtime_error with a readable reason when `json` is not a
    // state document this version can read.
    static ServerState fromJson(const QJsonObject &json);
};

using messaging_server::isoTime;

} // namespace local_server
