/*
 * Groups references to the holders for bots and webhooks; the struct owns none of them, so they
 * must outlive it.
 */
#pragma once

class IntegrationBotsProvider;
class IntegrationOutgoingWebhooksProvider;
class IntegrationPollsProvider;
class IntegrationWebhooksProvider;
class InteractiveProvider;

// Bots, webhooks and what bots attach to messages.
struct IntegrationsContext
{
    IntegrationBotsProvider &bots;
    InteractiveProvider &interactive;
    IntegrationPollsProvider &polls;
    IntegrationWebhooksProvider &webhooks;
    IntegrationOutgoingWebhooksProvider &outgoingWebhooks;
};
