#pragma once

#include "core/events/event_bus.h"
#include "domain/entities/user_profile_change.h"
#include "presentation/widgets/calls/participant_tiles.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

enum class SoundboardUiStatus;
class QObject;
class NetworkImageCache;
class QWidget;
class RtcProvider;
class ServerEventStream;
class SpaceMembersProvider;
class SpaceTagsProvider;
class SpacesProvider;

// What the private call page and the voice channel page do alike: tile and
// shared-screen taps, the share notices, and the members' avatars.

// Opens the participant's card for a tile; the own tile opens nothing.
void showParticipantSheetForTile(QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags,
    const SpaceMembersProvider &members, const ParticipantTileData &tile, NetworkImageCache &images);

// Pushes the shared screen full-window over `context`'s page; its exit removes it again.
void pushScreenShareFullscreen(QWidget *context, const ScreenShareTileData &tile);

// "<name> начал(а) демонстрацию экрана" and its end, handed to `notice` while `context` lives.
std::vector<EventSubscription> subscribeScreenShareNotices(
    EventBus &bus, QObject *context, std::function<void(const QString &)> notice);

// Keeps in `profiles` the newest names and avatar of everyone who changes
// them while `context` lives, and calls `changed` after each.
std::vector<EventSubscription> keepProfileChanges(EventBus &bus, ServerEventStream &serverEvents, QObject *context,
    QHash<QString, UserProfileChange> &profiles, std::function<void()> changed);

// User id to avatar address of the loaded space members that have one.
QHash<QString, QString> memberAvatarUrls(const SpaceMembersProvider &members);

// Asks, after the current frame and only while `shown` holds, for the profiles
// of the participants that came without an avatar; each id once per `asked`.
void loadMissingProfiles(QObject *page, const RtcProvider &rtc, SpaceMembersProvider &members,
    const SpacesProvider &spaces, QSet<QString> &asked, std::function<bool()> shown);

// Starts sharing the screen (the user picks a source over `view`), or stops a running share.
void toggleScreenShare(RtcProvider &rtc, QWidget *view);

// Whether the sounds control takes presses in this state of the soundboard.
bool soundboardControlUsable(SoundboardUiStatus status);

// Removes only `page` from its navigator (pages and sheets over it stay); false when it is not there.
bool removePage(QWidget *page);
