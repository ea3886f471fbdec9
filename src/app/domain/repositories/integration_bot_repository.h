#pragma once

#include "domain/entities/slash_command.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// The bot requests of a space. Failures are thrown as ApiException kinds.
class IntegrationBotRepository
{
public:
    virtual ~IntegrationBotRepository() = default;

    // "integration.commands.list": the commands offered in the conversation,
    // in the server's order.
    [[nodiscard]] virtual QCoro::Task<QList<SlashCommand>> listCommands(QString spaceId, QString conversationId) = 0;
};
