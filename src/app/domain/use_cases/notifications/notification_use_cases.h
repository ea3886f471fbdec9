#pragma once

#include "core/errors/result.h"
#include "domain/entities/mute_state.h"
#include "domain/repositories/notification_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The settings of the account (no ids), a space or a conversation. Never throws.
class GetNotificationSettingsUseCase
{
public:
    explicit GetNotificationSettingsUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<Result<NotificationSettings>> execute(
        std::optional<QString> spaceId = std::nullopt, std::optional<QString> conversationId = std::nullopt);

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Changes a conversation's level or mention suppression. Never throws.
class UpdateNotificationSettingsUseCase
{
public:
    explicit UpdateNotificationSettingsUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<Result<NotificationSettings>> execute(NotificationRepository::LevelChange level,
        QString conversationId, std::optional<QString> spaceId, std::optional<bool> suppressMentionsWhenMuted);

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Every mute the user has, to start a session with. Never throws.
class ListMutesUseCase
{
public:
    explicit ListMutesUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<MuteState>>> execute();

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Registers this device's push endpoint. Never throws.
class RegisterPushEndpointUseCase
{
public:
    explicit RegisterPushEndpointUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<VoidResult> execute(QString token, QString transport);

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Do-not-disturb is the server's to change: these carry no operation.
class SetDndUseCase
{
public:
    explicit SetDndUseCase(std::shared_ptr<NotificationRepository>) { }
};

class ClearDndUseCase
{
public:
    explicit ClearDndUseCase(std::shared_ptr<NotificationRepository>) { }
};

// Mutes a space or a conversation. Never throws.
class MuteUseCase
{
public:
    explicit MuteUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<Result<MuteState>> execute(
        qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted);

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Clears the mute of a space or a conversation. Never throws.
class UnmuteUseCase
{
public:
    explicit UnmuteUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<VoidResult> execute(MuteScope scope, QString scopeId);

private:
    std::shared_ptr<NotificationRepository> _repository;
};

// Tells the server this device takes no more pushes. Never throws.
class DeactivatePushEndpointUseCase
{
public:
    explicit DeactivatePushEndpointUseCase(std::shared_ptr<NotificationRepository> repository);

    [[nodiscard]] QCoro::Task<VoidResult> execute();

private:
    std::shared_ptr<NotificationRepository> _repository;
};
