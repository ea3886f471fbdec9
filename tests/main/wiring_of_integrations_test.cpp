/*
 * Checks the wiring of the integrations area: after the accounts and integrations registrations
 * have run on the fixture's locator, its holders, use cases and repositories are shared instances,
 * and the server event router knows the area's frame types. The test inspects lookups, owner
 * counts and routes; it sends no frame through the router.
 */
#include "core_services_fixture.h"

#include "data/realtime/server_event_router.h"
#include "domain/repositories/integration_bot_repository.h"
#include "domain/repositories/integration_outgoing_webhook_repository.h"
#include "domain/repositories/integration_webhook_repository.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "main/registration/auth_registration.h"
#include "main/registration/integrations_registration.h"
#include "presentation/providers/integration_bots_provider.h"
#include "presentation/providers/integration_outgoing_webhooks_provider.h"
#include "presentation/providers/integration_webhooks_provider.h"

namespace {

using namespace registry_test;

using IntegrationsRegistrationTest = CoreServicesTest;

TEST_F(IntegrationsRegistrationTest, EveryHolderUseCaseAndRepositoryIsOneInstanceAndTheFramesAreRouted)
{
    // Bot clicks post with the session's token and renew it through its refresh.
    registerAuthDependencies(locator);
    registerIntegrationDependencies(locator);

    EXPECT_TRUE(sameOnEveryLookup<IntegrationBotsProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationWebhooksProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationOutgoingWebhooksProvider>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationBotRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationWebhookRepository>(locator));
    EXPECT_TRUE(sameOnEveryLookup<IntegrationOutgoingWebhookRepository>(locator));
    // Built for the holders at registration: the locator and the holder share each.
    EXPECT_GE(locator.getShared<CreateBotUseCase>().use_count(), 3);
    // The count of three is the locator's pointer, the holder's, and the temporary that getShared
    // returns for this expression. A use case that no holder had taken would give 2. The check is
    // "at least", so further owners don't break it.
    EXPECT_GE(locator.getShared<LoadCommandsUseCase>().use_count(), 3);
    EXPECT_GE(locator.getShared<GetDeliveryLogsUseCase>().use_count(), 3);
    EXPECT_GE(locator.getShared<ListOutgoingDeliveriesUseCase>().use_count(), 3);

    // The router is fetched after registration, because the routes are expected to exist by then
    // without any holder being asked for first.
    const ServerEventRouter &router = *locator.get<ServerEventRouter>();
    // The three families differ: bots have no disabled frame, and outgoing webhooks rotate a
    // signing secret where the other two rotate a token. A new frame type needs an entry here to
    // be covered.
    for (const char *type : { "integration.bot.created", "integration.bot.updated", "integration.bot.token_rotated",
             "integration.bot.deleted", "integration.webhook.created", "integration.webhook.updated",
             "integration.webhook.token_rotated", "integration.webhook.deleted", "integration.webhook.disabled",
             "integration.outgoing.created", "integration.outgoing.updated",
             "integration.outgoing.signing_secret_rotated", "integration.outgoing.deleted",
             "integration.outgoing.disabled" }) {
        // Adds the type to a failure message, which would otherwise show just the loop's
        // expression.
        SCOPED_TRACE(type);
        EXPECT_TRUE(router.handles(QString::fromLatin1(type)));
    }
}

} // namespace
