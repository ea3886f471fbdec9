#pragma once

#include "domain/entities/bot_account.h"
#include "domain/entities/slash_command.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a bot create or update sends.
struct BotDraft
{
    QString name;
    std::optional<QString> displayName;
    std::optional<QString> description;
    std::optional<QString> avatarUrl;
    // Absent on an update: the delivery stays as it is.
    std::optional<BotEventDeliveryMode> mode;
    std::optional<QList<OutgoingWebhookEventType>> eventTypes;
    std::optional<QStringList> channelIds;
    std::optional<QString> webhookUrl;
};

// The bot requests of a space. Failures are thrown as ApiException kinds.
class IntegrationBotRepository
{
public:
    virtual ~IntegrationBotRepository() = default;

    // "integration.commands.list": the commands offered in the conversation,
    // in the server's order.
    [[nodiscard]] virtual QCoro::Task<QList<SlashCommand>> listCommands(QString spaceId, QString conversationId) = 0;

    // "integration.bot.*": the space's bots, in the server's order.
    [[nodiscard]] virtual QCoro::Task<QList<BotAccount>> listBots(QString spaceId) = 0;
    // The mode is required here; the token comes back once.
    [[nodiscard]] virtual QCoro::Task<BotCreationResult> createBot(QString spaceId, BotDraft draft) = 0;
    // Display name, description and avatar are always sent (possibly empty).
    [[nodiscard]] virtual QCoro::Task<BotAccount> updateBot(QString botId, QString spaceId, BotDraft draft) = 0;
    [[nodiscard]] virtual QCoro::Task<> deleteBot(QString botId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<BotTokenRegenerationResult> regenerateToken(QString botId, QString spaceId) = 0;
    [[nodiscard]] virtual QCoro::Task<> inviteBotToConversation(QString botId, QString conversationId, QString spaceId)
        = 0;
};
