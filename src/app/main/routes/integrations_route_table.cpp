/*
 * Registers the integrations screen, which gets the bot and webhook holders and the id of the
 * space that is current when the route is built.
 */
#include "main/routes/integrations_route_table.h"

#include "main/app_context.h"
#include "main/routes/spaces_route_table.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/integrations/integrations_screen.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

void registerIntegrationsRoutes(AppNavigator &navigator, AppContexts &ctx)
{
    SpacesProvider *spaces = &ctx.spaces.spaces;
    // Nothing in this lambda runs at registration, so a new context and screen are made per
    // opening. Both the contexts and the spaces holder must outlive the navigator's use of the
    // route.
    navigator.registerRoute(IntegrationsScreen::route, [spaces, &ctx] {
        IntegrationScreenContext integrations;
        integrations.bots = &ctx.integrations.bots;
        integrations.webhooks = &ctx.integrations.webhooks;
        integrations.outgoing = &ctx.integrations.outgoingWebhooks;
        integrations.images = &ctx.app.images;
        // Conversations are given as a callback and not as a list, so the screen sees the list as
        // it stands when it asks.
        integrations.conversations = [&ctx] { return ctx.messaging.conversations.conversations(); };
        return new IntegrationsScreen(std::move(integrations), currentSpaceId(*spaces));
    });
}
