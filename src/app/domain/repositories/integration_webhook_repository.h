#pragma once

#include "domain/entities/webhook.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// What an incoming webhook create or update sends; on an update only the
// values given go out.
struct WebhookDraft
{
    std::optional<QString> name;
    std::optional<QString> channelId;
    std::optional<QString> description;
    std::optional<QString> iconUrl;
    std::optional<QString> iconEmoji;
    std::optional<bool> defaultPush; // update only
    bool requireSignature = true; // create only
};

// The incoming webhook requests of a space ("integration.webhook.*").
// Failures are thrown as ApiException kinds.
class IntegrationWebhookRepository
{
public:
    virtual ~IntegrationWebhookRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<Webhook>> listWebhooks(QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<WebhookCreationResult> createWebhook(QString spaceId, WebhookDraft draft) = 0;
    [[nodiscard]] virtual QCoro::Task<Webhook> updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft)
        = 0;
    [[nodiscard]] virtual QCoro::Task<Webhook> toggleWebhook(QString webhookId, bool isActive, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<WebhookTestResult> testWebhook(QString webhookId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<WebhookTokenRotationResult> rotateToken(QString webhookId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> deleteWebhook(QString webhookId, QString spaceId) = 0;
    // `filter`: "all", "success" or "failed"; the reply's order is kept.
    [[nodiscard]] virtual QCoro::Task<QList<WebhookDeliveryLog>> getDeliveryLogs(
        QString webhookId, QString filter, QString spaceId)
        = 0;
};
