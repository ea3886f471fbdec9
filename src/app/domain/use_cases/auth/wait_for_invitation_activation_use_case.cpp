/*
 * Listens for the server's notice that invitations were accepted and republishes it on the local
 * event bus. The handler completes a one-shot value, the coroutine waits for that value or the
 * time-out, and the subscription is cancelled on either path. Only an exception produces a failed
 * result.
 */
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"

#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "domain/async/one_shot.h"
#include "domain/events/space_events.h"
#include "domain/events/space_server_events.h"

// The server stream is held by reference and the bus by raw pointer, so both must outlive this
// object. The bus and the logger may be null.
WaitForInvitationActivationUseCase::WaitForInvitationActivationUseCase(
    ServerEventStream &server, EventBus *eventBus, std::shared_ptr<LoggerInterface> logger)
    : _server(server)
    , _eventBus(eventBus)
    , _logger(std::move(logger))
{
}

QCoro::Task<VoidResult> WaitForInvitationActivationUseCase::execute()
{
    // Holds its own share of the logger, so the handler that copies `info` can still log; without
    // a logger the line is dropped.
    auto debug = [logger = _logger](const QString &line) {
        if (logger)
            logger->logDebug(line);
    };
    auto info = [logger = _logger](const QString &line) {
        if (logger)
            logger->logInfo(line);
    };
    // Declared outside the try block so that the catch block can cancel it too.
    EventSubscription subscription;
    try {
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Starting to wait for invitation activation"));
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Subscribing to space.invitations_accepted"));
        OneShot<server::SpaceInvitationsAccepted> answer;
        // Subscribes before waiting, so a notice that arrives in between is not missed. The
        // handler works on its own copy of `answer`.
        subscription = _server.on<server::SpaceInvitationsAccepted>(
            [answer, info](const server::SpaceInvitationsAccepted &event) {
                info(QStringLiteral("WaitForInvitationActivationUseCase: Found space.invitations_accepted event!"));
                answer.complete(event);
            });
        debug(QStringLiteral("WaitForInvitationActivationUseCase: Waiting for space.invitations_accepted notification "
                             "(timeout: 10s)"));
        // An empty optional means that the time ran out.
        const std::optional<server::SpaceInvitationsAccepted> accepted = co_await answer.wait(waitTimeoutMs);
        // The wait is over, so a later notice must not reach the handler.
        subscription.cancel();
        if (!accepted) {
            debug(QStringLiteral("WaitForInvitationActivationUseCase: Timeout waiting for space.invitations_accepted "
                                 "notification"));
            debug(QStringLiteral("WaitForInvitationActivationUseCase: Proceeding anyway"));
        } else {
            // With a count of 2 and the spaces a and b, the line ends in "Accepted count: 2, Space
            // IDs: [a, b]".
            info(QStringLiteral("WaitForInvitationActivationUseCase: Received notification - Accepted count: %1, "
                                "Space IDs: [%2]")
                     .arg(accepted->acceptedCount)
                     .arg(accepted->spaceIds.join(QStringLiteral(", "))));
            // Published only for a real notice; after a time-out, listeners hear nothing although
            // the result is a success.
            if (_eventBus)
                _eventBus->publish<InvitationsActivatedEvent>(accepted->acceptedCount, accepted->spaceIds);
        }
        co_return VoidResult::success(Unit{});
    } catch (const std::exception &e) {
        subscription.cancel();
        co_return VoidResult::failure(
            UnknownApiException(QStringLiteral("Error waiting for invitation activation: ") + errorTextForm(e)));
    }
}
