#pragma once

#include "domain/entities/bot_account.h"
#include "domain/entities/outgoing_webhook.h"
#include "domain/entities/webhook.h"

#include <QString>

// The "integration." frames as the server event stream decodes them. A frame
// whose record is missing or does not read is dropped by the router.
namespace server {

// "integration.bot.created".
struct IntegrationBotCreated
{
    BotAccount bot;
};

// "integration.bot.updated" and "integration.bot.token_rotated" (no token).
struct IntegrationBotUpdated
{
    BotAccount bot;
    bool tokenRotated = false;
};

// "integration.bot.deleted".
struct IntegrationBotDeleted
{
    QString botId;
};

// "integration.webhook.created".
struct IntegrationWebhookCreated
{
    Webhook webhook;
};

// "integration.webhook.updated" and "integration.webhook.token_rotated" (no address or secret).
struct IntegrationWebhookUpdated
{
    Webhook webhook;
    bool tokenRotated = false;
};

// "integration.webhook.deleted".
struct IntegrationWebhookDeleted
{
    QString webhookId;
};

// "integration.webhook.disabled"; no reason reads as "auto_failures".
struct IntegrationWebhookDisabled
{
    QString webhookId;
    QString disabledReason;
};

// "integration.outgoing.created".
struct IntegrationOutgoingCreated
{
    OutgoingWebhook webhook;
};

// "integration.outgoing.updated" and "integration.outgoing.signing_secret_rotated" (no secret).
struct IntegrationOutgoingUpdated
{
    OutgoingWebhook webhook;
    bool secretRotated = false;
};

// "integration.outgoing.deleted".
struct IntegrationOutgoingDeleted
{
    QString webhookId;
};

// "integration.outgoing.disabled"; no reason reads as
// "auto_outgoing_consecutive_failures".
struct IntegrationOutgoingDisabled
{
    QString webhookId;
    QString disabledReason;
};

} // namespace server
