#include "presentation/providers/integration_outgoing_webhooks_provider.h"

#include "core/session/session_scope.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"
#include "presentation/providers/integration_change.h"

#include <QPointer>

using integration_change::appendIfMissing;
using integration_change::withoutId;

IntegrationOutgoingWebhooksProvider::IntegrationOutgoingWebhooksProvider(
    UseCases useCases, ServerEventStream &events, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _batcher(this, [this] { emit changed(); })
{
    using namespace server;
    _subscriptions.push_back(events.on<IntegrationOutgoingCreated>(
        [this](const IntegrationOutgoingCreated &event) {
            if (_currentSpaceId && event.webhook.spaceId == *_currentSpaceId
                && appendIfMissing(_webhooks, event.webhook))
                _batcher.mark();
        },
        this));
    _subscriptions.push_back(events.on<IntegrationOutgoingUpdated>(
        [this](const IntegrationOutgoingUpdated &event) {
            if (_webhooks.contains(event.webhook))
                replaceInList(event.webhook);
        },
        this));
    _subscriptions.push_back(events.on<IntegrationOutgoingDeleted>(
        [this](const IntegrationOutgoingDeleted &event) {
            _webhooks = withoutId(_webhooks, event.webhookId);
            _batcher.mark();
        },
        this));
    _subscriptions.push_back(events.on<IntegrationOutgoingDisabled>(
        [this](const IntegrationOutgoingDisabled &event) {
            QList<OutgoingWebhook> next = _webhooks;
            for (OutgoingWebhook &webhook : next) {
                if (webhook.id == event.webhookId)
                    webhook = webhook.switchedOff(event.disabledReason);
            }
            _webhooks = std::move(next);
            _batcher.mark();
        },
        this));
}

IntegrationOutgoingWebhooksProvider::~IntegrationOutgoingWebhooksProvider() = default;

void IntegrationOutgoingWebhooksProvider::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(
        SessionScope::Stage::syncState, QStringLiteral("IntegrationOutgoingWebhooksProvider"), [this] { clear(); });
}

void IntegrationOutgoingWebhooksProvider::clear()
{
    ++_epoch;
    _webhooks = {};
    _error.reset();
    _loadError.reset();
    _currentSpaceId.reset();
    _isLoading = false;
    _batcher.mark();
}

void IntegrationOutgoingWebhooksProvider::replaceInList(const OutgoingWebhook &webhook)
{
    QList<OutgoingWebhook> next = _webhooks;
    const qsizetype at = next.indexOf(webhook);
    if (at >= 0)
        next[at] = webhook;
    else if (_currentSpaceId && webhook.spaceId == *_currentSpaceId)
        next.append(webhook);
    else
        return;
    _webhooks = std::move(next);
    _batcher.mark();
}

void IntegrationOutgoingWebhooksProvider::fail(const QString &message)
{
    _error = message;
    _batcher.mark();
}

QCoro::Task<> IntegrationOutgoingWebhooksProvider::loadOutgoingWebhooks(QString spaceId)
{
    QPointer<IntegrationOutgoingWebhooksProvider> self(this);
    const quint64 epoch = _epoch;
    _currentSpaceId = spaceId;
    _isLoading = true;
    _error.reset();
    _loadError.reset();
    _batcher.mark();
    const auto useCase = _useCases.list;
    QCoro::Task<Result<QList<OutgoingWebhook>>> load = useCase->execute(spaceId);
    const Result<QList<OutgoingWebhook>> result = co_await std::move(load);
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

QCoro::Task<std::optional<OutgoingWebhook>> IntegrationOutgoingWebhooksProvider::refreshWebhook(
    QString webhookId, QString spaceId)
{
    QPointer<IntegrationOutgoingWebhooksProvider> self(this);
    const auto useCase = _useCases.get;
    QCoro::Task<Result<OutgoingWebhook>> get = useCase->execute(webhookId, spaceId);
    const Result<OutgoingWebhook> result = co_await std::move(get);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    replaceInList(*result.data());
    co_return result.data();
}

QCoro::Task<std::optional<OutgoingWebhookCreationResult>> IntegrationOutgoingWebhooksProvider::createWebhook(
    QString spaceId, OutgoingWebhookDraft draft)
{
    const auto useCase = _useCases.create;
    QCoro::Task<std::optional<OutgoingWebhookCreationResult>> change
        = integration_change::run<OutgoingWebhookCreationResult>(this, _isMutating, _batcher, _error,
            [useCase, spaceId, draft] { return useCase->execute(spaceId, draft); });
    const std::optional<OutgoingWebhookCreationResult> created = co_await std::move(change);
    if (created && appendIfMissing(_webhooks, created->webhook))
        _batcher.mark();
    co_return created;
}

QCoro::Task<std::optional<OutgoingWebhook>> IntegrationOutgoingWebhooksProvider::updateWebhook(
    QString webhookId, QString spaceId, OutgoingWebhookDraft draft)
{
    const auto useCase = _useCases.update;
    QCoro::Task<std::optional<OutgoingWebhook>> change = integration_change::run<OutgoingWebhook>(this, _isMutating,
        _batcher, _error, [useCase, webhookId, spaceId, draft] { return useCase->execute(webhookId, spaceId, draft); });
    const std::optional<OutgoingWebhook> updated = co_await std::move(change);
    if (updated)
        replaceInList(*updated);
    co_return updated;
}

QCoro::Task<bool> IntegrationOutgoingWebhooksProvider::toggleActive(QString webhookId, bool isActive, QString spaceId)
{
    OutgoingWebhookDraft draft;
    draft.isActive = isActive;
    QCoro::Task<std::optional<OutgoingWebhook>> update = updateWebhook(webhookId, spaceId, std::move(draft));
    const std::optional<OutgoingWebhook> updated = co_await std::move(update);
    co_return updated.has_value();
}

QCoro::Task<bool> IntegrationOutgoingWebhooksProvider::deleteWebhook(QString webhookId, QString spaceId)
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

QCoro::Task<std::optional<OutgoingWebhookRotationResult>> IntegrationOutgoingWebhooksProvider::rotateSigningSecret(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.rotate;
    QCoro::Task<std::optional<OutgoingWebhookRotationResult>> change
        = integration_change::run<OutgoingWebhookRotationResult>(this, _isMutating, _batcher, _error,
            [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<OutgoingWebhookRotationResult> rotated = co_await std::move(change);
    if (rotated)
        replaceInList(rotated->webhook);
    co_return rotated;
}

QCoro::Task<std::optional<OutgoingWebhookTestResult>> IntegrationOutgoingWebhooksProvider::testWebhook(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.test;
    QCoro::Task<std::optional<OutgoingWebhookTestResult>> change
        = integration_change::run<OutgoingWebhookTestResult>(this, _isTesting, _batcher, _error,
            [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<OutgoingWebhookTestResult> tested = co_await std::move(change);
    if (tested)
        replaceInList(tested->webhook);
    co_return tested;
}

QCoro::Task<std::optional<QList<OutgoingWebhookDelivery>>> IntegrationOutgoingWebhooksProvider::loadDeliveries(
    QString webhookId, QString filter, QString spaceId)
{
    QPointer<IntegrationOutgoingWebhooksProvider> self(this);
    const auto useCase = _useCases.deliveries;
    QCoro::Task<Result<QList<OutgoingWebhookDelivery>>> load = useCase->execute(webhookId, filter, spaceId);
    const Result<QList<OutgoingWebhookDelivery>> result = co_await std::move(load);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        fail(result.error().message());
        co_return std::nullopt;
    }
    co_return result.data();
}
