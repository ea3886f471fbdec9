#pragma once

class AppNavigator;
struct AppContexts;

// Signing in and the account's own pages.
void registerAccountRoutes(AppNavigator &navigator, AppContexts &contexts);
