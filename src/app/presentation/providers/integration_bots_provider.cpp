#include "presentation/providers/integration_bots_provider.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"

#include <QPointer>

IntegrationBotsProvider::IntegrationBotsProvider(std::shared_ptr<LoadCommandsUseCase> loadCommands, QObject *parent)
    : QObject(parent)
    , _loadCommands(std::move(loadCommands))
    , _batcher(this, [this] { flushNotification(); })
{
}

IntegrationBotsProvider::~IntegrationBotsProvider() = default;

QCoro::Task<> IntegrationBotsProvider::loadCommands(QString spaceId, QString conversationId)
{
    QPointer<IntegrationBotsProvider> self(this);
    const quint64 generation = ++_loadGeneration;
    _isLoadingCommands = true;
    _commandsError.reset();
    _batcher.mark();
    const std::shared_ptr<LoadCommandsUseCase> useCase = _loadCommands;
    QCoro::Task<Result<QList<SlashCommand>>> load = useCase->execute(spaceId, conversationId);
    const Result<QList<SlashCommand>> result = co_await std::move(load);
    // Only the answer for the conversation asked about last counts: the picker
    // must not show another conversation's commands.
    if (!self || generation != _loadGeneration)
        co_return;
    if (result.isSuccess()) {
        _commands = *result.data();
        ++_commandsRevision;
        _commandsError.reset();
    } else {
        _commandsError = result.error().message();
        consolePrint(lcPresentation(), QStringLiteral("Failed to load slash commands: ") + *_commandsError);
    }
    _isLoadingCommands = false;
    _batcher.mark();
}

void IntegrationBotsProvider::flushNotification()
{
    // One notification per turn, and none when the turn changed nothing.
    Snapshot now { _commandsRevision, _isLoadingCommands, _commandsError };
    if (now == _notified)
        return;
    _notified = std::move(now);
    emit changed();
}
