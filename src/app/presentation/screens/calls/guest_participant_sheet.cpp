#include "presentation/screens/calls/guest_participant_sheet.h"

#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/calls/participant_info_sheet.h"

bool tryShowGuestParticipantSheet(
    QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags, const QString &displayName, const QString &userId)
{
    for (const RtcParticipant &participant : rtc.participants()) {
        if (participant.userId() != userId || !participant.isGuest())
            continue;
        const bool canModerate = tags.permissions().canModerateVoice();
        const QString own = participant.displayName();
        std::optional<QDateTime> joinedAt;
        if (participant.joinedAt().isValid())
            joinedAt = participant.joinedAt();
        showGuestInfoSheet(context, rtc, participant.avatarUrl().value_or(QString()), canModerate,
            own.isEmpty() ? displayName : own, joinedAt, userId);
        return true;
    }
    return false;
}
