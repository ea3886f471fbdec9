#pragma once

#include "presentation/widgets/calls/call_banner.h"

#include <functional>

class AppNavigator;
struct AppContexts;
class GuestProfilePanel;
class MainScreenCallMixin;
class PendingInteractionBanner;
class QString;
class QWidget;
struct MemberProfileData;

// The full-window page of a private call.
QWidget *buildCallScreen(AppContexts &contexts);
QWidget *buildCreateVoiceChannelPage(AppContexts &contexts, const QString &spaceId);
// The full-window page of one voice channel (none without the calls area).
QWidget *buildVoiceChannelPage(AppContexts &contexts, const QString &conversationId);
QWidget *buildSoundboardManagementPage(AppContexts &contexts, const QString &spaceId);

// The call views the pages beside the call hold, each over the whole call
// holder: a conversation's call banner, the held incoming call's banner, the
// side panel's connected-channel bar, what lays the call screen over the main
// screen, and the guest sheet and panel of the running call's guests.
CallBannerFactory callBannerFactory(AppContexts &contexts);
PendingInteractionBanner *buildPendingCallBanner(AppContexts &contexts, QWidget *parent);
QWidget *buildConnectedVoiceBar(
    AppContexts &contexts, std::function<void(const QString &conversationId)> openChannel, QWidget *parent);
MainScreenCallMixin *buildMainScreenCallHandling(AppContexts &contexts, QWidget *screen, std::function<bool()> isShown);
bool showCallGuestSheet(AppContexts &contexts, QWidget *context, const QString &displayName, const QString &userId);
GuestProfilePanel *buildCallGuestPanel(
    AppContexts &contexts, const MemberProfileData &profile, std::function<void()> onClose);

// The soundboard of the current space.
void registerCallsRoutes(AppNavigator &navigator, AppContexts &contexts);
