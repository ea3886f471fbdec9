/*
 * Declares the incoming webhook operations, each a coroutine that sends its request through the
 * one IntegrationRequests member.
 */
#pragma once

#include "data/repositories/integration_requests.h"
#include "domain/repositories/integration_webhook_repository.h"

class WebSocketClient;

// The incoming webhook requests over the WebSocket link.
class IntegrationWebhookRepositoryImpl : public IntegrationWebhookRepository
{
public:
    // The client is not owned and may be destroyed first; calls made after that throw.
    IntegrationWebhookRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<Webhook>> listWebhooks(QString spaceId) override;
    QCoro::Task<WebhookCreationResult> createWebhook(QString spaceId, WebhookDraft draft) override;
    // Unset optional draft members are left out of the request; set but empty ones are sent.
    QCoro::Task<Webhook> updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft) override;
    QCoro::Task<Webhook> toggleWebhook(QString webhookId, bool isActive, QString spaceId) override;
    QCoro::Task<WebhookTestResult> testWebhook(QString webhookId, QString spaceId) override;
    QCoro::Task<WebhookTokenRotationResult> rotateToken(QString webhookId, QString spaceId) override;
    QCoro::Task<> deleteWebhook(QString webhookId, QString spaceId) override;
    QCoro::Task<QList<WebhookDeliveryLog>> getDeliveryLogs(QString webhookId, QString filter, QString spaceId) override;

private:
    // Used again when a pending call resumes, so this object must stay alive until then.
    IntegrationRequests _requests;
};
