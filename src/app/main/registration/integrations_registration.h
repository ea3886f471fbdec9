#pragma once

class ServiceLocator;

// Registers bots, webhooks and the bot-message objects.
void registerIntegrationDependencies(ServiceLocator &locator);
