/*
 * Checks and normalises what a user enters for an integration bot, then passes the request to the
 * bot repository through the use_case guard helpers. Create and update share one path: the profile
 * texts are checked, the delivery fields are brought in line with the delivery mode, the result is
 * validated, and only then are the texts trimmed and the draft moved into the repository call. A
 * failed check ends the coroutine with a refused result before the repository is touched. Listing,
 * deleting and token regeneration pass their ids on as given, while inviting first requires all
 * three ids to be non-empty.
 */
#include "domain/use_cases/integrations/bot_use_cases.h"

#include "domain/use_cases/integrations/integration_url_checks.h"
#include "domain/use_cases/use_case_guard.h"

#include <QRegularExpression>

namespace bot_validators {

std::optional<QString> validateName(const QString &name)
{
    // The first alternative needs at least two characters, so the second one admits a single
    // letter or digit. A hyphen may stand only inside: "a-b" and "7" match, "-a", "a-" and "Bot"
    // do not. The pattern is static, so it is built once.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9-]*[a-z0-9]$|^[a-z0-9]$"));
    // Rules apply to the trimmed name, which is also what create and update store in the draft
    // later. Trimming also removes a final newline, before which "$" would still match.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Имя бота обязательно");
    // Length is tested before the pattern, so a name of 33 characters gets the length message even
    // if it also holds forbidden characters.
    if (trimmed.size() > kMaxNameLength)
        return QStringLiteral("Имя бота не должно превышать 32 символа");
    if (!pattern.match(trimmed).hasMatch())
        return QStringLiteral("Имя бота: только строчные буквы, цифры и дефисы");
    return std::nullopt;
}

std::optional<QString> validateAvatarUrl(const std::optional<QString> &url)
{
    const QString trimmed = url.value_or(QString()).trimmed();
    // The avatar is optional: an absent or blank address passes, unlike in validateWebhookUrl.
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl parsed = integration_url::parse(trimmed);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().trimmed().isEmpty())
        return QStringLiteral("Введите корректный URL аватара");
    if (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http"))
        return QStringLiteral("URL аватара должен начинаться с http:// или https://");
    return std::nullopt;
}

std::optional<QString> validateWebhookUrl(const std::optional<QString> &url)
{
    // One message serves every failure here, including a missing address, since this check runs
    // only where a webhook address has to be present.
    const QString message = QStringLiteral("Введите HTTPS URL webhook");
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return message;
    const QUrl parsed = integration_url::parse(trimmed);
    // Stricter than the avatar check: plain http is refused, and so is an address with a non-empty
    // fragment.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().trimmed().isEmpty()
        || !parsed.fragment().isEmpty())
        return message;
    return std::nullopt;
}

std::optional<QString> validateDelivery(const QList<OutgoingWebhookEventType> &eventTypes, BotEventDeliveryMode mode,
    const std::optional<QString> &webhookUrl)
{
    // Without delivery neither events nor an address matter, so this exit must come before the
    // check for an empty event list.
    if (mode == BotEventDeliveryMode::none)
        return std::nullopt;
    if (eventTypes.isEmpty())
        return QStringLiteral("Выберите хотя бы одно событие");
    // Modes other than `webhook` need at least one event but no address.
    if (mode == BotEventDeliveryMode::webhook)
        return validateWebhookUrl(webhookUrl);
    return std::nullopt;
}

} // namespace bot_validators

namespace {

// Returns the first failure in the order name, display name, description, avatar. It leaves the
// draft untouched; the callers trim afterwards.
std::optional<QString> checkProfile(const BotDraft &draft)
{
    if (auto failed = bot_validators::validateName(draft.name))
        return failed;
    // Measured before trimming, so surrounding spaces count: 80 letters and one trailing space
    // make 81 and are refused. The description below is measured the same way.
    if (draft.displayName && draft.displayName->size() > bot_validators::kMaxDisplayNameLength)
        return QStringLiteral("Отображаемое имя не должно превышать 80 символов");
    if (draft.description && draft.description->size() > bot_validators::kMaxDescriptionLength)
        return QStringLiteral("Описание не должно превышать 500 символов");
    return bot_validators::validateAvatarUrl(draft.avatarUrl);
}

// Keeps the difference between an absent text and an empty one: absent stays absent, while a text
// of spaces becomes an empty string.
std::optional<QString> trimmedIfGiven(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

// The mode decides what the delivery carries: nothing for `none`, the
// address only for `webhook`.
void settleDelivery(BotDraft &draft, BotEventDeliveryMode mode)
{
    // Both branches leave eventTypes and channelIds holding a value, so callers can dereference
    // them straight afterwards. For `none`, lists that were given are replaced by empty ones.
    if (mode == BotEventDeliveryMode::none) {
        draft.eventTypes = QList<OutgoingWebhookEventType>();
        draft.channelIds = QStringList();
    } else {
        draft.eventTypes = draft.eventTypes.value_or(QList<OutgoingWebhookEventType>());
        draft.channelIds = draft.channelIds.value_or(QStringList());
    }
    // In webhook mode a missing address becomes an empty string, which validateDelivery then
    // refuses.
    if (mode == BotEventDeliveryMode::webhook)
        draft.webhookUrl = draft.webhookUrl.value_or(QString()).trimmed();
    else
        draft.webhookUrl.reset();
}

} // namespace

ListBotsUseCase::ListBotsUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<BotAccount>>> ListBotsUseCase::execute(QString spaceId)
{
    // This local copy lives in the coroutine frame and keeps the repository alive while the task
    // is suspended, even if the use case object is gone. The other execute methods here do the
    // same.
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(repository->listBots(spaceId), QStringLiteral("Ошибка загрузки ботов: "));
    co_return co_await std::move(guardedTask);
}

CreateBotUseCase::CreateBotUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<BotCreationResult>> CreateBotUseCase::execute(QString spaceId, BotDraft draft)
{
    if (const std::optional<QString> failed = checkProfile(draft))
        co_return use_case::refused<BotCreationResult>(*failed);
    const BotEventDeliveryMode mode = draft.mode.value_or(BotEventDeliveryMode::none);
    // The default is written back, so the repository receives a draft with an explicit mode.
    draft.mode = mode;
    // Must run before validateDelivery: it fills the optional event list that is dereferenced
    // there and drops an address the mode does not use.
    settleDelivery(draft, mode);
    if (const std::optional<QString> failed
        = bot_validators::validateDelivery(*draft.eventTypes, mode, draft.webhookUrl))
        co_return use_case::refused<BotCreationResult>(*failed);
    draft.name = draft.name.trimmed();
    draft.displayName = trimmedIfGiven(draft.displayName);
    draft.description = trimmedIfGiven(draft.description);
    draft.avatarUrl = trimmedIfGiven(draft.avatarUrl);
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->createBot(spaceId, std::move(draft)), QStringLiteral("Ошибка создания бота: "));
    co_return co_await std::move(guardedTask);
}

UpdateBotUseCase::UpdateBotUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<BotAccount>> UpdateBotUseCase::execute(QString botId, QString spaceId, BotDraft draft)
{
    if (const std::optional<QString> failed = checkProfile(draft))
        co_return use_case::refused<BotAccount>(*failed);
    // Without a mode the event and channel lists stay as given, and only a supplied address is
    // checked. A supplied blank address is refused, while an absent one passes.
    if (!draft.mode) {
        if (draft.webhookUrl) {
            draft.webhookUrl = draft.webhookUrl->trimmed();
            if (const std::optional<QString> failed = bot_validators::validateWebhookUrl(draft.webhookUrl))
                co_return use_case::refused<BotAccount>(*failed);
        }
    } else {
        // A given mode settles the delivery as a whole: lists left out of the draft become empty,
        // so a mode other than `none` sent without events is refused.
        settleDelivery(draft, *draft.mode);
        if (const std::optional<QString> failed
            = bot_validators::validateDelivery(*draft.eventTypes, *draft.mode, draft.webhookUrl))
            co_return use_case::refused<BotAccount>(*failed);
    }
    draft.name = draft.name.trimmed();
    // Unlike create, update turns absent texts into empty strings, so these three fields hold a
    // value when the draft reaches the repository.
    draft.displayName = draft.displayName.value_or(QString()).trimmed();
    draft.description = draft.description.value_or(QString()).trimmed();
    draft.avatarUrl = draft.avatarUrl.value_or(QString()).trimmed();
    const auto repository = _repository;
    auto guardedTask = use_case::guarded(
        repository->updateBot(botId, spaceId, std::move(draft)), QStringLiteral("Ошибка обновления бота: "));
    co_return co_await std::move(guardedTask);
}

DeleteBotUseCase::DeleteBotUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> DeleteBotUseCase::execute(QString botId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask
        = use_case::guardedVoid(repository->deleteBot(botId, spaceId), QStringLiteral("Ошибка удаления бота: "));
    co_return co_await std::move(guardedTask);
}

RegenerateBotTokenUseCase::RegenerateBotTokenUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<BotTokenRegenerationResult>> RegenerateBotTokenUseCase::execute(QString botId, QString spaceId)
{
    const auto repository = _repository;
    auto guardedTask
        = use_case::guarded(repository->regenerateToken(botId, spaceId), QStringLiteral("Ошибка регенерации токена: "));
    co_return co_await std::move(guardedTask);
}

InviteBotToConversationUseCase::InviteBotToConversationUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> InviteBotToConversationUseCase::execute(QString botId, QString conversationId, QString spaceId)
{
    // The ids are tested in the order space, bot, conversation, and the first empty one decides
    // the message. They are not trimmed, so an id of spaces counts as given.
    if (spaceId.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("space_id не должен быть пустым"));
    if (botId.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("bot_id не должен быть пустым"));
    if (conversationId.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("conversation_id не должен быть пустым"));
    const auto repository = _repository;
    auto guardedTask = use_case::guardedVoid(repository->inviteBotToConversation(botId, conversationId, spaceId),
        QStringLiteral("Не удалось пригласить бота в канал: "));
    co_return co_await std::move(guardedTask);
}
