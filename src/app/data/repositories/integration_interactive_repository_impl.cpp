/*
 * Posts button clicks and modal submissions as JSON over HTTP and reads both kinds of reply as a
 * `ButtonClickResponse`. The two public calls differ in path and failure text; `send` does the
 * request, the parsing and the error handling for both.
 */
#include "data/repositories/integration_interactive_repository_impl.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "data/network/integration_http_client.h"

IntegrationInteractiveRepositoryImpl::IntegrationInteractiveRepositoryImpl(
    std::shared_ptr<IntegrationHttpClient> client, ApiLogger logger)
    : _client(std::move(client))
    , _logger(std::move(logger))
{
}

QCoro::Task<ButtonClickResponse> IntegrationInteractiveRepositoryImpl::clickButton(ButtonClickRequest request)
{
    ButtonClickResponse response = co_await send(request.toJson(), QStringLiteral("/api/v1/integration/button_click"),
        QStringLiteral("Failed to send interactive button click: "));
    co_return response;
}

QCoro::Task<ButtonClickResponse> IntegrationInteractiveRepositoryImpl::submitModal(ModalSubmitRequest request)
{
    ButtonClickResponse response = co_await send(request.toJson(), QStringLiteral("/api/v1/integration/modal_submit"),
        QStringLiteral("Failed to submit interactive modal: "));
    co_return response;
}

QCoro::Task<ButtonClickResponse> IntegrationInteractiveRepositoryImpl::send(
    QJsonObject body, QString path, QString failurePrefix)
{
    // This copy lives in the coroutine frame and keeps the client alive while the post is
    // suspended.
    const std::shared_ptr<IntegrationHttpClient> client = _client;
    QString failure;
    try {
        const QJsonObject reply = co_await client->post(std::move(body), path);
        co_return ButtonClickResponse::fromJson(reply);
    } catch (const ApiException &) {
        // Passed on unchanged and not logged here, so the caller still sees the original kind of
        // error.
        throw;
    } catch (const std::exception &e) {
        failure = errorTextForm(e);
    }
    // Failures while parsing the reply arrive here as well. If a click fails with the text
    // "timeout", the message is "Failed to send interactive button click: timeout" and the second
    // argument is "timeout" alone.
    _logger.error(failurePrefix + failure);
    throw UnknownApiException(failurePrefix + failure, failure);
}
