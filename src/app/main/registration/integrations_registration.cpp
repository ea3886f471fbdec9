#include "main/registration/integrations_registration.h"

#include "core/di/service_locator.h"

void registerIntegrationDependencies(ServiceLocator &)
{
    // Nothing yet: bots and webhooks come with their area.
}
