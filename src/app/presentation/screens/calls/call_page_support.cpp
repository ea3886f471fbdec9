/*
 * Helpers that connect the call provider, the space's member list, the event bus and the navigator
 * for the call pages. They keep no state of their own: `profiles` and `asked` belong to the caller
 * and are filled in place, and event subscriptions are returned for the caller to hold. Profile
 * loading and screen sharing are started as tasks, so those functions return before the work is
 * finished and its outcome shows up through the providers.
 */
#include "presentation/screens/calls/call_page_support.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/events/profile_change_feed.h"
#include "domain/events/voice_events.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/providers/soundboard_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/widgets/calls/call_sheets.h"
#include "presentation/widgets/calls/screen_share_layout.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

#include <QPointer>

#include <memory>

void showParticipantSheetForTile(QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags,
    const SpaceMembersProvider &members, const ParticipantTileData &tile, NetworkImageCache &images)
{
    if (tile.isLocal)
        return;
    // Stays empty when nobody in the call has the tile's user id; the sheet then opens from the
    // tile's own data, without a join time.
    std::optional<RtcParticipant> participant;
    for (const RtcParticipant &p : rtc.participants()) {
        if (p.userId() == tile.userId) {
            participant = p;
            break;
        }
    }
    // Only an unpaused screen producer counts, so someone whose share is paused is shown as not
    // sharing.
    bool sharing = false;
    for (const RtcProducer &producer : rtc.remoteProducers()) {
        if (producer.userId() == tile.userId && producer.isScreenShare() && !producer.paused())
            sharing = true;
    }
    ParticipantSheetInfo info;
    // The avatar comes from the call if it is set and not empty, then from the member list, and is
    // otherwise an empty string.
    if (participant && participant->avatarUrl() && !participant->avatarUrl()->isEmpty())
        info.avatarUrl = *participant->avatarUrl();
    else
        info.avatarUrl = members.getAvatarUrlFor(tile.userId).value_or(QString());
    info.canModerate = tags.permissions().canModerateVoice();
    info.name = tile.displayName;
    info.isGuest = tile.isGuest;
    if (participant)
        info.joinedAt = participant->joinedAt();
    info.userId = tile.userId;
    info.isMicMuted = tile.isMicMuted;
    info.isCameraOff = tile.isCameraPaused;
    info.isScreenSharing = sharing;
    showParticipantInfoSheet(context, rtc, info, &images);
}

void pushScreenShareFullscreen(QWidget *context, const ScreenShareTileData &tile)
{
    AppNavigator *navigator = AppNavigator::of(context);
    if (!navigator)
        return;
    // The exit callback has to exist before the view it removes. Both sides share this holder,
    // which is filled once the view is built; the QPointer inside turns null if the view is
    // deleted, so a late exit does nothing.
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

std::vector<EventSubscription> subscribeScreenShareNotices(
    EventBus &bus, QObject *context, std::function<void(const QString &)> notice)
{
    std::vector<EventSubscription> subscriptions;
    subscriptions.push_back(bus.on<ScreenShareStartedEvent>(
        [notice](const ScreenShareStartedEvent &event) {
            notice(event.participantName + QStringLiteral(" начал(а) демонстрацию экрана"));
        },
        context));
    subscriptions.push_back(bus.on<ScreenShareStoppedEvent>(
        [notice](const ScreenShareStoppedEvent &event) {
            notice(event.participantName + QStringLiteral(" завершил(а) демонстрацию экрана"));
        },
        context));
    return subscriptions;
}

std::vector<EventSubscription> keepProfileChanges(EventBus &bus, ServerEventStream &serverEvents, QObject *context,
    QHash<QString, UserProfileChange> &profiles, std::function<void()> changed)
{
    // `profiles` is captured by reference and must outlive the subscriptions, while `changed` is
    // copied. The entry is stored before `changed` runs, so the callback already reads the new
    // values; a later change of the same user replaces the earlier one.
    return followProfileChanges(serverEvents, bus, context, [&profiles, changed](const UserProfileChange &change) {
        profiles.insert(change.userId, change);
        changed();
    });
}

QHash<QString, QString> memberAvatarUrls(const SpaceMembersProvider &members)
{
    QHash<QString, QString> avatars;
    for (const SpaceMember &member : members.members()) {
        // Members without an avatar are left out, so looking one up gives the same empty string as
        // an unknown id.
        if (!member.avatarUrl().isEmpty())
            avatars.insert(member.userId(), member.avatarUrl());
    }
    return avatars;
}

void loadMissingProfiles(QObject *page, const RtcProvider &rtc, SpaceMembersProvider &members,
    const SpacesProvider &spaces, QSet<QString> &asked, std::function<bool()> shown)
{
    // Leaving before `asked` is touched lets a later call try again once a space is known.
    if (!spaces.currentSpace())
        return;
    const QString spaceId = spaces.currentSpace()->spaceId();
    if (spaceId.isEmpty())
        return;
    QStringList missing;
    for (const RtcParticipant &p : rtc.participants()) {
        // Guests, empty ids and participants who already have an avatar are skipped. With one
        // participant who has an avatar, one guest and one member without an avatar, only the
        // member's id is collected, and a second call collects nothing.
        if ((p.avatarUrl() && !p.avatarUrl()->isEmpty()) || p.isGuest() || p.userId().isEmpty())
            continue;
        // Asked once per page: the member list answers by changing.
        if (!asked.contains(p.userId()))
            missing << p.userId();
    }
    if (missing.isEmpty())
        return;
    // Marked before the timer fires, so another call in the meantime does not queue the same ids
    // twice.
    for (const QString &id : std::as_const(missing))
        asked.insert(id);
    // The provider may be destroyed before the timer fires; the QPointer detects that. `shown` is
    // likewise asked at that moment, not now.
    QPointer<SpaceMembersProvider> holder = &members;
    Timer::singleShot(0, page, [holder, missing, spaceId, shown = std::move(shown)] {
        if (shown() && holder)
            launchTask(holder.data(), holder->ensureProfilesLoaded(missing, spaceId), "call profiles");
    });
}

void toggleScreenShare(RtcProvider &rtc, QWidget *view)
{
    if (rtc.state().isScreenSharing())
        launchTask(&rtc, rtc.stopScreenShare(), "stop screen share");
    else
        launchTask(&rtc, rtc.startScreenShare(view), "start screen share");
}

bool soundboardControlUsable(SoundboardUiStatus status)
{
    // The error state still takes presses; any status not listed here refuses them.
    return status == SoundboardUiStatus::ready || status == SoundboardUiStatus::empty
        || status == SoundboardUiStatus::error;
}

bool removePage(QWidget *page)
{
    // A page outside any navigator gives false through the short circuit.
    AppNavigator *navigator = AppNavigator::of(page);
    return navigator && navigator->remove(page);
}
