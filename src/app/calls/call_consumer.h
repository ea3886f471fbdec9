#pragma once

#include "domain/entities/rtc_room.h"

#include <QCoro/QCoroTask>

#include <functional>

class CallCore;
class Timer;

// Receives remote producers: one consume per producer, the failures counted,
// and a pass every 10 s over producers still without a stream.
class CallConsumer
{
public:
    // `rebuildReceiveSide` is asked for when consumes keep failing in a room.
    CallConsumer(CallCore &core, std::function<void()> rebuildReceiveSide);
    ~CallConsumer();

    // The one way a remote producer is consumed; safe to repeat, never throws.
    [[nodiscard]] QCoro::Task<> consumeProducer(RtcProducer producer);
    // Whether a producer of the person still has no stream after its consume
    // failed again on a retry: their tile says so.
    bool hasUnreachableMedia(const QString &userId) const;
    void startMonitoring();
    void cancelMonitoring();

private:
    // A consume of the producer failed or succeeded; failures that go on
    // rebuild the receive side.
    void noteConsumeFailure(const QString &producerId);
    void noteConsumed(const QString &producerId);
    QCoro::Task<> monitoringTick();

    CallCore &_core;
    std::function<void()> _rebuildReceiveSide;
    Timer *_monitoringTimer = nullptr;
};
