#pragma once

#include "domain/entities/webhook.h"
#include "domain/repositories/integration_webhook_repository.h"
#include "presentation/providers/integration_list_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class ServerEventStream;
class SessionScope;
class ListWebhooksUseCase;
class CreateWebhookUseCase;
class UpdateWebhookUseCase;
class ToggleWebhookUseCase;
class TestWebhookUseCase;
class RotateWebhookTokenUseCase;
class DeleteWebhookUseCase;
class GetDeliveryLogsUseCase;

// The incoming webhooks of the space loaded last, one change at a time, with
// the server's webhook events folded in. Keeps no address, token or secret:
// those stay in the results handed back. One instance for the process.
class IntegrationWebhooksProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<CreateWebhookUseCase> create;
        std::shared_ptr<ListWebhooksUseCase> list;
        std::shared_ptr<DeleteWebhookUseCase> remove;
        std::shared_ptr<ToggleWebhookUseCase> toggle;
        std::shared_ptr<TestWebhookUseCase> test;
        std::shared_ptr<RotateWebhookTokenUseCase> rotate;
        std::shared_ptr<UpdateWebhookUseCase> update;
        std::shared_ptr<GetDeliveryLogsUseCase> logs;
    };

    IntegrationWebhooksProvider(UseCases useCases, ServerEventStream &events, QObject *parent = nullptr);
    ~IntegrationWebhooksProvider() override;

    // Sign-out forgets the list, the error and the space.
    void enrolIn(SessionScope &scope);

    const QList<Webhook> &webhooks() const { return _state.items; }
    bool isLoading() const { return _state.isLoading; }
    // The last failed operation's message, until an operation clears it.
    const std::optional<QString> &error() const { return _state.error; }
    // The message of the last load only: what the list's error view shows.
    const std::optional<QString> &loadError() const { return _state.loadError; }
    const std::optional<QString> &currentSpaceId() const { return _state.currentSpaceId; }
    bool isMutating() const { return _state.isMutating; }
    bool isTesting() const { return _state.isTesting; }

    [[nodiscard]] QCoro::Task<> loadWebhooks(QString spaceId);
    // Each change returns its failure value at once, sending nothing, while
    // another runs.
    [[nodiscard]] QCoro::Task<std::optional<WebhookCreationResult>> createWebhook(QString spaceId, WebhookDraft draft);
    [[nodiscard]] QCoro::Task<bool> updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft);
    [[nodiscard]] QCoro::Task<bool> toggleWebhook(QString webhookId, bool isActive, QString spaceId);
    [[nodiscard]] QCoro::Task<bool> deleteWebhook(QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<WebhookTokenRotationResult>> rotateToken(
        QString webhookId, QString spaceId);
    // The posted message's id; one test at a time.
    [[nodiscard]] QCoro::Task<std::optional<QString>> testWebhook(QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<QList<WebhookDeliveryLog>>> getDeliveryLogs(
        QString webhookId, QString filter, QString spaceId);

signals:
    void changed();

private:
    UseCases _useCases;
    IntegrationListState<Webhook> _state;
};
