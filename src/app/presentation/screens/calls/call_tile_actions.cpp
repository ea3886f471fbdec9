/*
 * Answers two taps on a call page: one gathers a participant's data from the call, the tile and
 * the member list and opens the info sheet, the other pushes a full-window view of a shared
 * screen. The providers are pointers that may be null: without `rtc` no sheet opens, without
 * `tags` moderation is not offered, and without `members` the avatar has no fallback.
 */
#include "presentation/screens/calls/call_tile_actions.h"

#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

#include <memory>

void showParticipantSheetForTile(QWidget *context, RtcProvider *rtc, SpaceTagsProvider *tags,
    SpaceMembersProvider *members, const ParticipantTileData &tile)
{
    if (tile.isLocal || !rtc)
        return;
    std::optional<RtcParticipant> participant;
    for (const RtcParticipant &p : rtc->participants()) {
        if (p.userId() == tile.userId) {
            participant = p;
            break;
        }
    }
    // A paused screen share does not count as sharing.
    bool sharing = false;
    for (const RtcProducer &producer : rtc->remoteProducers()) {
        if (producer.userId() == tile.userId && producer.isScreenShare() && !producer.paused())
            sharing = true;
    }
    ParticipantSheetInfo info;
    // An avatar that is set but empty is treated like a missing one and falls through to the
    // member list.
    if (participant && participant->avatarUrl() && !participant->avatarUrl()->isEmpty())
        info.avatarUrl = *participant->avatarUrl();
    else if (members)
        info.avatarUrl = members->getAvatarUrlFor(tile.userId).value_or(QString());
    info.canModerate = tags && tags->permissions().canModerateVoice();
    info.name = tile.displayName;
    info.isGuest = tile.isGuest;
    if (participant)
        info.joinedAt = participant->joinedAt();
    info.userId = tile.userId;
    info.isMicMuted = tile.isMicMuted;
    info.isCameraOff = tile.isCameraPaused;
    info.isScreenSharing = sharing;
    showParticipantInfoSheet(context, rtc, info);
}

void pushScreenShareFullscreen(QWidget *context, const ScreenShareTileData &tile)
{
    AppNavigator *navigator = AppNavigator::of(context);
    if (!navigator)
        return;
    // Lets the exit callback reach a view that is created after it: the holder is shared, filled
    // below, and reads null once the view is gone.
    auto page = std::make_shared<QPointer<QWidget>>();
    auto *view = new ScreenShareFullscreenView(tile, [page] {
        if (*page) {
            if (AppNavigator *nav = AppNavigator::of(*page))
                nav->remove(*page);
        }
    });
    view->setObjectName(QStringLiteral("screenShareFullscreen"));
    *page = view;
    navigator->push(view);
}
