/*
 * Declares the click and modal-submit calls, which share one reply type, ButtonClickResponse, and
 * a private send that takes the body, path and failure prefix as separate values.
 */
#pragma once

#include "core/logging/api_logger.h"
#include "domain/repositories/integration_interactive_repository.h"

#include <memory>

class IntegrationHttpClient;

// Clicks and form submissions through the integration HTTPS client.
class IntegrationInteractiveRepositoryImpl : public IntegrationInteractiveRepository
{
public:
    IntegrationInteractiveRepositoryImpl(std::shared_ptr<IntegrationHttpClient> client, ApiLogger logger);

    QCoro::Task<ButtonClickResponse> clickButton(ButtonClickRequest request) override;
    QCoro::Task<ButtonClickResponse> submitModal(ModalSubmitRequest request) override;

private:
    [[nodiscard]] QCoro::Task<ButtonClickResponse> send(QJsonObject body, QString path, QString failurePrefix);

    // Shared ownership lets the client outlast this repository while others still hold it.
    std::shared_ptr<IntegrationHttpClient> _client;
    ApiLogger _logger;
};
