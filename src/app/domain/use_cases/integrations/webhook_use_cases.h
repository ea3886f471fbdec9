/*
 * Declares one small class per webhook action, all working on an IntegrationWebhookRepository. A
 * macro writes the part they share, the explicit constructor and the private repository pointer,
 * and ends with "public:", so whatever follows it in a class is public. It is undefined at the end
 * so that it does not leak into files that include this header. Callers build a use case with a
 * repository and await its execute.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_webhook_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// The eight incoming webhook use cases. Each never throws; create and update
// check their input before anything is sent.
#define QUORVELIN_WEBHOOK_USE_CASE_BODY(Name)                                                                          \
public:                                                                                                                \
    explicit Name(std::shared_ptr<IntegrationWebhookRepository> repository)                                            \
        : _repository(std::move(repository))                                                                           \
    {                                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    std::shared_ptr<IntegrationWebhookRepository> _repository;                                                         \
                                                                                                                       \
public:

class ListWebhooksUseCase
{
    // The argument must repeat the class name, because the macro uses it to name the constructor.
    QUORVELIN_WEBHOOK_USE_CASE_BODY(ListWebhooksUseCase)
    [[nodiscard]] QCoro::Task<Result<QList<Webhook>>> execute(QString spaceId);
};

class CreateWebhookUseCase
{
    // The name limit below is public because UpdateWebhookUseCase checks against it too.
    QUORVELIN_WEBHOOK_USE_CASE_BODY(CreateWebhookUseCase)
    static constexpr int kMaxNameLength = 80;
    // Name and channel are required; an icon address needs a scheme.
    [[nodiscard]] QCoro::Task<Result<WebhookCreationResult>> execute(QString spaceId, WebhookDraft draft);
    // Static and independent of the repository, so a draft can be checked without building the use
    // case or sending anything. Nullopt means the draft passed.
    static std::optional<QString> check(const WebhookDraft &draft);
};

class UpdateWebhookUseCase
{
    QUORVELIN_WEBHOOK_USE_CASE_BODY(UpdateWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<Webhook>> execute(QString webhookId, QString spaceId, WebhookDraft draft);
    // Looser than the creation check: a missing name is accepted, and only the name is looked at.
    static std::optional<QString> check(const WebhookDraft &draft);
};

class ToggleWebhookUseCase
{
    QUORVELIN_WEBHOOK_USE_CASE_BODY(ToggleWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<Webhook>> execute(QString webhookId, bool isActive, QString spaceId);
};

class TestWebhookUseCase
{
    QUORVELIN_WEBHOOK_USE_CASE_BODY(TestWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<WebhookTestResult>> execute(QString webhookId, QString spaceId);
};

class RotateWebhookTokenUseCase
{
    QUORVELIN_WEBHOOK_USE_CASE_BODY(RotateWebhookTokenUseCase)
    [[nodiscard]] QCoro::Task<Result<WebhookTokenRotationResult>> execute(QString webhookId, QString spaceId);
};

class DeleteWebhookUseCase
{
    QUORVELIN_WEBHOOK_USE_CASE_BODY(DeleteWebhookUseCase)
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString webhookId, QString spaceId);
};

class GetDeliveryLogsUseCase
{
    // The filter is handed to the repository unchanged, with no check on its value.
    QUORVELIN_WEBHOOK_USE_CASE_BODY(GetDeliveryLogsUseCase)
    [[nodiscard]] QCoro::Task<Result<QList<WebhookDeliveryLog>>> execute(
        QString webhookId, QString filter, QString spaceId);
};

#undef QUORVELIN_WEBHOOK_USE_CASE_BODY
