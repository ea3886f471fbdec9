/*
 * Listens on the event bus for signs that voice events may have been missed and then fetches a
 * snapshot of the current space's voice rooms. A reconnect or a sequence gap starts
 * syncCurrentSpace, which fixes the space, waits if asked to and hands over to syncSpace; a
 * snapshot is published on the bus, a failure is logged, and a rate limit leads to one delayed
 * retry. The coroutines share the current space and the set of spaces with a retry under way.
 * Since the object may be destroyed during any wait, each coroutine that uses it afterwards checks
 * a QPointer first.
 */
#include "domain/use_cases/calls/sync_voice_state_use_case.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/api_logger.h"
#include "core/time/clock.h"
#include "domain/events/space_events.h"
#include "domain/events/voice_events.h"
#include "domain/repositories/rtc_repository.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include <QPointer>

#include <exception>

namespace {

const QString kTag = QStringLiteral("[VOICE_SYNC] ");

} // namespace

// The bus and the logger are kept as references and must outlive this object. An empty `random` is
// replaced here because calling an empty std::function throws std::bad_function_call.
SyncVoiceStateUseCase::SyncVoiceStateUseCase(std::shared_ptr<RtcRepository> repository, EventBus &bus,
    const ApiLogger &logger, RandomSource random, QObject *parent)
    : QObject(parent)
    , _repository(std::move(repository))
    , _bus(bus)
    , _logger(logger)
    , _random(random ? std::move(random) : seededRandomSource())
{
    // A change of space is only remembered; it starts no sync by itself. Later triggers read the
    // remembered id.
    _subscriptions.push_back(_bus.on<CurrentSpaceChangedEvent>(
        [this](const CurrentSpaceChangedEvent &event) {
            _currentSpaceId = event.spaceId;
            note(QStringLiteral("current space → ") + event.spaceId.value_or(QStringLiteral("null")));
        },
        this));
    _subscriptions.push_back(
        _bus.on<WebSocketConnectedEvent>([this](const WebSocketConnectedEvent &event) { onConnected(event); }, this));
    _subscriptions.push_back(_bus.on<SeqGapDetectedEvent>(
        [this](const SeqGapDetectedEvent &) {
            note(QStringLiteral("trigger=seq_gap skipJitter=true space=")
                + _currentSpaceId.value_or(QStringLiteral("null")));
            // No random wait after a gap: false goes straight to the request.
            launchTask(this, syncCurrentSpace(false), "voice sync after a gap");
        },
        this));
}

SyncVoiceStateUseCase::~SyncVoiceStateUseCase() = default;

// Writes each line to both log outputs. The retry path calls _logger directly instead, so its
// lines do not go through writeRaw.
void SyncVoiceStateUseCase::note(const QString &line) const
{
    _logger.info(kTag + line);
    ApiLogger::writeRaw(kTag + line);
}

void SyncVoiceStateUseCase::onConnected(const WebSocketConnectedEvent &event)
{
    // The first connection is skipped: only a reconnect can follow a time offline.
    if (!event.isReconnected) {
        note(QStringLiteral("ws-connected isReconnected=false skip"));
        return;
    }
    // An unknown duration becomes -1 for the log only. The threshold test below asks for a known
    // duration first, so an unknown one still leads to a sync. With a known one, 2999 ms is
    // skipped and 3000 ms is not.
    const qint64 offlineMs = event.disconnectDuration ? qint64(event.disconnectDuration->count()) : -1;
    if (event.disconnectDuration && offlineMs < kReconnectThresholdMs) {
        note(QStringLiteral("skip: duration=%1ms < threshold=%2ms").arg(offlineMs).arg(kReconnectThresholdMs));
        return;
    }
    note(QStringLiteral("trigger=reconnect duration=%1ms space=%2")
             .arg(offlineMs)
             .arg(_currentSpaceId.value_or(QStringLiteral("null"))));
    launchTask(this, syncCurrentSpace(true), "voice sync after a reconnect");
}

QCoro::Task<> SyncVoiceStateUseCase::syncCurrentSpace(bool withDelay)
{
    // The space of this moment, even if another becomes current during the wait.
    const std::optional<QString> spaceId = _currentSpaceId;
    if (!spaceId) {
        note(QStringLiteral("skip: no current space"));
        co_return;
    }
    // Taken before the wait, as `this` may dangle afterwards; the QPointer turns null when the
    // object is destroyed.
    QPointer<SyncVoiceStateUseCase> self(this);
    if (withDelay) {
        // With a bound of 5000 the wait is 0 to 4999 ms, which spreads out clients that reconnect
        // at the same moment.
        const qint64 waitMs = _random(kMaxJitterMs);
        co_await delay(waitMs);
        if (!self)
            co_return;
    }
    co_await syncSpace(*spaceId);
}

// Turns the repository's outcome into a value: afterwards exactly one of snapshot and failure is
// set. Both callers rely on this when they rethrow the failure in the absence of a snapshot.
QCoro::Task<SyncVoiceStateUseCase::Reply> SyncVoiceStateUseCase::request(QString spaceId)
{
    // This local copy keeps the repository alive until the answer arrives, even if the use case is
    // destroyed meanwhile. For the same reason nothing below touches a member.
    std::shared_ptr<RtcRepository> repository = _repository;
    Reply reply;
    try {
        reply.snapshot = co_await repository->voiceSync(spaceId);
    } catch (...) {
        reply.failure = std::current_exception();
    }
    co_return reply;
}

QCoro::Task<> SyncVoiceStateUseCase::syncSpace(QString spaceId)
{
    note(QStringLiteral("request send: space=") + spaceId);
    QPointer<SyncVoiceStateUseCase> self(this);
    const Reply reply = co_await request(spaceId);
    // Without the object there is no bus or logger to report to, so the answer is dropped.
    if (!self)
        co_return;
    const std::optional<VoiceSyncSnapshot> &snapshot = reply.snapshot;
    const std::exception_ptr &failure = reply.failure;
    if (snapshot) {
        note(QStringLiteral("response ok: space=%1 active=%2 ids=%3 ts=%4")
                 .arg(spaceId)
                 .arg(snapshot->activeRooms.size())
                 .arg(snapshot->allActiveConversationIds.size())
                 .arg(snapshot->ts.toString(Qt::ISODateWithMs)));
        for (const VoiceSyncActiveRoom &room : snapshot->activeRooms) {
            note(QStringLiteral("  room conv=%1 participants=%2 isSelf=%3")
                     .arg(room.conversationId)
                     .arg(room.runtime.participantsCount())
                     .arg(room.isCurrentUserParticipant ? QStringLiteral("true") : QStringLiteral("false")));
        }
        // Published with the id that was asked for, which need not be the current space any more;
        // listeners can tell by the id.
        _bus.publish<VoiceSyncedEvent>(spaceId, *snapshot);
        co_return;
    }
    // Filled only by the rate limit handler. C++ does not allow co_await inside a catch block, so
    // the handler notes the delay and the wait starts after the try statement.
    std::optional<qint64> retryMs;
    try {
        // Rethrown only to sort the failure by type. The handlers are tried from top to bottom, so
        // the specific ones have to stay above ApiException.
        std::rethrow_exception(failure);
    } catch (const RateLimitException &e) {
        // The server's own delay wins; without one the wait is 12000 ms.
        retryMs = e.retryAfter() ? qint64(e.retryAfter()->count()) : kRateLimitRetryMs;
    } catch (const PermissionException &e) {
        note(QStringLiteral("space=%1 code=%2 retry=false")
                 .arg(spaceId, e.code().value_or(QStringLiteral("PERMISSION"))));
    } catch (const ApiException &e) {
        note(QStringLiteral("space=%1 code=%2 error=%3 retry=false")
                 .arg(spaceId, e.code().value_or(QStringLiteral("UNKNOWN")), e.message()));
    } catch (...) {
        note(QStringLiteral("space=%1 unexpected error: %2").arg(spaceId, errorTextForm(failure)));
    }
    if (retryMs)
        co_await retryAfterRateLimit(spaceId, *retryMs);
}

// Waits and asks once more. It calls request rather than syncSpace, so a second rate limit cannot
// start another round.
QCoro::Task<> SyncVoiceStateUseCase::retryAfterRateLimit(QString spaceId, qint64 delayMs)
{
    // A space is in the set from the start of the wait until the retry is answered. Another sync
    // of that space which is rate limited in between gives up here, while other spaces are
    // unaffected.
    if (_retryPending.contains(spaceId)) {
        _logger.info(kTag + QStringLiteral("space=%1 code=RATE_LIMITED retry=exhausted").arg(spaceId));
        co_return;
    }
    _retryPending.insert(spaceId);
    // Whole seconds by integer division: 12000 ms is logged as 12s, 1500 ms as 1s.
    _logger.info(
        kTag + QStringLiteral("space=%1 code=RATE_LIMITED retry=true delay=%2s").arg(spaceId).arg(delayMs / 1000));
    QPointer<SyncVoiceStateUseCase> self(this);
    co_await delay(delayMs);
    if (!self)
        co_return;
    const Reply reply = co_await request(spaceId);
    if (!self)
        co_return;
    // Removed before the outcome is looked at, so that success and failure both free the space for
    // a retry after a later rate limit.
    _retryPending.remove(spaceId);
    const std::optional<VoiceSyncSnapshot> &snapshot = reply.snapshot;
    const std::exception_ptr &failure = reply.failure;
    if (snapshot) {
        _logger.info(
            kTag + QStringLiteral("space=%1 retry=success active=%2").arg(spaceId).arg(snapshot->activeRooms.size()));
        _bus.publish<VoiceSyncedEvent>(spaceId, *snapshot);
        co_return;
    }
    try {
        // A renewed rate limit gets no handler of its own here: whatever the failure is, it is
        // logged as an error and the attempt ends.
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        _logger.error(kTag
            + QStringLiteral("space=%1 retry=failed code=%2 error=%3")
                  .arg(spaceId, e.code().value_or(QStringLiteral("UNKNOWN")), e.message()));
    } catch (...) {
        _logger.error(
            kTag + QStringLiteral("space=%1 retry=failed unexpected: %2").arg(spaceId, errorTextForm(failure)));
    }
}

#include "moc_sync_voice_state_use_case.cpp"
