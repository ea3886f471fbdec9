#pragma once

#include "core/errors/result.h"
#include "domain/entities/mute_state.h"
#include "domain/repositories/notification_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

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
