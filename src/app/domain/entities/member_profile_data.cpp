/*
 * Builds the profile shown in the panel from a space member, a user record or a message's author
 * details. Each source fills only what it knows and leaves the other members at their defaults.
 * Both paths that take a user record check for deletion first and then return a profile with
 * nothing but the id and the deleted flag.
 */
#include "domain/entities/member_profile_data.h"

#include "domain/entities/space_member.h"

namespace {
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Dereferencing selects the plain text overload above, so absent and empty both come out as
// absent.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    return text ? nonEmpty(*text) : std::nullopt;
}
} // namespace

MemberProfileData MemberProfileData::fromSpaceMember(const SpaceMember &member)
{
    MemberProfileData data;
    data.userId = member.userId();
    data.displayName = member.displayName();
    data.username = member.username();
    data.firstName = nonEmpty(member.firstName());
    data.lastName = nonEmpty(member.lastName());
    data.imageUrl = nonEmpty(member.avatarUrl());
    data.role = member.role();
    // An invalid time stays absent, so a set join time is always a valid one.
    if (member.joinedAt().isValid())
        data.joinedAt = member.joinedAt();
    data.timezone = nonEmpty(member.timezone());
    data.isBot = member.isBot();
    return data;
}

MemberProfileData MemberProfileData::fromUser(const User &user)
{
    if (user.isDeleted())
        return deleted(user.userId());
    MemberProfileData data;
    data.userId = user.userId();
    data.displayName = user.displayName();
    data.username = user.username();
    data.firstName = nonEmpty(user.firstName());
    data.lastName = nonEmpty(user.lastName());
    data.imageUrl = user.avatarUrl();
    data.avatarUrls = user.avatarUrls();
    data.timezone = nonEmpty(user.timezone());
    return data;
}

// The image address is passed through unchanged; an empty one is not turned into absent here.
MemberProfileData MemberProfileData::fromMessage(const QString &displayName, const QString &userId,
    const QString &username, const std::optional<QString> &imageUrl, bool isBot)
{
    MemberProfileData data;
    data.userId = userId;
    data.displayName = displayName;
    data.username = username;
    data.imageUrl = imageUrl;
    data.isBot = isBot;
    return data;
}

// Names stay empty, so whoever shows the profile must go by the flag.
MemberProfileData MemberProfileData::deleted(const QString &userId)
{
    MemberProfileData data;
    data.userId = userId;
    data.isDeleted = true;
    return data;
}

MemberProfileData MemberProfileData::refreshed(const MemberProfileData &shown, const User &user)
{
    if (user.isDeleted())
        return deleted(user.userId());
    MemberProfileData data;
    data.userId = user.userId();
    data.displayName = user.displayName();
    data.username = user.username();
    data.firstName = nonEmpty(user.firstName());
    data.lastName = nonEmpty(user.lastName());
    data.imageUrl = user.avatarUrl();
    data.timezone = nonEmpty(user.timezone());
    // Carried over from the profile on display, since a user record has neither; building afresh
    // with fromUser would lose them.
    data.role = shown.role;
    data.joinedAt = shown.joinedAt;
    return data;
}
