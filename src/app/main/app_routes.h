#pragma once

class AppNavigator;
class QWidget;
class ServiceLocator;
class Space;

// The route table: every page the navigator can open by name, built with what
// it needs from the registry. Pages open each other by name only.
void registerAppRoutes(AppNavigator &navigator, ServiceLocator &locator);

// The main screen of the signed-in application.
QWidget *buildMainScreen(ServiceLocator &locator);

// The settings page of `space`, as the account pages open it.
QWidget *buildEditSpacePage(const Space &space);

// The members page of `space` ("Участники").
QWidget *buildSpaceMembersPage(const Space &space);
