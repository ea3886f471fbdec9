#pragma once

#include "domain/entities/outgoing_webhook.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What an outgoing webhook create or update sends; on an update only the
// values given go out (and the active flag always).
struct OutgoingWebhookDraft
{
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QList<OutgoingWebhookEventType>> eventTypes;
    std::optional<QStringList> channelIds;
    std::optional<TriggerMode> trigger;
    std::optional<TriggerConfig> triggerConfig;
    std::optional<bool> includeContext;
    std::optional<int> contextSize;
    std::optional<bool> isActive; // update only
};

// The outgoing webhook requests of a space ("integration.outgoing.*").
// Failures are thrown as ApiException kinds.
class IntegrationOutgoingWebhookRepository
{
public:
    virtual ~IntegrationOutgoingWebhookRepository() = default;

    static constexpr int kDeliveryLimit = 50;

    [[nodiscard]] virtual QCoro::Task<QList<OutgoingWebhook>> listOutgoingWebhooks(QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<OutgoingWebhook> getOutgoingWebhook(QString webhookId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<OutgoingWebhookCreationResult> createOutgoingWebhook(
        QString spaceId, OutgoingWebhookDraft draft)
        = 0;
    [[nodiscard]] virtual QCoro::Task<OutgoingWebhook> updateOutgoingWebhook(
        QString webhookId, QString spaceId, OutgoingWebhookDraft draft)
        = 0;
    [[nodiscard]] virtual QCoro::Task<> deleteOutgoingWebhook(QString webhookId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<OutgoingWebhookRotationResult> rotateSigningSecret(
        QString webhookId, QString spaceId)
        = 0;
    // The target's own failure is in the result, not thrown.
    [[nodiscard]] virtual QCoro::Task<OutgoingWebhookTestResult> testOutgoingWebhook(QString webhookId, QString spaceId)
        = 0;
    [[nodiscard]] virtual QCoro::Task<QList<OutgoingWebhookDelivery>> listDeliveries(
        QString webhookId, QString filter, QString spaceId)
        = 0;
};
