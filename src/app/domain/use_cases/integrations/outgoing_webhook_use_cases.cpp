/*
 * Validates outgoing webhook drafts and runs the webhook operations against their repository.
 * Create and update split the work: a static prepare returns either an error message or a
 * normalised draft, and execute refuses on the message or sends the draft. Create fills in
 * defaults for fields left out, whereas update keeps absent fields absent, apart from a context
 * size set to zero when context is switched off. The remaining operations pass their arguments
 * straight on, except that the delivery list first checks its filter.
 */
#include "domain/use_cases/integrations/outgoing_webhook_use_cases.h"

#include "domain/use_cases/integrations/integration_url_checks.h"
#include "domain/use_cases/use_case_guard.h"

namespace outgoing_validators {

std::optional<QString> validateName(const std::optional<QString> &name)
{
    // Absent and blank names fail alike. The length below is taken from the untrimmed text, so
    // surrounding spaces count towards the 80.
    if (!name || name->trimmed().isEmpty())
        return QStringLiteral("Название webhook обязательно");
    if (name->size() > kMaxNameLength)
        return QStringLiteral("Название не должно превышать 80 символов");
    return std::nullopt;
}

std::optional<QString> validateUrl(const std::optional<QString> &url)
{
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("URL обязателен");
    const QUrl parsed = integration_url::parse(trimmed);
    // A strict parse can succeed for relative text, so scheme and authority are required
    // separately before the scheme is compared.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.authority().isEmpty())
        return QStringLiteral("Некорректный URL");
    if (parsed.scheme().toLower() != QLatin1String("https"))
        return QStringLiteral("URL должен использовать HTTPS");
    return std::nullopt;
}

std::optional<QString> validateEventTypes(const QList<OutgoingWebhookEventType> &eventTypes)
{
    if (eventTypes.isEmpty())
        return QStringLiteral("Выберите хотя бы одно событие");
    return std::nullopt;
}

std::optional<QString> validateTrigger(TriggerMode mode, const std::optional<TriggerConfig> &config)
{
    // A missing config is read as the "all" config and must still belong to the chosen mode.
    const TriggerConfig given = config.value_or(TriggerConfig(TriggerConfigAll {}));
    if (!trigger_config::belongsTo(given, mode))
        return QStringLiteral("Конфигурация триггера не соответствует выбранному режиму");
    // get_if gives null when the config holds another alternative, so the keyword rules apply only
    // to a keyword config.
    if (const auto *keywords = std::get_if<TriggerConfigKeywords>(&given)) {
        if (keywords->keywords.isEmpty())
            return QStringLiteral("Добавьте хотя бы одно ключевое слово");
        // The number of entries is what counts, so repeated keywords use up the limit too.
        if (keywords->keywords.size() > kMaxKeywords)
            return QStringLiteral("Не более 20 ключевых слов");
        for (const QString &keyword : keywords->keywords) {
            // Each keyword is measured without surrounding spaces: " a " has length 1 and is
            // refused, " ab " has length 2 and passes. The list itself is not changed.
            const qsizetype length = keyword.trimmed().size();
            if (length < kMinKeywordLength)
                return QStringLiteral("Ключевое слово должно быть длиной от 2 символов");
            if (length > kMaxKeywordLength)
                return QStringLiteral("Ключевое слово не должно превышать 100 символов");
        }
    }
    // A mention config needs a bot id that is not blank; whether that bot exists is not checked
    // here.
    if (const auto *mention = std::get_if<TriggerConfigMention>(&given)) {
        if (mention->botId.trimmed().isEmpty())
            return QStringLiteral("Выберите бота для режима \"Упоминание\"");
    }
    return std::nullopt;
}

std::optional<QString> validateDescription(const std::optional<QString> &description)
{
    // An absent or empty description is valid.
    if (description && description->size() > kMaxDescriptionLength)
        return QStringLiteral("Описание не должно превышать 500 символов");
    return std::nullopt;
}

std::optional<QString> validateContextSize(int size)
{
    // Both ends are included: 1 and 50 pass, 0 and 51 fail.
    if (size < kMinContextSize || size > kMaxContextSize)
        return QStringLiteral("Размер контекста должен быть от 1 до 50");
    return std::nullopt;
}

} // namespace outgoing_validators

using namespace outgoing_validators;

QCoro::Task<Result<QList<OutgoingWebhook>>> ListOutgoingWebhooksUseCase::execute(QString spaceId)
{
    // The copy in the coroutine frame keeps the repository alive through the await even if the use
    // case object is destroyed; the other execute methods rely on the same step.
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->listOutgoingWebhooks(spaceId), QStringLiteral("Ошибка загрузки webhooks: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<OutgoingWebhook>> GetOutgoingWebhookUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->getOutgoingWebhook(webhookId, spaceId), QStringLiteral("Ошибка загрузки webhook: "));
    co_return co_await std::move(guardedTask);
}

std::variant<QString, OutgoingWebhookDraft> CreateOutgoingWebhookUseCase::prepare(OutgoingWebhookDraft draft)
{
    const QList<OutgoingWebhookEventType> types = draft.eventTypes.value_or(QList<OutgoingWebhookEventType>());
    const bool includeContext = draft.includeContext.value_or(false);
    // Decides whether the trigger settings matter: they are validated and kept only when the types
    // include a message event.
    const bool supports = outgoing_event_type::anyMessageEvent(types);
    // All four checks run while the list is built, before the loop starts, so each must cope with
    // absent input. The list order then picks the message: name, description, URL, event types.
    for (const std::optional<QString> &failed : { validateName(draft.name), validateDescription(draft.description),
             validateUrl(draft.url), validateEventTypes(types) }) {
        if (failed)
            return *failed;
    }
    if (supports) {
        if (auto failed = validateTrigger(draft.trigger.value_or(TriggerMode::all), draft.triggerConfig))
            return *failed;
    }
    if (includeContext) {
        // An absent size becomes 0, which is below the minimum, so switching context on without
        // giving a size is refused.
        if (auto failed = validateContextSize(draft.contextSize.value_or(0)))
            return *failed;
    }
    // Name and URL can be dereferenced here because their validators refuse absent values; moving
    // these lines above the checks would lose that guarantee.
    draft.name = draft.name->trimmed();
    draft.url = draft.url->trimmed();
    draft.description = draft.description ? std::optional<QString>(draft.description->trimmed()) : std::nullopt;
    draft.eventTypes = types;
    draft.channelIds = draft.channelIds.value_or(QStringList());
    draft.includeContext = includeContext;
    // With context off the size is forced to 0, whatever the draft held. With context on, the
    // value has already passed the range of 1 to 50.
    draft.contextSize = includeContext ? draft.contextSize.value_or(0) : 0;
    if (supports) {
        draft.trigger = draft.trigger.value_or(TriggerMode::all);
        draft.triggerConfig = draft.triggerConfig.value_or(TriggerConfig(TriggerConfigAll {}));
    } else {
        // Without message events a subscription never carries a filter.
        draft.trigger = TriggerMode::all;
        draft.triggerConfig = TriggerConfig(TriggerConfigAll {});
    }
    return draft;
}

QCoro::Task<Result<OutgoingWebhookCreationResult>> CreateOutgoingWebhookUseCase::execute(
    QString spaceId, OutgoingWebhookDraft draft)
{
    std::variant<QString, OutgoingWebhookDraft> prepared = prepare(std::move(draft));
    // The QString alternative means refusal. It has to be ruled out before std::get below, which
    // throws when the variant holds the other type.
    if (const QString *failed = std::get_if<QString>(&prepared))
        co_return use_case::refused<OutgoingWebhookCreationResult>(*failed);
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->createOutgoingWebhook(spaceId, std::get<OutgoingWebhookDraft>(std::move(prepared))),
        QStringLiteral("Ошибка создания webhook: "));
    co_return co_await std::move(guardedTask);
}

std::variant<QString, OutgoingWebhookDraft> UpdateOutgoingWebhookUseCase::prepare(OutgoingWebhookDraft draft)
{
    // In an update only given fields are checked: an absent name passes, but a blank one is
    // refused.
    if (draft.name) {
        if (auto failed = validateName(draft.name))
            return *failed;
    }
    if (auto failed = validateDescription(draft.description))
        return *failed;
    if (draft.url) {
        if (auto failed = validateUrl(draft.url))
            return *failed;
    }
    if (draft.eventTypes) {
        if (auto failed = validateEventTypes(*draft.eventTypes))
            return *failed;
    }
    // The trigger check depends on a given mode, not on the event types as in create.
    if (draft.trigger) {
        if (auto failed = validateTrigger(*draft.trigger, draft.triggerConfig))
            return *failed;
    }
    // An absent optional does not equal false, so this branch needs an explicit false. With
    // includeContext true or absent, a given size must lie between 1 and 50, and an absent size
    // stays absent.
    if (draft.includeContext == false) {
        draft.contextSize = 0;
    } else if (draft.contextSize) {
        if (auto failed = validateContextSize(*draft.contextSize))
            return *failed;
    }
    if (draft.name)
        draft.name = draft.name->trimmed();
    // A description of spaces becomes an empty string and stays a given value, distinct from an
    // absent one.
    if (draft.description)
        draft.description = draft.description->trimmed();
    if (draft.url)
        draft.url = draft.url->trimmed();
    return draft;
}

QCoro::Task<Result<OutgoingWebhook>> UpdateOutgoingWebhookUseCase::execute(
    QString webhookId, QString spaceId, OutgoingWebhookDraft draft)
{
    std::variant<QString, OutgoingWebhookDraft> prepared = prepare(std::move(draft));
    if (const QString *failed = std::get_if<QString>(&prepared))
        co_return use_case::refused<OutgoingWebhook>(*failed);
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->updateOutgoingWebhook(webhookId, spaceId, std::get<OutgoingWebhookDraft>(std::move(prepared))),
        QStringLiteral("Ошибка обновления webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<VoidResult> DeleteOutgoingWebhookUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guardedVoid(
        repository->deleteOutgoingWebhook(webhookId, spaceId), QStringLiteral("Ошибка удаления webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<OutgoingWebhookRotationResult>> RotateOutgoingSigningSecretUseCase::execute(
    QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->rotateSigningSecret(webhookId, spaceId), QStringLiteral("Ошибка ротации секрета: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<OutgoingWebhookTestResult>> TestOutgoingWebhookUseCase::execute(QString webhookId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->testOutgoingWebhook(webhookId, spaceId), QStringLiteral("Ошибка проверки webhook: "));
    co_return co_await std::move(guardedTask);
}

QCoro::Task<Result<QList<OutgoingWebhookDelivery>>> ListOutgoingDeliveriesUseCase::execute(
    QString webhookId, QString filter, QString spaceId)
{
    // The comparison is exact and case-sensitive: "failed" passes, while "Failed" and an empty
    // string are refused.
    static const QStringList filters { QStringLiteral("all"), QStringLiteral("success"), QStringLiteral("failed") };
    if (!filters.contains(filter))
        co_return use_case::refused<QList<OutgoingWebhookDelivery>>(QStringLiteral("Недопустимый фильтр"));
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->listDeliveries(webhookId, filter, spaceId), QStringLiteral("Ошибка загрузки журнала: "));
    co_return co_await std::move(guardedTask);
}
