#pragma once

class AppNavigator;
class Conversation;
class QWidget;
class ServiceLocator;
class Space;

// The route table: every page the navigator can open by name, built with what
// it needs from the registry. Pages open each other by name only.
void registerAppRoutes(AppNavigator &navigator, ServiceLocator &locator);

// The main screen of the signed-in application.
QWidget *buildMainScreen(ServiceLocator &locator);

// The settings page of `space`, as the account pages and the space menu open it.
QWidget *buildEditSpacePage(const Space &space);

// "Участники" of `space`, with the tags panel open when asked (the settings
// page and the space switcher open it so).
QWidget *buildSpaceMembersPage(const Space &space, bool openTagsPanel = false);

// The form that creates a conversation in the current space.
QWidget *buildCreateConversationPage(ServiceLocator &locator);

// The settings page of `conversation`.
QWidget *buildEditConversationPage(ServiceLocator &locator, const Conversation &conversation);
