#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/slash_command.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class LoadCommandsUseCase;

// The bots state of the application; for now the slash commands of the
// conversation last loaded, which the composer's command list shows. One
// instance for the life of the process.
class IntegrationBotsProvider : public QObject
{
    Q_OBJECT
public:
    explicit IntegrationBotsProvider(std::shared_ptr<LoadCommandsUseCase> loadCommands, QObject *parent = nullptr);
    ~IntegrationBotsProvider() override;

    // In the server's order; empty until a load succeeds.
    const QList<SlashCommand> &commands() const { return _commands; }
    bool isLoadingCommands() const { return _isLoadingCommands; }
    // The message of the last failed load; none after a success.
    const std::optional<QString> &commandsError() const { return _commandsError; }

    // Loads again on every call. A failure keeps the list it had. Only the
    // answer to the latest call is kept; earlier ones are dropped.
    [[nodiscard]] QCoro::Task<> loadCommands(QString spaceId, QString conversationId);

signals:
    void changed();

private:
    struct Snapshot
    {
        quint64 commandsRevision = 0;
        bool isLoadingCommands = false;
        std::optional<QString> commandsError;
        bool operator==(const Snapshot &other) const = default;
    };

    void flushNotification();

    std::shared_ptr<LoadCommandsUseCase> _loadCommands;
    QList<SlashCommand> _commands;
    quint64 _commandsRevision = 0;
    quint64 _loadGeneration = 0;
    bool _isLoadingCommands = false;
    std::optional<QString> _commandsError;

    ChangeBatcher _batcher;
    Snapshot _notified;
};
