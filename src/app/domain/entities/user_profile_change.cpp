/*
 * Carries one user's new names and picture into the copies of them that other records hold. A
 * change comes from a full User or from a JSON payload, and each applyTo overload returns a
 * rebuilt record, or none when the record is not concerned or would stay the same, so callers can
 * skip the update. An absent username or avatarUrl keeps the held value, and an empty avatarUrl
 * removes the picture. First and last name are always replaced, so an absent one clears the old.
 */
#include "domain/entities/user_profile_change.h"

#include "core/json/json_read.h"
#include "domain/entities/person_name.h"
#include "domain/entities/user.h"

namespace {

// Folds an empty text into none, so the two ways of saying "no name" become one.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Without the folding, going from an empty name to an absent one would count as a change and
// rebuild records for nothing.
bool sameName(const std::optional<QString> &held, const std::optional<QString> &wanted)
{
    return nonEmpty(held) == nonEmpty(wanted);
}

} // namespace

// A user without a picture gives an empty avatarUrl rather than none: the full record is known, so
// the change has to remove an old picture instead of keeping it.
UserProfileChange UserProfileChange::fromUser(const User &user)
{
    return UserProfileChange { user.userId(), user.username(), nonEmpty(user.firstName()), nonEmpty(user.lastName()),
        user.avatarUrl().value_or(QString()) };
}

UserProfileChange UserProfileChange::fromJson(const QJsonObject &payload)
{
    UserProfileChange change;
    change.userId = json::string(payload, QStringLiteral("user_id"));
    // An empty id would match every record whose own id is empty, so it is refused with the same
    // exception as a wrong type.
    if (change.userId.isEmpty())
        throw json::TypeError(QStringLiteral("user_id"), QStringLiteral("string"), payload.value("user_id"));
    change.username = nonEmpty(json::optionalString(payload, QStringLiteral("username")));
    change.firstName = nonEmpty(json::optionalString(payload, QStringLiteral("first_name")));
    change.lastName = nonEmpty(json::optionalString(payload, QStringLiteral("last_name")));
    // Not passed through nonEmpty, because an empty text (remove the picture) and an absent key
    // (leave it) mean different things here.
    change.avatarUrl = json::optionalString(payload, QStringLiteral("avatar_url"));
    return change;
}

QString UserProfileChange::displayName() const
{
    return joinedPersonName(firstName, lastName, username.value_or(QString()));
}

// A message can be affected twice: through its author and through the message it refers to. The
// function calls itself on the parent, so a whole chain of parents is followed until a message
// without one.
std::optional<Message> UserProfileChange::applyTo(const Message &message) const
{
    const Message::Fields &held = message.fields();
    const bool author = held.authorId == userId && !held.authorIsDeleted;
    std::optional<Message> parent;
    if (held.parentMessage)
        parent = applyTo(*held.parentMessage);
    if (!author && !parent)
        return std::nullopt;
    Message::Fields f = held;
    // The parent is shared and const, so a new one is made; other holders of the old parent keep
    // what they had.
    if (parent)
        f.parentMessage = std::make_shared<const Message>(*parent);
    if (author) {
        if (username)
            f.authorName = *username;
        f.authorFirstName = firstName;
        f.authorLastName = lastName;
        if (avatarUrl)
            f.authorAvatarUrl = avatarUrl->isEmpty() ? std::nullopt : avatarUrl;
        // A changed parent alone is reason enough to return a new message, so the comparison
        // counts only when the parent stayed the same.
        if (!parent && f.authorName == held.authorName && sameName(f.authorFirstName, held.authorFirstName)
            && sameName(f.authorLastName, held.authorLastName) && f.authorAvatarUrl == held.authorAvatarUrl)
            return std::nullopt;
    }
    return Message(std::move(f));
}

// The result is rebuilt field by field, with the held avatar and member type carried over. A
// companion that still has a server display name or a full name counts as changed even when the
// new names equal the held ones, because the rebuilt one has neither.
std::optional<DirectChatCompanion> UserProfileChange::applyTo(const DirectChatCompanion &companion) const
{
    if (companion.id() != userId || companion.isDeleted())
        return std::nullopt;
    DirectChatCompanion::Fields f {
        companion.id(),
        username.value_or(companion.nickname()),
        firstName,
        lastName,
        std::nullopt,
        companion.avatarUrl(),
        false,
        companion.memberType(),
        QString(),
    };
    if (avatarUrl)
        f.avatarUrl = avatarUrl->isEmpty() ? std::nullopt : avatarUrl;
    // The server's own display name of the companion is a copy of the old
    // names too: the names given now are what it shows.
    if (f.nickname == companion.nickname() && sameName(f.firstName, companion.firstName())
        && sameName(f.lastName, companion.lastName()) && f.avatarUrl == companion.avatarUrl()
        && companion.serverDisplayName().isEmpty() && !nonEmpty(companion.fullName()))
        return std::nullopt;
    return DirectChatCompanion(std::move(f));
}

// Works on a copy of the fields and replaces matching preview entries in place, so their order
// stays. The search does not stop at the first match, and entries that would not change are left
// alone; the runtime is rebuilt only if at least one was replaced.
std::optional<VoiceRuntime> UserProfileChange::applyTo(const VoiceRuntime &runtime) const
{
    VoiceRuntime::Fields f = runtime.fields();
    bool changed = false;
    for (VoiceRuntimePreview &entry : f.preview) {
        if (entry.userId() != userId)
            continue;
        VoiceRuntimePreview::Fields p { entry.userId(), username.value_or(entry.username()), firstName, lastName,
            entry.avatarUrl() };
        if (avatarUrl)
            p.avatarUrl = avatarUrl->isEmpty() ? std::nullopt : avatarUrl;
        if (p.username == entry.username() && sameName(p.firstName, entry.firstName())
            && sameName(p.lastName, entry.lastName()) && p.avatarUrl == entry.avatarUrl())
            continue;
        entry = VoiceRuntimePreview(std::move(p));
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return VoiceRuntime(std::move(f));
}

// Names and avatar are plain texts in this record, with empty standing for none. That is why
// absent names are written as empty texts and the comparison below needs no sameName.
std::optional<SpaceMember> UserProfileChange::applyTo(const SpaceMember &member) const
{
    if (member.userId() != userId)
        return std::nullopt;
    SpaceMember::Fields f = member.fields();
    if (username)
        f.username = *username;
    f.firstName = firstName.value_or(QString());
    f.lastName = lastName.value_or(QString());
    // The server's display name is a copy of the old names.
    f.serverDisplayName.clear();
    if (avatarUrl)
        f.avatarUrl = *avatarUrl;
    const SpaceMember::Fields &held = member.fields();
    if (f.username == held.username && f.firstName == held.firstName && f.lastName == held.lastName
        && f.avatarUrl == held.avatarUrl && held.serverDisplayName.isEmpty())
        return std::nullopt;
    return SpaceMember(std::move(f));
}

std::optional<MemberProfileData> UserProfileChange::applyTo(const MemberProfileData &profile) const
{
    if (profile.userId != userId || profile.isDeleted)
        return std::nullopt;
    MemberProfileData f = profile;
    if (username)
        f.username = *username;
    f.firstName = firstName;
    f.lastName = lastName;
    const QString name = displayName();
    // With no names and no username in the change there is nothing to show, so the held display
    // name stays.
    if (!name.isEmpty())
        f.displayName = name;
    // Both sides are folded first, so an empty address against an absent one is no change. The
    // sized copies are dropped only when the picture really differs; a rename that repeats the
    // same address keeps them.
    if (avatarUrl && nonEmpty(avatarUrl) != nonEmpty(profile.imageUrl)) {
        f.imageUrl = avatarUrl->isEmpty() ? std::nullopt : avatarUrl;
        // The sized copies are of the old picture.
        f.avatarUrls.reset();
    }
    if (f == profile)
        return std::nullopt;
    return f;
}

// Guests are left out even when their id matches. Join time and producers are carried over, so a
// rename during a call does not disturb the participant's media state.
std::optional<RtcParticipant> UserProfileChange::applyTo(const RtcParticipant &participant) const
{
    if (participant.userId() != userId || participant.isGuest())
        return std::nullopt;
    RtcParticipant::Fields f { participant.userId(), username.value_or(participant.username()), firstName, lastName,
        participant.avatarUrl(), participant.joinedAt(), false, participant.producers() };
    if (avatarUrl)
        f.avatarUrl = avatarUrl->isEmpty() ? std::nullopt : avatarUrl;
    if (f.username == participant.username() && sameName(f.firstName, participant.firstName())
        && sameName(f.lastName, participant.lastName()) && f.avatarUrl == participant.avatarUrl())
        return std::nullopt;
    return RtcParticipant(std::move(f));
}
