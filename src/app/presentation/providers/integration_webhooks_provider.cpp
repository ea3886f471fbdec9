#include "presentation/providers/integration_webhooks_provider.h"

#include "core/session/session_scope.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "presentation/providers/integration_change.h"

#include <QPointer>

using integration_change::appendIfMissing;
using integration_change::replacedById;
using integration_change::withoutId;

IntegrationWebhooksProvider::IntegrationWebhooksProvider(UseCases useCases, ServerEventStream &events, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _batcher(this, [this] { emit changed(); })
{
    using namespace server;
    _subscriptions.push_back(events.on<IntegrationWebhookCreated>(
        [this](const IntegrationWebhookCreated &event) {
            if (_currentSpaceId && event.webhook.spaceId == *_currentSpaceId
                && appendIfMissing(_webhooks, event.webhook))
                _batcher.mark();
        },
        this));
    _subscriptions.push_back(events.on<IntegrationWebhookUpdated>(
        [this](const IntegrationWebhookUpdated &event) {
            if (_webhooks.contains(event.webhook))
                replaceListed(event.webhook);
        },
        this));
    _subscriptions.push_back(events.on<IntegrationWebhookDeleted>(
        [this](const IntegrationWebhookDeleted &event) {
            _webhooks = withoutId(_webhooks, event.webhookId);
            _batcher.mark();
        },
        this));
    _subscriptions.push_back(events.on<IntegrationWebhookDisabled>(
        [this](const IntegrationWebhookDisabled &event) {
            QList<Webhook> next = _webhooks;
            for (Webhook &webhook : next) {
                if (webhook.id == event.webhookId)
                    webhook = webhook.switchedOff(event.disabledReason);
            }
            _webhooks = std::move(next);
            _batcher.mark();
        },
        this));
}

IntegrationWebhooksProvider::~IntegrationWebhooksProvider() = default;

void IntegrationWebhooksProvider::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(
        SessionScope::Stage::syncState, QStringLiteral("IntegrationWebhooksProvider"), [this] { clear(); });
}

void IntegrationWebhooksProvider::clear()
{
    ++_epoch;
    _webhooks = {};
    _error.reset();
    _loadError.reset();
    _currentSpaceId.reset();
    _isLoading = false;
    _batcher.mark();
}

void IntegrationWebhooksProvider::replaceListed(const Webhook &webhook)
{
    _webhooks = replacedById(_webhooks, webhook);
    _batcher.mark();
}

void IntegrationWebhooksProvider::fail(const QString &message)
{
    _error = message;
    _batcher.mark();
}

QCoro::Task<> IntegrationWebhooksProvider::loadWebhooks(QString spaceId)
{
    QPointer<IntegrationWebhooksProvider> self(this);
    const quint64 epoch = _epoch;
    _currentSpaceId = spaceId;
    _isLoading = true;
    _error.reset();
    _loadError.reset();
    _batcher.mark();
    const auto useCase = _useCases.list;
    QCoro::Task<Result<QList<Webhook>>> load = useCase->execute(spaceId);
    const Result<QList<Webhook>> result = co_await std::move(load);
    if (!self || epoch != _epoch || _currentSpaceId != spaceId)
        co_return;
    if (result.isSuccess()) {
        _webhooks = *result.data();
    } else {
        _error = result.error().message();
        _loadError = _error;
    }
    _isLoading = false;
    _batcher.mark();
}

QCoro::Task<std::optional<WebhookCreationResult>> IntegrationWebhooksProvider::createWebhook(
    QString spaceId, WebhookDraft draft)
{
    const auto useCase = _useCases.create;
    QCoro::Task<std::optional<WebhookCreationResult>> change = integration_change::run<WebhookCreationResult>(
        this, _isMutating, _batcher, _error, [useCase, spaceId, draft] { return useCase->execute(spaceId, draft); });
    const std::optional<WebhookCreationResult> created = co_await std::move(change);
    if (created && appendIfMissing(_webhooks, created->webhook))
        _batcher.mark();
    co_return created;
}

QCoro::Task<bool> IntegrationWebhooksProvider::updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft)
{
    const auto useCase = _useCases.update;
    QCoro::Task<std::optional<Webhook>> change = integration_change::run<Webhook>(this, _isMutating, _batcher, _error,
        [useCase, webhookId, spaceId, draft] { return useCase->execute(webhookId, spaceId, draft); });
    const std::optional<Webhook> updated = co_await std::move(change);
    if (updated)
        replaceListed(*updated);
    co_return updated.has_value();
}

QCoro::Task<bool> IntegrationWebhooksProvider::toggleWebhook(QString webhookId, bool isActive, QString spaceId)
{
    // An earlier error stays in place: the switch has no message of its own.
    const auto useCase = _useCases.toggle;
    QCoro::Task<std::optional<Webhook>> change = integration_change::run<Webhook>(
        this, _isMutating, _batcher, _error,
        [useCase, webhookId, isActive, spaceId] { return useCase->execute(webhookId, isActive, spaceId); }, true);
    const std::optional<Webhook> toggled = co_await std::move(change);
    if (toggled)
        replaceListed(*toggled);
    co_return toggled.has_value();
}

QCoro::Task<bool> IntegrationWebhooksProvider::deleteWebhook(QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.remove;
    QCoro::Task<std::optional<Unit>> change = integration_change::run<Unit>(this, _isMutating, _batcher, _error,
        [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<Unit> deleted = co_await std::move(change);
    if (deleted) {
        _webhooks = withoutId(_webhooks, webhookId);
        _batcher.mark();
    }
    co_return deleted.has_value();
}

QCoro::Task<std::optional<WebhookTokenRotationResult>> IntegrationWebhooksProvider::rotateToken(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.rotate;
    QCoro::Task<std::optional<WebhookTokenRotationResult>> change
        = integration_change::run<WebhookTokenRotationResult>(this, _isMutating, _batcher, _error,
            [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<WebhookTokenRotationResult> rotated = co_await std::move(change);
    if (rotated)
        replaceListed(rotated->webhook);
    co_return rotated;
}

QCoro::Task<std::optional<QString>> IntegrationWebhooksProvider::testWebhook(QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.test;
    QCoro::Task<std::optional<WebhookTestResult>> change = integration_change::run<WebhookTestResult>(this, _isTesting,
        _batcher, _error, [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<WebhookTestResult> tested = co_await std::move(change);
    if (!tested)
        co_return std::nullopt;
    replaceListed(tested->webhook);
    co_return tested->messageId;
}

QCoro::Task<std::optional<QList<WebhookDeliveryLog>>> IntegrationWebhooksProvider::getDeliveryLogs(
    QString webhookId, QString filter, QString spaceId)
{
    QPointer<IntegrationWebhooksProvider> self(this);
    const auto useCase = _useCases.logs;
    QCoro::Task<Result<QList<WebhookDeliveryLog>>> logs = useCase->execute(webhookId, filter, spaceId);
    const Result<QList<WebhookDeliveryLog>> result = co_await std::move(logs);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    co_return result.data();
}
