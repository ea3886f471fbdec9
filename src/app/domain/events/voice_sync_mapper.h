#pragma once

#include "domain/events/voice_events.h"

#include <QJsonObject>

namespace VoiceSyncMapper {
// The "voice.sync" reply. A missing or unusable "sync_timestamp" reads as now;
// each room's runtime carries the snapshot's time as its local update time.
VoiceSyncSnapshot fromJson(const QJsonObject &json);
} // namespace VoiceSyncMapper
