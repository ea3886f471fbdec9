#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

class NetworkImageCache;
class QWidget;
class RtcProvider;
class VideoEffectsProvider;

// The sheets the call views open. The call screen and the voice channel views
// reach them only through these functions.

// The call settings as a centred dialog; completes when it is closed.
QCoro::Task<> showDeviceSelectionSheet(QWidget *context, RtcProvider &rtc);

// The same choice as a panel anchored under the control that opened it.
void showDeviceSelectionPopover(QWidget *anchor, RtcProvider &rtc);

// Whether the system's camera background blur can be used; returns at once.
void showVideoEffectsSheet(QWidget *context, VideoEffectsProvider *effects);

struct ParticipantSheetInfo
{
    QString avatarUrl;
    bool canModerate = false;
    QString name;
    bool isGuest = false;
    std::optional<QDateTime> joinedAt;
    QString userId;
    bool isMicMuted = false;
    bool isCameraOff = true;
    bool isScreenSharing = false;
};

// A participant's card; moderation acts on the call's current room. Without
// `images` the avatar shows initials.
void showParticipantInfoSheet(
    QWidget *context, RtcProvider &rtc, const ParticipantSheetInfo &info, NetworkImageCache *images = nullptr);
