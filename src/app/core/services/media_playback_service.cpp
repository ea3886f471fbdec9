#include "core/services/media_playback_service.h"

// Only what the meta-object code needs to link until the player lands.
MediaPlaybackService::~MediaPlaybackService() = default;
