#include "presentation/providers/integration_bots_provider.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/session/session_scope.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "presentation/providers/integration_busy_scope.h"

#include <QPointer>

IntegrationBotsProvider::IntegrationBotsProvider(std::shared_ptr<LoadCommandsUseCase> loadCommands, QObject *parent)
    : QObject(parent)
    , _loadCommands(std::move(loadCommands))
    , _batcher(this, [this] { flushNotification(); })
{
}

IntegrationBotsProvider::IntegrationBotsProvider(
    std::shared_ptr<LoadCommandsUseCase> loadCommands, UseCases bots, ServerEventStream &events, QObject *parent)
    : IntegrationBotsProvider(std::move(loadCommands), parent)
{
    _botUseCases = std::move(bots);
    using namespace server;
    _subscriptions.push_back(events.on<IntegrationBotCreated>(
        [this](const IntegrationBotCreated &event) {
            if (!_currentSpaceId || event.bot.spaceId != *_currentSpaceId || _bots.contains(event.bot))
                return;
            QList<BotAccount> next = _bots;
            next.append(event.bot);
            _bots = std::move(next);
            ++_botsRevision;
            _batcher.mark();
        },
        this));
    _subscriptions.push_back(events.on<IntegrationBotUpdated>(
        [this](const IntegrationBotUpdated &event) {
            if (_bots.contains(event.bot))
                updateBotInList(event.bot);
        },
        this));
    _subscriptions.push_back(events.on<IntegrationBotDeleted>(
        [this](const IntegrationBotDeleted &event) {
            QList<BotAccount> next;
            for (const BotAccount &bot : std::as_const(_bots)) {
                if (bot.id != event.botId)
                    next.append(bot);
            }
            _bots = std::move(next);
            ++_botsRevision;
            _batcher.mark();
        },
        this));
}

IntegrationBotsProvider::~IntegrationBotsProvider() = default;

void IntegrationBotsProvider::enrolIn(SessionScope &scope)
{
    _sessionEnrolment = scope.enrol(
        SessionScope::Stage::syncState, QStringLiteral("IntegrationBotsProvider"), [this] { clearBots(); });
}

void IntegrationBotsProvider::clearBots()
{
    ++_epoch;
    _bots = {};
    ++_botsRevision;
    _error.reset();
    _loadError.reset();
    _currentSpaceId.reset();
    _isLoading = false;
    _batcher.mark();
}

void IntegrationBotsProvider::updateBotInList(const BotAccount &bot)
{
    QList<BotAccount> next = _bots;
    for (BotAccount &listed : next) {
        if (listed.id == bot.id)
            listed = bot;
    }
    _bots = std::move(next);
    ++_botsRevision;
    _batcher.mark();
}

bool IntegrationBotsProvider::canMutate() const
{
    return !_isMutating && _botUseCases.create;
}

QCoro::Task<> IntegrationBotsProvider::loadBots(QString spaceId)
{
    if (!_botUseCases.list)
        co_return;
    QPointer<IntegrationBotsProvider> self(this);
    const quint64 epoch = _epoch;
    _currentSpaceId = spaceId;
    _isLoading = true;
    _error.reset();
    _loadError.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.list;
    QCoro::Task<Result<QList<BotAccount>>> load = useCase->execute(spaceId);
    const Result<QList<BotAccount>> result = co_await std::move(load);
    if (!self || epoch != _epoch || _currentSpaceId != spaceId)
        co_return;
    if (result.isSuccess()) {
        _bots = *result.data();
        ++_botsRevision;
    } else {
        _error = result.error().message();
        _loadError = _error;
    }
    _isLoading = false;
    _batcher.mark();
}

QCoro::Task<std::optional<BotCreationResult>> IntegrationBotsProvider::createBot(QString spaceId, BotDraft draft)
{
    if (!canMutate())
        co_return std::nullopt;
    QPointer<IntegrationBotsProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.create;
    QCoro::Task<Result<BotCreationResult>> create = useCase->execute(spaceId, std::move(draft));
    const Result<BotCreationResult> result = co_await std::move(create);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        _error = result.error().message();
        co_return std::nullopt;
    }
    if (!_bots.contains(result.data()->bot)) {
        QList<BotAccount> next = _bots;
        next.append(result.data()->bot);
        _bots = std::move(next);
        ++_botsRevision;
    }
    co_return result.data();
}

QCoro::Task<std::optional<BotAccount>> IntegrationBotsProvider::updateBot(
    QString botId, QString spaceId, BotDraft draft)
{
    if (!canMutate())
        co_return std::nullopt;
    QPointer<IntegrationBotsProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.update;
    QCoro::Task<Result<BotAccount>> update = useCase->execute(botId, spaceId, std::move(draft));
    const Result<BotAccount> result = co_await std::move(update);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        _error = result.error().message();
        co_return std::nullopt;
    }
    updateBotInList(*result.data());
    co_return result.data();
}

QCoro::Task<bool> IntegrationBotsProvider::deleteBot(QString botId, QString spaceId)
{
    if (!canMutate())
        co_return false;
    QPointer<IntegrationBotsProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.remove;
    QCoro::Task<VoidResult> remove = useCase->execute(botId, spaceId);
    const VoidResult result = co_await std::move(remove);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        _error = result.error().message();
        co_return false;
    }
    QList<BotAccount> next;
    for (const BotAccount &bot : std::as_const(_bots)) {
        if (bot.id != botId)
            next.append(bot);
    }
    _bots = std::move(next);
    ++_botsRevision;
    co_return true;
}

QCoro::Task<std::optional<BotTokenRegenerationResult>> IntegrationBotsProvider::regenerateToken(
    QString botId, QString spaceId)
{
    if (!canMutate())
        co_return std::nullopt;
    QPointer<IntegrationBotsProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.regenerate;
    QCoro::Task<Result<BotTokenRegenerationResult>> regenerate = useCase->execute(botId, spaceId);
    const Result<BotTokenRegenerationResult> result = co_await std::move(regenerate);
    if (!self)
        co_return std::nullopt;
    if (result.isFailure()) {
        _error = result.error().message();
        co_return std::nullopt;
    }
    updateBotInList(result.data()->bot);
    co_return result.data();
}

QCoro::Task<bool> IntegrationBotsProvider::inviteBotToConversation(
    QString botId, QString conversationId, QString spaceId)
{
    if (!canMutate())
        co_return false;
    QPointer<IntegrationBotsProvider> self(this);
    IntegrationBusyScope busy(this, _isMutating, _batcher);
    _error.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.invite;
    QCoro::Task<VoidResult> invite = useCase->execute(botId, conversationId, spaceId);
    const VoidResult result = co_await std::move(invite);
    if (!self)
        co_return false;
    if (result.isFailure()) {
        _error = result.error().message();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> IntegrationBotsProvider::loadCommands(QString spaceId, QString conversationId)
{
    QPointer<IntegrationBotsProvider> self(this);
    _isLoadingCommands = true;
    _commandsError.reset();
    _batcher.mark();
    const std::shared_ptr<LoadCommandsUseCase> useCase = _loadCommands;
    QCoro::Task<Result<QList<SlashCommand>>> load = useCase->execute(spaceId, conversationId);
    const Result<QList<SlashCommand>> result = co_await std::move(load);
    if (!self)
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
    Snapshot now { _commandsRevision, _isLoadingCommands, _commandsError, _botsRevision, _isLoading, _error,
        _currentSpaceId, _isMutating };
    if (now == _notified)
        return;
    _notified = std::move(now);
    emit changed();
}
