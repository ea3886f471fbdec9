#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/bot_account.h"
#include "domain/entities/slash_command.h"
#include "domain/repositories/integration_bot_repository.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class LoadCommandsUseCase;
class ServerEventStream;
class SessionScope;
class CreateBotUseCase;
class ListBotsUseCase;
class UpdateBotUseCase;
class DeleteBotUseCase;
class RegenerateBotTokenUseCase;
class InviteBotToConversationUseCase;

// The bots state of the application: the bots of the space loaded last, run
// one change at a time with the server's bot events folded in, and the slash
// commands of the conversation last loaded, which the composer's command list
// shows. Never keeps a token or signing secret. One instance for the life of
// the process.
class IntegrationBotsProvider : public QObject
{
    Q_OBJECT
public:
    struct UseCases
    {
        std::shared_ptr<CreateBotUseCase> create;
        std::shared_ptr<ListBotsUseCase> list;
        std::shared_ptr<UpdateBotUseCase> update;
        std::shared_ptr<DeleteBotUseCase> remove;
        std::shared_ptr<RegenerateBotTokenUseCase> regenerate;
        std::shared_ptr<InviteBotToConversationUseCase> invite;
    };

    // Only the slash commands: the bot operations refuse at once.
    explicit IntegrationBotsProvider(std::shared_ptr<LoadCommandsUseCase> loadCommands, QObject *parent = nullptr);
    IntegrationBotsProvider(std::shared_ptr<LoadCommandsUseCase> loadCommands, UseCases bots, ServerEventStream &events,
        QObject *parent = nullptr);
    ~IntegrationBotsProvider() override;

    // In the server's order; empty until a load succeeds.
    const QList<SlashCommand> &commands() const { return _commands; }
    bool isLoadingCommands() const { return _isLoadingCommands; }
    // The message of the last failed load; none after a success.
    const std::optional<QString> &commandsError() const { return _commandsError; }

    // Loads again on every call. A failure keeps the list it had. Only the
    // answer to the latest call is kept; earlier ones are dropped.
    [[nodiscard]] QCoro::Task<> loadCommands(QString spaceId, QString conversationId);

    // Sign-out forgets the bots, the error and the space.
    void enrolIn(SessionScope &scope);

    // In the server's order, events appended at the end.
    const QList<BotAccount> &bots() const { return _bots; }
    bool isLoading() const { return _isLoading; }
    // The last failed load or change; cleared when one starts.
    const std::optional<QString> &error() const { return _error; }
    // The message of the last load only: what the list's error view shows.
    const std::optional<QString> &loadError() const { return _loadError; }
    const std::optional<QString> &currentSpaceId() const { return _currentSpaceId; }
    bool isMutating() const { return _isMutating; }

    [[nodiscard]] QCoro::Task<> loadBots(QString spaceId);
    // Each change returns its failure value at once, sending nothing, while
    // another runs.
    [[nodiscard]] QCoro::Task<std::optional<BotCreationResult>> createBot(QString spaceId, BotDraft draft);
    [[nodiscard]] QCoro::Task<std::optional<BotAccount>> updateBot(QString botId, QString spaceId, BotDraft draft);
    [[nodiscard]] QCoro::Task<bool> deleteBot(QString botId, QString spaceId);
    [[nodiscard]] QCoro::Task<std::optional<BotTokenRegenerationResult>> regenerateToken(
        QString botId, QString spaceId);
    [[nodiscard]] QCoro::Task<bool> inviteBotToConversation(QString botId, QString conversationId, QString spaceId);

signals:
    void changed();

private:
    struct Snapshot
    {
        quint64 commandsRevision = 0;
        bool isLoadingCommands = false;
        std::optional<QString> commandsError;
        quint64 botsRevision = 0;
        bool isLoading = false;
        std::optional<QString> error;
        std::optional<QString> currentSpaceId;
        bool isMutating = false;
        bool operator==(const Snapshot &other) const = default;
    };

    void flushNotification();
    void updateBotInList(const BotAccount &bot);
    void clearBots();

    std::shared_ptr<LoadCommandsUseCase> _loadCommands;
    QList<SlashCommand> _commands;
    quint64 _commandsRevision = 0;
    quint64 _loadGeneration = 0;
    bool _isLoadingCommands = false;
    std::optional<QString> _commandsError;

    UseCases _botUseCases;
    QList<BotAccount> _bots;
    bool _isLoading = false;
    std::optional<QString> _error;
    std::optional<QString> _loadError;
    std::optional<QString> _currentSpaceId;
    bool _isMutating = false;
    quint64 _botsRevision = 0;
    quint64 _epoch = 0; // moves on at sign-out: loads started before it are dropped
    std::vector<EventSubscription> _subscriptions;
    EventSubscription _sessionEnrolment;

    ChangeBatcher _batcher;
    Snapshot _notified;
};
