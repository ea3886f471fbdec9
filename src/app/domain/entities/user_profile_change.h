#pragma once

#include "domain/entities/direct_chat.h"
#include "domain/entities/member_profile_data.h"
#include "domain/entities/message.h"
#include "domain/entities/rtc_call_state.h"
#include "domain/entities/space_member.h"
#include "domain/entities/voice_runtime.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class User;

// One user's names and avatar as they are now: the own profile after a save,
// or another member's from "user.profile_updated". Records that carry a copy
// of a person (message authors, direct-chat companions, voice previews,
// space members, the profile panel, call participants) are
// brought in line with it, so every view of that person shows the same.
struct UserProfileChange
{
    QString userId;
    std::optional<QString> username; // none: keep the held one
    std::optional<QString> firstName; // none or empty: no first name
    std::optional<QString> lastName;
    std::optional<QString> avatarUrl; // none: keep; empty: no avatar

    static UserProfileChange fromUser(const User &user);
    // "user_id" is required (a frame without it does not read); a value of
    // the wrong JSON type throws json::TypeError.
    static UserProfileChange fromJson(const QJsonObject &payload);

    // The first and last names, else the username; empty when neither is known.
    QString displayName() const;

    // The copies brought in line; none when nothing of them changes.
    std::optional<Message> applyTo(const Message &message) const;
    std::optional<DirectChatCompanion> applyTo(const DirectChatCompanion &companion) const;
    std::optional<VoiceRuntime> applyTo(const VoiceRuntime &runtime) const;
    std::optional<SpaceMember> applyTo(const SpaceMember &member) const;
    std::optional<MemberProfileData> applyTo(const MemberProfileData &profile) const;
    std::optional<RtcParticipant> applyTo(const RtcParticipant &participant) const;
};

inline QString textForm(const UserProfileChange &change)
{
    return QStringLiteral("UserProfileChange(userId: %1)").arg(change.userId);
}
