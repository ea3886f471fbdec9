/*
 * Fills the navigator's route table by passing it and the contexts to each area's registration
 * function.
 */
#include "main/app_routes.h"

void registerAppRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    registerAccountRoutes(navigator, ctx);
    registerSpaceRoutes(navigator, ctx);
    registerMessagingRoutes(navigator, ctx);
    registerCallsRoutes(navigator, ctx);
    registerIntegrationsRoutes(navigator, ctx);
}
