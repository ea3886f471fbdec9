/*
 * Runs webhook actions against a shared repository, each as one coroutine call. Creating and
 * updating first put the draft through a static check, which returns an error text or nullopt, and
 * then trim its name and description; the other actions forward their arguments as given. In every
 * execute the repository's task goes into a use_case guard with a Russian prefix for error text,
 * and the guarded task is awaited last.
 */
#include "domain/use_cases/integrations/webhook_use_cases.h"

#include "domain/use_cases/integrations/integration_url_checks.h"
#include "domain/use_cases/use_case_guard.h"

QCoro::Task<Result<QList<Webhook>>> ListWebhooksUseCase::execute(QString spaceId)
{
    // Holding a copy in the coroutine frame keeps the repository alive until the await ends, even
    // if the use case is destroyed while suspended. Each execute below does the same.
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->listWebhooks(spaceId), QStringLiteral("Ошибка загрузки webhooks: "));
    co_return co_await std::move(guardedTask);
}

// Returns the text of the first rule broken, or nullopt when the draft may be sent. A draft with
// neither name nor channel reports the name.
std::optional<QString> CreateWebhookUseCase::check(const WebhookDraft &draft)
{
    // An absent name turns into an empty one here, so absent and blank names are refused by the
    // same test.
    const QString name = draft.name.value_or(QString());
    if (name.trimmed().isEmpty())
        return QStringLiteral("Название webhook обязательно");
    // The limit counts UTF-16 units of the text as given: 80 pass, 81 do not. The message spells
    // out the number, so it must change along with kMaxNameLength.
    if (name.size() > kMaxNameLength)
        return QStringLiteral("Название не должно превышать 80 символов");
    if (draft.channelId.value_or(QString()).trimmed().isEmpty())
        return QStringLiteral("Необходимо выбрать канал");
    // The icon is optional, so an absent or empty address skips the URL test.
    if (draft.iconUrl && !draft.iconUrl->isEmpty()) {
        const QUrl parsed = integration_url::parse(*draft.iconUrl);
        if (!parsed.isValid() || parsed.scheme().isEmpty())
            return QStringLiteral("Некорректный URL иконки");
    }
    return std::nullopt;
}

QCoro::Task<Result<WebhookCreationResult>> CreateWebhookUseCase::execute(QString spaceId, WebhookDraft draft)
{
    if (const std::optional<QString> failed = check(draft))
        co_return use_case::refused<WebhookCreationResult>(*failed);
    // Dereferencing relies on check having refused an absent name, so this must stay after it.
    draft.name = draft.name->trimmed();
    if (draft.description)
        draft.description = draft.description->trimmed();
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->createWebhook(spaceId, std::move(draft)), QStringLiteral("Ошибка создания webhook: "));
    co_return co_await std::move(guardedTask);
}

std::optional<QString> UpdateWebhookUseCase::check(const WebhookDraft &draft)
{
    // An absent name passes, so an update may leave it out; a present one such as "  " is refused.
    if (draft.name && draft.name->trimmed().isEmpty())
        return QStringLiteral("Название webhook не может быть пустым");
    if (draft.name && draft.name->size() > CreateWebhookUseCase::kMaxNameLength)
        return QStringLiteral("Название не должно превышать 80 символов");
    return std::nullopt;
}

QCoro::Task<Result<Webhook>> UpdateWebhookUseCase::execute(QString webhookId, QString spaceId, WebhookDraft draft)
{
    if (const std::optional<QString> failed = check(draft))
        co_return use_case::refused<Webhook>(*failed);
    if (draft.name)
        draft.name = draft.name->trimmed();
    // An absent description stays absent instead of turning into an empty text.
    if (draft.description)
        draft.description = draft.description->trimmed();
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->updateWebhook(webhookId, spaceId, std::move(draft)), QStringLiteral("Ошибка обновления webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<Webhook>> ToggleWebhookUseCase::execute(QString webhookId, bool isActive, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->toggleWebhook(webhookId, isActive, spaceId), QStringLiteral("Ошибка переключения webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<WebhookTestResult>> TestWebhookUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->testWebhook(webhookId, spaceId), QStringLiteral("Ошибка проверки webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<WebhookTokenRotationResult>> RotateWebhookTokenUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->rotateToken(webhookId, spaceId), QStringLiteral("Ошибка ротации токена: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<VoidResult> DeleteWebhookUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    // Deletion yields no value, so it goes through guardedVoid and ends in a VoidResult.
    auto guardedTask = use_case::guardedVoid(
        repository->deleteWebhook(webhookId, spaceId), QStringLiteral("Ошибка удаления webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<QList<WebhookDeliveryLog>>> GetDeliveryLogsUseCase::execute(
    QString webhookId, QString filter, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->getDeliveryLogs(webhookId, filter, spaceId), QStringLiteral("Ошибка загрузки журнала доставки: "));
    co_return co_await std::move(guardedTask);
}
