/*
 * Runs each outgoing webhook operation by wrapping a use case in a lambda for the shared list
 * state, then puts any webhook the reply carries into the list. Changes share one busy flag and
 * are refused while one runs, tests have their own, and reads use none. An empty result stands for
 * a refusal, a failure or a provider destroyed during the wait, so after an await the list is
 * touched only when a value came back. Server events and sign-out act on the same list.
 */
#include "presentation/providers/integration_outgoing_webhooks_provider.h"

#include "domain/events/integration_server_events.h"
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"

IntegrationOutgoingWebhooksProvider::IntegrationOutgoingWebhooksProvider(
    UseCases useCases, ServerEventStream &events, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _state(this, [this] { emit changed(); })
{
    using namespace server;
    // The order of these types matters: created and updated are both read through `webhook`, so a
    // swap could still compile, and updates would then append while creations only replaced.
    _state.follow<IntegrationOutgoingCreated, IntegrationOutgoingUpdated, IntegrationOutgoingDeleted,
        IntegrationOutgoingDisabled>(events);
}

IntegrationOutgoingWebhooksProvider::~IntegrationOutgoingWebhooksProvider() = default;

// Clearing at sign-out leaves isMutating and isTesting alone; an operation still in flight turns
// its own flag off when it ends.
void IntegrationOutgoingWebhooksProvider::enrolIn(SessionScope &scope)
{
    _state.enrolIn(scope, QStringLiteral("IntegrationOutgoingWebhooksProvider"));
}

void IntegrationOutgoingWebhooksProvider::replaceInList(const OutgoingWebhook &webhook)
{
    if (_state.items.contains(webhook)) {
        _state.replaceListed(webhook);
    } else if (_state.currentSpaceId && webhook.spaceId == *_state.currentSpaceId) {
        // The branch above has ruled out a listed webhook, so this adds and its result needs no
        // check. With space "A" current, a webhook of "A" is appended and one of "B" is dropped;
        // with no space nothing is added.
        integration_change::appendIfMissing(_state.items, webhook);
        _state.batcher.mark();
    }
}

QCoro::Task<> IntegrationOutgoingWebhooksProvider::loadOutgoingWebhooks(QString spaceId)
{
    // The lambda holds its own share of the use case, which therefore stays alive if the provider
    // is destroyed during the wait. The other operations do the same.
    const auto useCase = _useCases.list;
    return _state.load(spaceId, [useCase, spaceId] { return useCase->execute(spaceId); });
}

QCoro::Task<std::optional<OutgoingWebhook>> IntegrationOutgoingWebhooksProvider::refreshWebhook(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.get;
    QCoro::Task<std::optional<OutgoingWebhook>> read
        = _state.read<OutgoingWebhook>([useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<OutgoingWebhook> fresh = co_await std::move(read);
    if (fresh)
        replaceInList(*fresh);
    co_return fresh;
}

QCoro::Task<std::optional<OutgoingWebhookCreationResult>> IntegrationOutgoingWebhooksProvider::createWebhook(
    QString spaceId, OutgoingWebhookDraft draft)
{
    const auto useCase = _useCases.create;
    return _state.create<OutgoingWebhookCreationResult>(
        [useCase, spaceId, draft] { return useCase->execute(spaceId, draft); });
}

QCoro::Task<std::optional<OutgoingWebhook>> IntegrationOutgoingWebhooksProvider::updateWebhook(
    QString webhookId, QString spaceId, OutgoingWebhookDraft draft)
{
    const auto useCase = _useCases.update;
    QCoro::Task<std::optional<OutgoingWebhook>> change = _state.change<OutgoingWebhook>(
        [useCase, webhookId, spaceId, draft] { return useCase->execute(webhookId, spaceId, draft); });
    const std::optional<OutgoingWebhook> updated = co_await std::move(change);
    // The busy scope closed inside the change, before this coroutine resumed, so isMutating is
    // already off when the list is replaced.
    if (updated)
        replaceInList(*updated);
    co_return updated;
}

QCoro::Task<bool> IntegrationOutgoingWebhooksProvider::toggleActive(QString webhookId, bool isActive, QString spaceId)
{
    // Only the switch is set, so the update leaves the other members as not given. Going through
    // updateWebhook also means the same busy flag and a cleared error.
    OutgoingWebhookDraft draft;
    draft.isActive = isActive;
    QCoro::Task<std::optional<OutgoingWebhook>> update = updateWebhook(webhookId, spaceId, std::move(draft));
    const std::optional<OutgoingWebhook> updated = co_await std::move(update);
    co_return updated.has_value();
}

QCoro::Task<bool> IntegrationOutgoingWebhooksProvider::deleteWebhook(QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.remove;
    return _state.erase(webhookId, [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
}

QCoro::Task<std::optional<OutgoingWebhookRotationResult>> IntegrationOutgoingWebhooksProvider::rotateSigningSecret(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.rotate;
    QCoro::Task<std::optional<OutgoingWebhookRotationResult>> change = _state.change<OutgoingWebhookRotationResult>(
        [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<OutgoingWebhookRotationResult> rotated = co_await std::move(change);
    // Only the webhook part is kept; the rest of the result goes to the caller alone.
    if (rotated)
        replaceInList(rotated->webhook);
    co_return rotated;
}

QCoro::Task<std::optional<OutgoingWebhookTestResult>> IntegrationOutgoingWebhooksProvider::testWebhook(
    QString webhookId, QString spaceId)
{
    const auto useCase = _useCases.test;
    // A test may run beside a change, but both write the same error text, and starting either
    // clears it.
    QCoro::Task<std::optional<OutgoingWebhookTestResult>> change = _state.test<OutgoingWebhookTestResult>(
        [useCase, webhookId, spaceId] { return useCase->execute(webhookId, spaceId); });
    const std::optional<OutgoingWebhookTestResult> tested = co_await std::move(change);
    if (tested)
        replaceInList(tested->webhook);
    co_return tested;
}

QCoro::Task<std::optional<QList<OutgoingWebhookDelivery>>> IntegrationOutgoingWebhooksProvider::loadDeliveries(
    QString webhookId, QString filter, QString spaceId)
{
    const auto useCase = _useCases.deliveries;
    // Deliveries are handed to the caller and not stored. A read does not clear an earlier error,
    // even when it succeeds.
    return _state.read<QList<OutgoingWebhookDelivery>>(
        [useCase, webhookId, filter, spaceId] { return useCase->execute(webhookId, filter, spaceId); });
}

#include "moc_integration_outgoing_webhooks_provider.cpp"
