/*
 * Fetches the slash commands for a space and conversation by passing both ids unchecked to the bot
 * repository, holding a local reference to it during the await and wrapping the call in
 * use_case::guarded.
 */
#include "domain/use_cases/integrations/load_commands_use_case.h"

#include "domain/use_cases/use_case_guard.h"

LoadCommandsUseCase::LoadCommandsUseCase(std::shared_ptr<IntegrationBotRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<SlashCommand>>> LoadCommandsUseCase::execute(QString spaceId, QString conversationId)
{
    const std::shared_ptr<IntegrationBotRepository> repository = _repository;
    QCoro::Task<Result<QList<SlashCommand>>> guarded = use_case::guarded(
        repository->listCommands(spaceId, conversationId), QStringLiteral("Ошибка загрузки команд: "));
    co_return co_await std::move(guarded);
}
