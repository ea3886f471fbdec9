#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_bot_repository.h"

#include <memory>

// The slash commands of a conversation, in the server's order. Never throws.
class LoadCommandsUseCase
{
public:
    explicit LoadCommandsUseCase(std::shared_ptr<IntegrationBotRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<SlashCommand>>> execute(QString spaceId, QString conversationId);

private:
    std::shared_ptr<IntegrationBotRepository> _repository;
};
