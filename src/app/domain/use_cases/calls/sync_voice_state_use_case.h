#pragma once

#include "core/events/event_bus.h"
#include "domain/events/voice_events.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiLogger;
class RtcRepository;
struct WebSocketConnectedEvent;

// Asks for a snapshot of the current space's running rooms once events may
// have been missed: after a reconnect of 3 s or more (spread over a random
// delay) and at once after a gap in the event sequence. The answer goes on
// the bus as VoiceSyncedEvent. A rate limit is retried once per space.
class SyncVoiceStateUseCase : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kReconnectThresholdMs = 3000;
    static constexpr qint64 kMaxJitterMs = 5000;
    static constexpr qint64 kRateLimitRetryMs = 12'000;
    // Returns a whole number from 0 to bound - 1.
    using RandomSource = std::function<qint64(qint64 bound)>;

    // Listens from construction on. `random` none: seeded from the system.
    SyncVoiceStateUseCase(std::shared_ptr<RtcRepository> repository, EventBus &bus, const ApiLogger &logger,
        RandomSource random = {}, QObject *parent = nullptr);
    ~SyncVoiceStateUseCase() override;

    const std::optional<QString> &currentSpaceId() const { return _currentSpaceId; }

private:
    struct Reply
    {
        std::optional<VoiceSyncSnapshot> snapshot;
        std::exception_ptr failure;
    };

    void onConnected(const WebSocketConnectedEvent &event);
    QCoro::Task<> syncCurrentSpace(bool withDelay);
    QCoro::Task<Reply> request(QString spaceId);
    QCoro::Task<> syncSpace(QString spaceId);
    QCoro::Task<> retryAfterRateLimit(QString spaceId, qint64 delayMs);
    void note(const QString &line) const;

    std::shared_ptr<RtcRepository> _repository;
    EventBus &_bus;
    const ApiLogger &_logger;
    RandomSource _random;
    std::optional<QString> _currentSpaceId;
    QSet<QString> _retryPending;
    std::vector<EventSubscription> _subscriptions;
};
