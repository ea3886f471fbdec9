#pragma once

#include <QString>

class AppNavigator;
struct AppContexts;
class CreateSpaceScreen;
class QWidget;
class Space;
class SpacesProvider;

// The current space's id, or empty.
QString currentSpaceId(const SpacesProvider &spaces);

// The form that creates a space; `closeOnSuccess` closes it once the space is made.
CreateSpaceScreen *buildCreateSpacePage(AppContexts &contexts, bool closeOnSuccess);
// The settings page of `space`, as the account pages and the space menu open it.
QWidget *buildEditSpacePage(AppContexts &contexts, const Space &space);
// "Участники" of `space`, with the tags panel open when asked (the settings
// page and the space switcher open it so).
QWidget *buildSpaceMembersPage(AppContexts &contexts, const Space &space, bool openTagsPanel = false);

// The pages of the current space.
void registerSpaceRoutes(AppNavigator &navigator, AppContexts &contexts);
