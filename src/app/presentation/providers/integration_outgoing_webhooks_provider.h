#pragma once

#include "domain/entities/outgoing_webhook.h"
#include "domain/repositories/integration_outgoing_webhook_repository.h"
#include "presentation/providers/integration_list_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class ServerEventStream;
class SessionScope;
class CreateOutgoingWebhookUseCase;
class DeleteOutgoingWebhookUseCase;
class GetOutgoingWebhookUseCase;
class ListOutgoingDeliveriesUseCase;
class ListOutgoingWebhooksUseCase;
class RotateOutgoingSigningSecretUseCase;
class TestOutgoingWebhookUseCase;
class UpdateOutgoingWebhookUseCase;

// The outgoing webhooks of the space loaded last, one change at a time, a
// test on its own flag, and the server's outgoing events folded in. Never
// keeps a signing secret. One instance for the process.
class IntegrationOutgoingWebhooksProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<CreateOutgoingWebhookUseCase> create;
        std::shared_ptr<ListOutgoingWebhooksUseCase> list;
        std::shared_ptr<GetOutgoingWebhookUseCase> get;
        std::shared_ptr<UpdateOutgoingWebhookUseCase> update;
        std::shared_ptr<DeleteOutgoingWebhookUseCase> remove;
        std::shared_ptr<TestOutgoingWebhookUseCase> test;
        std::shared_ptr<RotateOutgoingSigningSecretUseCase> rotate;
        std::shared_ptr<ListOutgoingDeliveriesUseCase> deliveries;
    };

    IntegrationOutgoingWebhooksProvider(UseCases useCases, ServerEventStream &events, QObject *parent = nullptr);
    ~IntegrationOutgoingWebhooksProvider() override;

    // Sign-out forgets the list, the error and the space.
    void enrolIn(SessionScope &scope);

    const QList<OutgoingWebhook> &webhooks() const { return _state.items; }
    bool isLoading() const { return _state.isLoading; }
    const std::optional<QString> &error() const { return _state.error; }
    // The message of the last load only: what the list's error view shows.
    const std::optional<QString> &loadError() const { return _state.loadError; }
    const std::optional<QString> &currentSpaceId() const { return _state.currentSpaceId; }
    bool isMutating() const { return _state.isMutating; }
    bool isTesting() const { return _state.isTesting; }

    [[nodiscard]] QCoro::Task<> loadOutgoingWebhooks(QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<OutgoingWebhook>> refreshWebhook(QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<OutgoingWebhookCreationResult>> createWebhook(
        QString spaceId, OutgoingWebhookDraft draft);
    // `draft.isActive` is always sent; the other members only when given.
    [[nodiscard]] QCoro::Task<std::optional<OutgoingWebhook>> updateWebhook(
        QString webhookId, QString spaceId, OutgoingWebhookDraft draft);
    [[nodiscard]] QCoro::Task<bool> toggleActive(QString webhookId, bool isActive, QString spaceId);
    [[nodiscard]] QCoro::Task<bool> deleteWebhook(QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<OutgoingWebhookRotationResult>> rotateSigningSecret(
        QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<OutgoingWebhookTestResult>> testWebhook(QString webhookId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<QList<OutgoingWebhookDelivery>>> loadDeliveries(
        QString webhookId, QString filter, QString spaceId);

signals:
    void changed();

private:
    // Replaces the listed webhook of that id; one that is missing is appended
    // only when it belongs to the current space.
    void replaceInList(const OutgoingWebhook &webhook);

    UseCases _useCases;
    IntegrationListState<OutgoingWebhook> _state;
};
