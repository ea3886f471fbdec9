#pragma once

#include <QString>

#include <functional>

class GuestProfilePanel;
class NetworkImageCache;
class QWidget;
class RtcProvider;
class SpaceTagsProvider;
struct MemberProfileData;

// Shows the guest information sheet when the running call has a guest with
// this user id, and says whether it did; the caller otherwise opens its
// ordinary member profile. Moderation is offered with "voice:moderate".
bool tryShowGuestParticipantSheet(
    QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags, const QString &displayName, const QString &userId);

// The right-hand guest panel for a guest of the running call, else for a
// profile that is a guest's ("g_" id); none for anyone else.
GuestProfilePanel *buildGuestProfilePanel(RtcProvider &rtc, const SpaceTagsProvider &tags, NetworkImageCache *images,
    const MemberProfileData &profile, std::function<void()> onClose);
