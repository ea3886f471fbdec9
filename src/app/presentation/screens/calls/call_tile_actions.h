#pragma once

#include "presentation/widgets/calls/participant_tiles.h"

class QWidget;
class RtcProvider;
class SpaceMembersProvider;
class SpaceTagsProvider;

// What the call pages do when a tile or a shared screen is tapped; the private
// call page and the voice channel page answer alike.

// Opens the participant's card for a tile; the own tile opens nothing.
void showParticipantSheetForTile(QWidget *context, RtcProvider *rtc, SpaceTagsProvider *tags,
    SpaceMembersProvider *members, const ParticipantTileData &tile);

// Pushes the shared screen full-window over `context`'s page; its exit removes it again.
void pushScreenShareFullscreen(QWidget *context, const ScreenShareTileData &tile);
