/*
 * Runs the incoming webhook operations through the shared list state, which supplies the busy
 * flags, the error text and the handling of server events and sign-out. Each method wraps its use
 * case in a lambda that holds copies of its arguments. Replies to an update, switch, rotation or
 * test only replace a webhook that is listed; new ones enter through a load, a creation or a
 * created event. An empty or false result can mean a refusal, a failure or a provider gone during
 * the wait.
 */
#include "presentation/providers/integration_webhooks_provider.h"

#include "domain/events/integration_server_events.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"

IntegrationWebhooksProvider::IntegrationWebhooksProvider(UseCases useCases, ServerEventStream &events, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _state(this, [this] { emit changed(); })
{
    using namespace server;
    // Matched by position: created, updated, deleted, disabled.
    _state.follow<IntegrationWebhookCreated, IntegrationWebhookUpdated, IntegrationWebhookDeleted,
        IntegrationWebhookDisabled>(events);
}

IntegrationWebhooksProvider::~IntegrationWebhooksProvider() = default;

void IntegrationWebhooksProvider::enrolIn(SessionScope &scope)
{
    _state.enrolIn(scope, QStringLiteral("IntegrationWebhooksProvider"));
}

QCoro::Task<> IntegrationWebhooksProvider::loadWebhooks(QString spaceId)
{
    // If space "B" is loaded while "A" is still on its way, the reply for "A" is dropped because
    // the current space no longer matches.
    const auto useCase = _useCases.list;
    return _state.load(spaceId, [useCase, spaceId] { return useCase->execute(spaceId); });
}

QCoro::Task<std::optional<WebhookCreationResult>> IntegrationWebhooksProvider::createWebhook(
    QString spaceId, WebhookDraft draft)
{
    const auto useCase = _useCases.create;
    // The reply and the server's created event may arrive in either order; whichever is second
    // finds the webhook listed and adds nothing.
    return _state.create<WebhookCreationResult>([useCase, spaceId, draft] { return useCase->execute(spaceId, draft); });
}

QCoro::Task<bool> IntegrationWebhooksProvider::updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft)
{
    const auto useCase = _useCases.update;
    QCoro::Task<std::optional<Webhook>> change = _state.change<Webhook>(
        [useCase, webhookId, spaceId, draft] { return useCase->execute(webhookId, spaceId, draft); });
    const std::optional<Webhook> updated = co_await std::move(change);
    // The value is present only while the provider lives, so this check also guards `_state`. If
    // another space was loaded meanwhile, the id is not listed and no item changes.
    if (updated)
        _state.replaceListed(*updated);
    co_return updated.has_value();
}

QCoro::Task<bool> IntegrationWebhooksProvider::toggleWebhook(QString webhookId, bool isActive, QString spaceId)
{
    // An earlier error stays in place: the switch has no message of its own.
    const auto useCase = _useCases.toggle;
    // The last argument only skips clearing the error at the start; a failed switch still
    // overwrites it with its own message.
    QCoro::Task<std::optional<Webhook>> change = _state.change<Webhook>(
        [useCase, webhookId, isActive, spaceId] { return useCase->execute(webhookId, isActive, spaceId); }, true);
    const std::optional<Webhook> toggled = co_await std::move(change);
    if (toggled)
        _state.replaceListed(*toggled);
    co_return toggled.has_value();
}

QCoro::Task<bool> IntegrationWebhooksProvider::deleteWebhook(QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.remove;
    // The webhook stays listed until the server confirms. A deleted event for the same id then
    // finds nothing more to remove.
    return _state.erase(webhookId, [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
}

QCoro::Task<std::optional<WebhookTokenRotationResult>> IntegrationWebhooksProvider::rotateToken(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.rotate;
    QCoro::Task<std::optional<WebhookTokenRotationResult>> change = _state.change<WebhookTokenRotationResult>(
        [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<WebhookTokenRotationResult> rotated = co_await std::move(change);
    // The list takes the webhook alone; the full result is passed on without being stored.
    if (rotated)
        _state.replaceListed(rotated->webhook);
    co_return rotated;
}

QCoro::Task<std::optional<QString>> IntegrationWebhooksProvider::testWebhook(QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.test;
    QCoro::Task<std::optional<WebhookTestResult>> change = _state.test<WebhookTestResult>(
        [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<WebhookTestResult> tested = co_await std::move(change);
    // Also taken when another test is running, in which case nothing was sent and the error is
    // unchanged.
    if (!tested)
        co_return std::nullopt;
    _state.replaceListed(tested->webhook);
    co_return tested->messageId;
}

QCoro::Task<std::optional<QList<WebhookDeliveryLog>>> IntegrationWebhooksProvider::getDeliveryLogs(
    QString webhookId, QString filter, QString spaceId)
{
    const auto useCase = _useCases.logs;
    // Needs no flag, so logs can be read during a change or a test.
    return _state.read<QList<WebhookDeliveryLog>>(
        [useCase, webhookId, filter, spaceId] { return useCase->execute(webhookId, filter, spaceId); });
}

#include "moc_integration_webhooks_provider.cpp"
