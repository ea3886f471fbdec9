#pragma once

struct IntegrationsContext;
class ServiceLocator;

// Registers bots, webhooks and the bot-message objects.
void registerIntegrationDependencies(ServiceLocator &locator);

// The integrations' holders, once the registry is filled.
IntegrationsContext integrationsContext(ServiceLocator &locator);
