/*
 * Decides when a voice event is handled and by whom. onVoiceEvent either appends the event to the
 * shared pendingEvents, while isInitializing is set, or starts handleEvent at once. After the call
 * has become active, processPendingEvents works off the held events one after another. handleEvent
 * passes events about rooms, participants and producers to the event handler, and turns those
 * about invites, guests and moderation into bus events.
 */
#include "calls/call_signaling.h"

#include "calls/call_core.h"
#include "calls/call_event_handler.h"
#include "core/async/task_launcher.h"
#include "core/events/event_bus.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QPointer>

// The task starts running at once, so an event whose handling needs no wait is finished when this
// returns. Nobody awaits the task; launchTask logs its failure.
void CallSignaling::onVoiceEvent(const server::VoiceEvent &event)
{
    CallSessionState &state = _core.state();
    if (state.isInitializing) {
        consoleDebug(lcCalls(), QStringLiteral("RTC: buffering an event while the call initializes"));
        state.pendingEvents.append(event);
        return;
    }
    launchTask(&_core, handleEvent(event), "voice event");
}

QCoro::Task<> CallSignaling::processPendingEvents()
{
    // The list is emptied before the first wait, so an event appended meanwhile cannot disturb the
    // loop. If one event throws, the ones after it are lost with this local list.
    const QList<server::VoiceEvent> pending = std::exchange(_core.state().pendingEvents, {});
    consoleDebug(lcCalls(), QStringLiteral("RTC: processing %1 buffered events").arg(pending.size()));
    QPointer<CallCore> self(&_core);
    for (const server::VoiceEvent &event : pending) {
        co_await handleEvent(event);
        // The handler may have outlasted the core; the remaining events are then dropped.
        if (!self)
            co_return;
    }
}

// Takes the event by value, because the coroutine may still need it after the caller's copy is
// gone.
QCoro::Task<> CallSignaling::handleEvent(server::VoiceEvent event)
{
    using namespace server;
    // Handled apart from the rest because its handler is awaited, which the plain lambda given to
    // std::visit cannot do.
    if (auto *producer = std::get_if<VoiceNewProducer>(&event)) {
        co_await _handler.onNewProducer(std::move(*producer));
        co_return;
    }
    EventBus &bus = _core.deps().bus;
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            // The chain has no final else: an event type without a branch compiles and is silently
            // ignored, so a new type needs its own branch here.
            if constexpr (std::is_same_v<E, VoiceRoomCreated>)
                _handler.onRoomCreated(e);
            else if constexpr (std::is_same_v<E, VoiceParticipantJoined>)
                _handler.onParticipantJoined(e);
            else if constexpr (std::is_same_v<E, VoiceParticipantLeft>)
                _handler.onParticipantLeft(e);
            else if constexpr (std::is_same_v<E, VoiceRoomEnded>)
                _handler.onRoomEnded(e);
            else if constexpr (std::is_same_v<E, VoiceProducerClosed>)
                _handler.onProducerClosed(e.producerId);
            else if constexpr (std::is_same_v<E, VoiceProducerPaused>)
                _handler.onProducerPaused(e.producerId, e.paused);
            else if constexpr (std::is_same_v<E, VoiceProducerMetadataUpdated>)
                _handler.onProducerMetadataUpdated(e.producerId, e.appData);
            else if constexpr (std::is_same_v<E, VoicePresence>)
                _handler.onVoicePresenceUpdated(e);
            else if constexpr (std::is_same_v<E, VoiceCallMissed>)
                _handler.onCallMissed(e);
            else if constexpr (std::is_same_v<E, VoiceInviteClaimed>) {
                bus.emitEvent(InviteClaimedEvent { e.inviteToken, e.usesCount, e.status });
            } else if constexpr (std::is_same_v<E, VoiceGuestWaiting>) {
                bus.emitEvent(GuestWaitingEvent { e.roomId, e.guestId, e.displayName, e.inviteLabel });
            } else if constexpr (std::is_same_v<E, VoiceGuestAdmitted>) {
                bus.emitEvent(GuestAdmittedEvent { e.roomId });
            } else if constexpr (std::is_same_v<E, VoiceGuestLobbyUpdated>) {
                bus.emitEvent(GuestLobbyUpdatedEvent { e.roomId });
            } else if constexpr (std::is_same_v<E, VoiceModerationApplied>) {
                bus.emitEvent(ModerationAppliedEvent {
                    e.roomId, e.targetUserId, e.moderatorUsername, e.action, e.closedProducerIds });
            } else if constexpr (std::is_same_v<E, VoiceKicked>) {
                bus.emitEvent(ParticipantKickedEvent { e.roomId, e.reason, e.moderatorUsername });
            }
        },
        event);
}
