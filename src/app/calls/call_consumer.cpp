/*
 * Turns remote producers into media streams: the server is asked for a consume, the media client
 * builds the stream from the reply, and the server is then told to resume it. A producer's entry
 * in remoteStreams marks it as done, which both the direct path and the timed pass check before
 * they start. Failures are counted per producer in the session state; from the second one on, the
 * person's tile can show it, and the receive side may be rebuilt through the callback.
 */
#include "calls/call_consumer.h"

#include "calls/call_core.h"
#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "media/rtc_media_client.h"

#include <QPointer>

namespace {

constexpr qint64 kMonitoringMs = 10'000;
// A consume that fails again on its retry is no passing refusal.
constexpr int kConsumeFailuresShown = 2;

} // namespace

CallConsumer::CallConsumer(CallCore &core, std::function<void()> rebuildReceiveSide)
    : _core(core)
    , _rebuildReceiveSide(std::move(rebuildReceiveSide))
{
}

CallConsumer::~CallConsumer()
{
    // The timer is a child of the core and its handler uses this object, so it must not fire once
    // this object is gone.
    cancelMonitoring();
}

// Errors and exceptions end in a log line and a counted failure instead of reaching the caller, so
// a pass over several producers goes on after one fails.
QCoro::Task<> CallConsumer::consumeProducer(RtcProducer producer)
{
    CallSessionState &state = _core.state();
    QPointer<CallCore> self(&_core);
    if (!state.call.roomId()) {
        consolePrint(lcCalls(), QStringLiteral("Cannot consume: roomId is null"));
        co_return;
    }
    if (state.remoteStreams.contains(producer.producerId())) {
        consoleDebug(lcCalls(), producer.producerId() + QStringLiteral(" already consumed, skipping"));
        co_return;
    }
    RtcMediaClient *media = &_core.deps().media;
    // A shared copy, so the requests outlive the core if it is destroyed during a wait.
    const std::shared_ptr<CallUseCases> useCases = _core.useCases();
    try {
        const Result<RtcConsumeReply> reply = co_await useCases->consume.execute(*state.call.roomId(),
            state.recvTransportId.value_or(QString()), producer.producerId(), media->rtpCapabilities());
        if (!self)
            co_return;
        if (reply.isFailure()) {
            consolePrint(lcCalls(), QStringLiteral("Consume use case failed: ") + reply.error().toString());
            noteConsumeFailure(producer.producerId());
            co_return;
        }
        const QString rtpText = reply.data()->rtpParameters;
        const QString consumerId = reply.data()->consumerId;
        // Tested a second time because another consume of the same producer, for example from a
        // monitoring pass, may have finished while the server answered. Without it the later
        // stream would replace the first.
        if (state.remoteStreams.contains(producer.producerId()))
            co_return;
        const std::shared_ptr<RtcMediaStream> stream
            = co_await media->consume(consumerId, producer.kind(), producer.userId(), producer.producerId(), rtpText);
        if (!self)
            co_return;
        // Stored before the resume request, so a resume that fails is only logged: the producer
        // counts as consumed and the timed pass does not try it again.
        state.remoteStreams.insert(producer.producerId(), stream);
        noteConsumed(producer.producerId());
        _core.notifyChanged(CallChange::producers);
        const VoidResult resumed = co_await useCases->resumeConsumer.execute(consumerId);
        if (resumed.isFailure())
            consolePrint(
                lcCalls(), QStringLiteral("Failed to resume consumer on server: ") + resumed.error().toString());
    } catch (const std::exception &e) {
        consolePrint(lcCalls(), QStringLiteral("Exception during consume: ") + errorTextForm(e));
        if (self)
            noteConsumeFailure(producer.producerId());
    }
}

bool CallConsumer::hasUnreachableMedia(const QString &userId) const
{
    const CallSessionState &state = _core.state();
    for (auto it = state.consumeFailures.constBegin(); it != state.consumeFailures.constEnd(); ++it) {
        // One failure is not shown yet, and a producer that has a stream by now is reachable
        // whatever its count.
        if (it.value() < kConsumeFailuresShown || state.remoteStreams.contains(it.key()))
            continue;
        // Counts can outlast their producer, so an id no longer in remoteProducers is ignored.
        const auto producer = state.remoteProducers.constFind(it.key());
        if (producer != state.remoteProducers.constEnd() && producer->userId() == userId)
            return true;
    }
    return false;
}

void CallConsumer::noteConsumeFailure(const QString &producerId)
{
    CallSessionState &state = _core.state();
    // A new entry starts at zero, so the first failure gives 1 and stays quiet, the second gives 2
    // and sends the notice, and a third sends none.
    const int failures = ++state.consumeFailures[producerId];
    if (failures == kConsumeFailuresShown)
        _core.notifyChanged(CallChange::producers);
    // A receive transport the server no longer consumes on refuses every
    // consume: a rejoin makes both transports anew. Once per room, so a
    // producer that stays refused is shown on its tile instead of looping.
    const std::optional<QString> roomId = state.call.roomId();
    // A rebuild is also held back during a set-up or rejoin and outside an active call. The count
    // is kept, so the next failure after that can still start it.
    if (failures < kConsumeFailuresShown || !roomId || state.receiveRebuiltRoom == roomId || state.isInitializing
        || state.isRejoining || state.call.status() != RtcCallStatus::active)
        return;
    // Set before the callback, so failures that arrive during the rebuild do not ask for another.
    state.receiveRebuiltRoom = roomId;
    consolePrint(lcCalls(), QStringLiteral("Consumes keep failing, rebuilding the receive side of room ") + *roomId);
    _rebuildReceiveSide();
}

void CallConsumer::noteConsumed(const QString &producerId)
{
    CallSessionState &state = _core.state();
    // remove tells whether there was a count, so a consume that worked the first time sends no
    // extra notice.
    if (state.consumeFailures.remove(producerId))
        _core.notifyChanged(CallChange::producers);
    // A success shows that the receive side works, so later failures in the same room may rebuild
    // it once more.
    state.receiveRebuiltRoom.reset();
}

void CallConsumer::cancelMonitoring()
{
    if (_monitoringTimer)
        _monitoringTimer->stop();
}

// The timer is made and connected on first use and then kept, so repeated starts do not add a
// second handler.
void CallConsumer::startMonitoring()
{
    if (!_monitoringTimer) {
        _monitoringTimer = new Timer(_core.clock(), &_core);
        _monitoringTimer->setInterval(kMonitoringMs);
        QObject::connect(_monitoringTimer, &Timer::timeout, &_core,
            [this] { launchTask(&_core, monitoringTick(), "monitoring tick"); });
    }
    // Stopping first makes the full 10 s run anew from this call.
    _monitoringTimer->stop();
    _monitoringTimer->start();
}

QCoro::Task<> CallConsumer::monitoringTick()
{
    CallSessionState &state = _core.state();
    if (state.call.status() != RtcCallStatus::active)
        co_return;
    consoleDebug(lcCalls(), QStringLiteral("RTC: monitoring pass"));
    QPointer<CallCore> self(&_core);
    // A copy, since the state's hash may change while the loop below waits on consumes.
    const QList<RtcProducer> producers = state.remoteProducers.values();
    for (const RtcProducer &p : producers) {
        if (p.kind() == QLatin1String("audio"))
            consoleDebug(
                lcCalls(), QStringLiteral("RTC: remote audio from %1 (producer %2)").arg(p.userId(), p.producerId()));
    }
    for (const RtcProducer &p : producers) {
        if (!self)
            co_return;
        if (state.remoteStreams.contains(p.producerId()))
            continue;
        consolePrint(
            lcCalls(), QStringLiteral("RTC: consuming missed producer %1 (%2)").arg(p.producerId(), p.userId()));
        // One producer at a time. One that failed before gets its retry here, which can bring its
        // count to 2 and make it visible.
        co_await consumeProducer(p);
    }
}
