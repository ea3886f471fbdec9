#pragma once

class AppNavigator;
struct AppContexts;

// The bots and webhooks of the current space.
void registerIntegrationsRoutes(AppNavigator &navigator, AppContexts &contexts);
