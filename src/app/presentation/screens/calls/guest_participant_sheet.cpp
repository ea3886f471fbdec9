/*
 * Finds a guest of the running call by user id and presents them either as a sheet or as a side
 * panel. Both functions scan the participants and skip matches that are not guests; the sheet then
 * reports false, while the panel can still be built from the profile alone.
 */
#include "presentation/screens/calls/guest_participant_sheet.h"

#include "domain/entities/member_profile_data.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/calls/guest_profile_panel.h"
#include "presentation/widgets/calls/participant_info_sheet.h"

bool tryShowGuestParticipantSheet(
    QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags, const QString &displayName, const QString &userId)
{
    for (const RtcParticipant &participant : rtc.participants()) {
        if (participant.userId() != userId || !participant.isGuest())
            continue;
        const bool canModerate = tags.permissions().canModerateVoice();
        // The name from the call wins; the caller's name is used only when that one is empty.
        const QString own = participant.displayName();
        std::optional<QDateTime> joinedAt;
        // An invalid date is passed on as no date at all.
        if (participant.joinedAt().isValid())
            joinedAt = participant.joinedAt();
        showGuestInfoSheet(context, rtc, participant.avatarUrl().value_or(QString()), canModerate,
            own.isEmpty() ? displayName : own, joinedAt, userId);
        return true;
    }
    return false;
}

GuestProfilePanel *buildGuestProfilePanel(RtcProvider &rtc, const SpaceTagsProvider &tags, NetworkImageCache *images,
    const MemberProfileData &profile, std::function<void()> onClose)
{
    for (const RtcParticipant &participant : rtc.participants()) {
        if (participant.userId() != profile.userId || !participant.isGuest())
            continue;
        GuestProfilePanel::Guest guest;
        guest.userId = participant.userId();
        const QString name = participant.displayName();
        guest.displayName = name.isEmpty() ? profile.displayName : name;
        // Only presence is tested here, so an avatar that is set but empty is kept and does not
        // fall back to the profile's image.
        guest.avatarUrl = participant.avatarUrl() ? participant.avatarUrl() : profile.imageUrl;
        guest.joinedAt = participant.joinedAt();
        guest.canModerate = tags.permissions().canModerateVoice();
        return new GuestProfilePanel(guest, std::move(onClose), rtc, images);
    }
    if (!profile.isGuest())
        return nullptr;
    // The call has no such guest, so join time and moderation keep the struct's defaults.
    GuestProfilePanel::Guest guest;
    guest.userId = profile.userId;
    guest.displayName = profile.displayName;
    guest.avatarUrl = profile.imageUrl;
    return new GuestProfilePanel(guest, std::move(onClose), rtc, images);
}
