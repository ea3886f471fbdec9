#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"
#include "core/logging/logger_interface.h"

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
    using FrameListener = std::function<void(const QJsonObject &frame)>;
    // Subscribes to the server's unsolicited frames; returns the cancel function.
    using FrameSubscriber = std::function<std::function<void()>(FrameListener listener)>;

    static constexpr qint64 waitTimeoutMs = 10000;

    WaitForInvitationActivationUseCase(FrameSubscriber subscribe, EventBus *eventBus,
                                       std::shared_ptr<LoggerInterface> logger);
    virtual ~WaitForInvitationActivationUseCase() = default;

    virtual QCoro::Task<VoidResult> execute();

private:
    FrameSubscriber _subscribe;
    EventBus *_eventBus;
    std::shared_ptr<LoggerInterface> _logger;
};
