/*
 * Declares the outgoing webhook operations as coroutines that all go through one
 * IntegrationRequests member, which holds the client pointer, config, logger and log label.
 */
#pragma once

#include "data/repositories/integration_requests.h"
#include "domain/repositories/integration_outgoing_webhook_repository.h"

class WebSocketClient;

// The outgoing webhook requests over the WebSocket link.
class IntegrationOutgoingWebhookRepositoryImpl : public IntegrationOutgoingWebhookRepository
{
public:
    // The client is not owned: it is held through a QPointer, and once it is destroyed, later
    // calls throw instead of touching it.
    IntegrationOutgoingWebhookRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger);

    QCoro::Task<QList<OutgoingWebhook>> listOutgoingWebhooks(QString spaceId) override;
    QCoro::Task<OutgoingWebhook> getOutgoingWebhook(QString webhookId, QString spaceId) override;
    QCoro::Task<OutgoingWebhookCreationResult> createOutgoingWebhook(
        QString spaceId, OutgoingWebhookDraft draft) override;
    QCoro::Task<OutgoingWebhook> updateOutgoingWebhook(
        QString webhookId, QString spaceId, OutgoingWebhookDraft draft) override;
    QCoro::Task<> deleteOutgoingWebhook(QString webhookId, QString spaceId) override;
    QCoro::Task<OutgoingWebhookRotationResult> rotateSigningSecret(QString webhookId, QString spaceId) override;
    QCoro::Task<OutgoingWebhookTestResult> testOutgoingWebhook(QString webhookId, QString spaceId) override;
    QCoro::Task<QList<OutgoingWebhookDelivery>> listDeliveries(
        QString webhookId, QString filter, QString spaceId) override;

private:
    // Pending calls use this member after they resume, so the repository must outlive them.
    IntegrationRequests _requests;
};
