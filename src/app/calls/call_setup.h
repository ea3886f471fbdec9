#pragma once

#include "domain/entities/rtc_room.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class CallConsumer;
class CallCore;
class CallMediaControls;
class CallSignaling;
struct CallSessionState;

// Turns a join reply into a working call: the engine's transports, the
// roster, the own producers, and the remote producers consumed. The SFU's
// transport parameters go from the reply to the media client here and the
// client's answers back to the server; nothing above sees them.
class CallSetup
{
public:
    static constexpr qint64 kMissedProducerPassMs = 1500;

    CallSetup(CallCore &core, CallConsumer &consumer, CallSignaling &signaling, CallMediaControls &controls);

    [[nodiscard]] QCoro::Task<bool> setupCall(QString roomId, RtcJoinReply reply);
    // The producers the roster lists, but not the user's own.
    void populateRemoteProducersFromRoster(const std::optional<QString> &skipUserId);

private:
    bool abortedBeforeActive(const QString &log);
    void becomeActive();

    CallCore &_core;
    CallSessionState &_state;
    CallConsumer &_consumer;
    CallSignaling &_signaling;
    CallMediaControls &_controls;
};
