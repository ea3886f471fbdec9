#pragma once

#include "main/routes/account_route_table.h"
#include "main/routes/calls_route_table.h"
#include "main/routes/integrations_route_table.h"
#include "main/routes/main_screen_route_table.h"
#include "main/routes/messaging_route_table.h"
#include "main/routes/spaces_route_table.h"

class AppNavigator;
struct AppContexts;

// The route table: every page the navigator can open by name, built with what
// it needs from the contexts. Pages open each other by name only; each area's
// pages are built in a file of its own under routes/.
void registerAppRoutes(AppNavigator &navigator, AppContexts &contexts);
