#include "presentation/providers/integration_webhooks_provider.h"

#include "core/session/session_scope.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/webhook_use_cases.h"
#include "presentation/providers/integration_busy_scope.h"

#include <QPointer>

IntegrationWebhooksProvider::IntegrationWebhooksProvider(UseCases useCases, ServerEventStream &events, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _batcher(this, [this] { emit changed(); })
{
    using namespace server;
    _subscriptions.push_back(events.on<IntegrationWebhookCreated>(
        [this](const IntegrationWebhookCreated &event) {
            if (!_currentSpaceId || event.webhook.spaceId != *_currentSpaceId || _webhooks.contains(event.webhook))
                return;
            QList<Webhook> next = _webhooks;
            next.append(event.webhook);
            _webhooks = std::move(next);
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
            QList<Webhook> next;
            for (const Webhook &webhook : std::as_const(_webhooks)) {
                if (webhook.id != event.webhookId)
                    next.append(webhook);
            }
            _webhooks = std::move(next);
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
    QList<Webhook> next = _webhooks;
    for (Webhook &listed : next) {
        if (listed.id == webhook.id)
            listed = webhook;
    }
    _webhooks = std::move(next);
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
    if (_isMutating)
        co_return std::nullopt;
    QPointer<IntegrationWebhooksProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _useCases.create;
    QCoro::Task<Result<WebhookCreationResult>> create = useCase->execute(spaceId, std::move(draft));
    const Result<WebhookCreationResult> result = co_await std::move(create);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    const Webhook &created = result.data()->webhook;
    if (!_webhooks.contains(created)) {
        QList<Webhook> next = _webhooks;
        next.append(created);
        _webhooks = std::move(next);
        _batcher.mark();
    }
    co_return result.data();
}

QCoro::Task<bool> IntegrationWebhooksProvider::updateWebhook(QString webhookId, QString spaceId, WebhookDraft draft)
{
    if (_isMutating)
        co_return false;
    QPointer<IntegrationWebhooksProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _useCases.update;
    QCoro::Task<Result<Webhook>> update = useCase->execute(webhookId, spaceId, std::move(draft));
    const Result<Webhook> result = co_await std::move(update);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return false;
    }
    replaceListed(*result.data());
    co_return true;
}

QCoro::Task<bool> IntegrationWebhooksProvider::toggleWebhook(QString webhookId, bool isActive, QString spaceId)
{
    if (_isMutating)
        co_return false;
    QPointer<IntegrationWebhooksProvider> self(this);
    // An earlier error stays in place: the switch has no message of its own.
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _batcher.mark();
    const auto useCase = _useCases.toggle;
    QCoro::Task<Result<Webhook>> toggle = useCase->execute(webhookId, isActive, spaceId);
    const Result<Webhook> result = co_await std::move(toggle);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return false;
    }
    replaceListed(*result.data());
    co_return true;
}

QCoro::Task<bool> IntegrationWebhooksProvider::deleteWebhook(QString webhookId, QString spaceId)
{
    if (_isMutating)
        co_return false;
    QPointer<IntegrationWebhooksProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _useCases.remove;
    QCoro::Task<VoidResult> remove = useCase->execute(webhookId, spaceId);
    const VoidResult result = co_await std::move(remove);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return false;
    }
    QList<Webhook> next;
    for (const Webhook &webhook : std::as_const(_webhooks)) {
        if (webhook.id != webhookId)
            next.append(webhook);
    }
    _webhooks = std::move(next);
    _batcher.mark();
    co_return true;
}

QCoro::Task<std::optional<WebhookTokenRotationResult>> IntegrationWebhooksProvider::rotateToken(
    QString webhookId, QString spaceId)
{
    if (_isMutating)
        co_return std::nullopt;
    QPointer<IntegrationWebhooksProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _useCases.rotate;
    QCoro::Task<Result<WebhookTokenRotationResult>> rotate = useCase->execute(webhookId, spaceId);
    const Result<WebhookTokenRotationResult> result = co_await std::move(rotate);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    replaceListed(result.data()->webhook);
    co_return result.data();
}

QCoro::Task<std::optional<QString>> IntegrationWebhooksProvider::testWebhook(QString webhookId, QString spaceId)
{
    if (_isTesting)
        co_return std::nullopt;
    QPointer<IntegrationWebhooksProvider> self(this);
    IntegrationBusyScope busy(this, _isTesting, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _useCases.test;
    QCoro::Task<Result<WebhookTestResult>> test = useCase->execute(webhookId, spaceId);
    const Result<WebhookTestResult> result = co_await std::move(test);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    replaceListed(result.data()->webhook);
    co_return result.data()->messageId;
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
