/*
 * Holds the bots of one space and the slash commands of one conversation, and tells listeners when
 * either changes. Bots come from loadBots, from this client's own changes and from server events,
 * and all three write to the same list. Changes run through integration_change::run, which shares
 * one busy flag and one error among them. Every write bumps a revision or sets a flag and then
 * marks the batcher; flushNotification later decides whether listeners need to hear of it. Late
 * load replies are dropped by comparing the epoch, the space or the generation.
 */
#include "presentation/providers/integration_bots_provider.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/session/session_scope.h"
#include "domain/events/integration_server_events.h"
#include "domain/events/server_event_stream.h"
#include "domain/use_cases/integrations/bot_use_cases.h"
#include "domain/use_cases/integrations/load_commands_use_case.h"
#include "presentation/providers/integration_change.h"

#include <QPointer>

using integration_change::appendIfMissing;
using integration_change::withoutId;

// Leaves the bot use cases null, so the bot operations return at once and only the slash commands
// work.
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
            // The space is compared before appendIfMissing runs, because that call changes the
            // list: a bot of another space must not get in. A bot already listed ends here too,
            // without a notification.
            if (!_currentSpaceId || event.bot.spaceId != *_currentSpaceId || !appendIfMissing(_bots, event.bot))
                return;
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
            // Matched by bot id alone, without comparing the space.
            _bots = withoutId(_bots, event.botId);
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
    // A load still waiting for its reply compares this number and drops the answer, so cleared
    // bots cannot come back.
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
    _bots = integration_change::replacedById(_bots, bot);
    // The snapshot holds this counter and not the list, so without the bump the replacement would
    // go unnoticed.
    ++_botsRevision;
    _batcher.mark();
}

QCoro::Task<> IntegrationBotsProvider::loadBots(QString spaceId)
{
    if (!_botUseCases.list)
        co_return;
    QPointer<IntegrationBotsProvider> self(this);
    // Only read here, since clearBots raises it; a switch to another space is caught by comparing
    // _currentSpaceId.
    const quint64 epoch = _epoch;
    _currentSpaceId = spaceId;
    _isLoading = true;
    _error.reset();
    _loadError.reset();
    _batcher.mark();
    const auto useCase = _botUseCases.list;
    QCoro::Task<Result<QList<BotAccount>>> load = useCase->execute(spaceId);
    const Result<QList<BotAccount>> result = co_await std::move(load);
    // If space A is asked for and then B, the reply for A finds B as the current space and is
    // dropped, leaving _isLoading true for B. The self test comes first because the others read
    // members.
    if (!self || epoch != _epoch || _currentSpaceId != spaceId)
        co_return;
    if (result.isSuccess()) {
        _bots = *result.data();
        ++_botsRevision;
    } else {
        // _error is also handed to the bot changes below, so a failed load keeps its own copy in
        // _loadError, which they do not receive. The bots listed before stay.
        _error = result.error().message();
        _loadError = _error;
    }
    _isLoading = false;
    _batcher.mark();
}

QCoro::Task<std::optional<BotCreationResult>> IntegrationBotsProvider::createBot(QString spaceId, BotDraft draft)
{
    if (!_botUseCases.create)
        co_return std::nullopt;
    // The copy is captured by the lambda, so the use case does not depend on the provider's member
    // while the request runs.
    const auto useCase = _botUseCases.create;
    QCoro::Task<std::optional<BotCreationResult>> change = integration_change::run<BotCreationResult>(
        this, _isMutating, _batcher, _error, [useCase, spaceId, draft] { return useCase->execute(spaceId, draft); });
    const std::optional<BotCreationResult> created = co_await std::move(change);
    // The server's created event may have added the bot before this reply. appendIfMissing then
    // returns false, and the list gets neither a duplicate nor a new revision.
    if (created && appendIfMissing(_bots, created->bot)) {
        ++_botsRevision;
        _batcher.mark();
    }
    co_return created;
}

QCoro::Task<std::optional<BotAccount>> IntegrationBotsProvider::updateBot(
    QString botId, QString spaceId, BotDraft draft)
{
    if (!_botUseCases.update)
        co_return std::nullopt;
    const auto useCase = _botUseCases.update;
    QCoro::Task<std::optional<BotAccount>> change = integration_change::run<BotAccount>(this, _isMutating, _batcher,
        _error, [useCase, botId, spaceId, draft] { return useCase->execute(botId, spaceId, draft); });
    const std::optional<BotAccount> updated = co_await std::move(change);
    // Without a value the list stays as it was, and the caller gets the empty optional.
    if (updated)
        updateBotInList(*updated);
    co_return updated;
}

QCoro::Task<bool> IntegrationBotsProvider::deleteBot(QString botId, QString spaceId)
{
    if (!_botUseCases.remove)
        co_return false;
    const auto useCase = _botUseCases.remove;
    QCoro::Task<std::optional<Unit>> change = integration_change::run<Unit>(
        this, _isMutating, _batcher, _error, [useCase, botId, spaceId] { return useCase->execute(botId, spaceId); });
    const std::optional<Unit> deleted = co_await std::move(change);
    if (deleted) {
        // The deleted event may have removed the bot already; taking out the id again leaves the
        // same list.
        _bots = withoutId(_bots, botId);
        ++_botsRevision;
        _batcher.mark();
    }
    co_return deleted.has_value();
}

QCoro::Task<std::optional<BotTokenRegenerationResult>> IntegrationBotsProvider::regenerateToken(
    QString botId, QString spaceId)
{
    if (!_botUseCases.regenerate)
        co_return std::nullopt;
    const auto useCase = _botUseCases.regenerate;
    QCoro::Task<std::optional<BotTokenRegenerationResult>> change = integration_change::run<BotTokenRegenerationResult>(
        this, _isMutating, _batcher, _error, [useCase, botId, spaceId] { return useCase->execute(botId, spaceId); });
    const std::optional<BotTokenRegenerationResult> regenerated = co_await std::move(change);
    // Only the bot part is kept here; the full result goes to the caller.
    if (regenerated)
        updateBotInList(regenerated->bot);
    co_return regenerated;
}

QCoro::Task<bool> IntegrationBotsProvider::inviteBotToConversation(
    QString botId, QString conversationId, QString spaceId)
{
    if (!_botUseCases.invite)
        co_return false;
    const auto useCase = _botUseCases.invite;
    QCoro::Task<std::optional<Unit>> change = integration_change::run<Unit>(this, _isMutating, _batcher, _error,
        [useCase, botId, conversationId, spaceId] { return useCase->execute(botId, conversationId, spaceId); });
    const std::optional<Unit> invited = co_await std::move(change);
    // An invitation leaves the bot list alone, so there is no revision to bump.
    co_return invited.has_value();
}

QCoro::Task<> IntegrationBotsProvider::loadCommands(QString spaceId, QString conversationId)
{
    QPointer<IntegrationBotsProvider> self(this);
    // Raised by every call, even for the same conversation, so the latest call wins.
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
        // Bumped on success only: after a failure the former commands stay and the error tells the
        // difference.
        ++_commandsRevision;
        _commandsError.reset();
    } else {
        _commandsError = result.error().message();
        consolePrint(lcPresentation(), QStringLiteral("Failed to load slash commands: ") + *_commandsError);
    }
    _isLoadingCommands = false;
    _batcher.mark();
}

// Revision counters stand in for the bot and command lists, so code that changes a list must also
// bump its counter. A _botsRevision going from 4 to 5 emits changed, while _isLoading turned on
// and off again between two flushes does not.
void IntegrationBotsProvider::flushNotification()
{
    // One notification per turn, and none when the turn changed nothing.
    Snapshot now { _commandsRevision, _isLoadingCommands, _commandsError, _botsRevision, _isLoading, _error,
        _currentSpaceId, _isMutating };
    if (now == _notified)
        return;
    // Stored before the signal, so a flush caused by a listener is compared with the state just
    // announced.
    _notified = std::move(now);
    emit changed();
}

#include "moc_integration_bots_provider.cpp"
