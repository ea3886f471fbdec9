#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"
#include "core/logging/logger_interface.h"
#include "domain/events/server_event_stream.h"

#include <QJsonObject>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

// Waits up to 10 s for the server to report that the pending e-mail
// invitations of a new account were accepted, and announces it with
// InvitationsActivatedEvent. A time-out is a success too.
class WaitForInvitationActivationUseCase
{
public:
    static constexpr qint64 waitTimeoutMs = 10000;

    WaitForInvitationActivationUseCase(
        ServerEventStream &server, EventBus *eventBus, std::shared_ptr<LoggerInterface> logger);
    virtual ~WaitForInvitationActivationUseCase() = default;

    virtual QCoro::Task<VoidResult> execute();

private:
    ServerEventStream &_server;
    EventBus *_eventBus;
    std::shared_ptr<LoggerInterface> _logger;
};
