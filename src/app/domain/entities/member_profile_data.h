#pragma once

#include "domain/entities/user.h"

#include <QDateTime>
#include <QString>

#include <optional>

class SpaceMember;

// The profile that the member profile panel shows, built from whatever the
// place that was clicked knows about the person. Ids beginning "g_" are
// guests of a call.
struct MemberProfileData
{
    QString userId;
    QString displayName;
    QString username;
    std::optional<QString> firstName; // absent when empty
    std::optional<QString> lastName; // absent when empty
    std::optional<QString> imageUrl;
    std::optional<AvatarUrls> avatarUrls;
    std::optional<QString> role; // "owner", "admin", "member"
    std::optional<QDateTime> joinedAt;
    std::optional<QString> timezone; // absent when empty
    bool isDeleted = false;
    bool isBot = false;

    static MemberProfileData fromSpaceMember(const SpaceMember &member);
    // The signed-in user, or anyone known only by the user record: no role,
    // no join time.
    static MemberProfileData fromUser(const User &user);
    // What a message row knows of its author.
    static MemberProfileData fromMessage(const QString &displayName, const QString &userId, const QString &username,
        const std::optional<QString> &imageUrl, bool isBot);
    // An account the server reports as deleted.
    static MemberProfileData deleted(const QString &userId);
    // `shown` refreshed from the server's user record: the role and join
    // time stay, as the record has neither.
    static MemberProfileData refreshed(const MemberProfileData &shown, const User &user);

    // A first or last name is there to show.
    bool hasFullName() const { return (firstName && !firstName->isEmpty()) || (lastName && !lastName->isEmpty()); }
    bool isGuest() const { return userId.startsWith(QLatin1String("g_")); }

    bool operator==(const MemberProfileData &other) const = default;
};
