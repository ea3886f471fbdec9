#pragma once

class AppNavigator;
struct AppContexts;
class QString;
class QWidget;

// The full-window page of a private call.
QWidget *buildCallScreen(AppContexts &contexts);
QWidget *buildCreateVoiceChannelPage(AppContexts &contexts, const QString &spaceId);
// The full-window page of one voice channel (none without the calls area).
QWidget *buildVoiceChannelPage(AppContexts &contexts, const QString &conversationId);
QWidget *buildSoundboardManagementPage(AppContexts &contexts, const QString &spaceId);

// The soundboard of the current space.
void registerCallsRoutes(AppNavigator &navigator, AppContexts &contexts);
