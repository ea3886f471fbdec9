/*
 * Declares the bot operations as small coroutine classes, together with the input rules that
 * create and update apply. Each class holds a shared reference to the repository and keeps no
 * other state, so one object can serve repeated calls. Arguments are taken by value, which lets
 * the coroutine frame own them across suspension. Results come back as a Result, or a VoidResult
 * where there is nothing to return, and refused input is reported the same way as a failed
 * request.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_bot_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The input rules of bot changes; each gives the message of the first rule
// that fails, or none. Lengths count UTF-16 code units.
namespace bot_validators {
// Applied to the trimmed name; the two limits below apply to the text as entered. A character
// outside the basic plane, such as many emoji, takes two units, so 40 of them fill a display name
// of 80.
inline constexpr int kMaxNameLength = 32;
inline constexpr int kMaxDisplayNameLength = 80;
inline constexpr int kMaxDescriptionLength = 500;

std::optional<QString> validateName(const QString &name);
// An absent or blank address is valid here, but not in validateWebhookUrl.
std::optional<QString> validateAvatarUrl(const std::optional<QString> &url);
std::optional<QString> validateWebhookUrl(const std::optional<QString> &url);
// Expects the address to be absent or settled for `mode`; it is looked at only in webhook mode.
std::optional<QString> validateDelivery(const QList<OutgoingWebhookEventType> &eventTypes, BotEventDeliveryMode mode,
    const std::optional<QString> &webhookUrl);
} // namespace bot_validators

// The six bot use cases. Each checks its input, calls the repository once and
// never throws.
class ListBotsUseCase
{
public:
    explicit ListBotsUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<BotAccount>>> execute(QString spaceId);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};

class CreateBotUseCase
{
public:
    explicit CreateBotUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    // `draft.mode` absent counts as `none`.
    [[nodiscard]] QCoro::Task<Result<BotCreationResult>> execute(QString spaceId, BotDraft draft);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};

class UpdateBotUseCase
{
public:
    explicit UpdateBotUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    // `draft.name` is required even when only the delivery changes. An absent mode leaves the
    // event and channel lists as they are in the draft.
    [[nodiscard]] QCoro::Task<Result<BotAccount>> execute(QString botId, QString spaceId, BotDraft draft);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};

class DeleteBotUseCase
{
public:
    explicit DeleteBotUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString botId, QString spaceId);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};

class RegenerateBotTokenUseCase
{
public:
    explicit RegenerateBotTokenUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    [[nodiscard]] QCoro::Task<Result<BotTokenRegenerationResult>> execute(QString botId, QString spaceId);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};

class InviteBotToConversationUseCase
{
public:
    explicit InviteBotToConversationUseCase(std::shared_ptr<IntegrationBotRepository> repository);
    // Refuses an empty id before any repository call.
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString botId, QString conversationId, QString spaceId);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};
