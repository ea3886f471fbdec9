#pragma once

#include <QString>

class QWidget;
class RtcProvider;
class SpaceTagsProvider;

// Shows the guest information sheet when the running call has a guest with
// this user id, and says whether it did; the caller otherwise opens its
// ordinary member profile. Moderation is offered with "voice:moderate".
bool tryShowGuestParticipantSheet(
    QWidget *context, RtcProvider &rtc, const SpaceTagsProvider &tags, const QString &displayName, const QString &userId);
