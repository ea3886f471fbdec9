#pragma once

#include "domain/entities/rtc_room.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

class CallActions;
class CallConsumer;
class CallCore;
class CallEventHandler;
class CallMediaControls;
class CallSetup;
struct CallSessionState;
struct VoiceChannelsLoadedEvent;

// A call that lost its media or its link comes back: a rejoin of the same
// room when the transports fail, and after a reconnect the call put in line
// with the server's view of its room.
class CallRecovery
{
public:
    CallRecovery(CallCore &core, CallSetup &setup, CallActions &actions, CallEventHandler &events,
        CallConsumer &consumer, CallMediaControls &controls);

    // The voice channels of a space: running rooms, and a voice channel the
    // user was in before a reconnect joined again.
    void onVoiceChannelsLoaded(const VoiceChannelsLoadedEvent &event);
    // A media transport failed: the same room is joined again, once more after 2 s.
    [[nodiscard]] QCoro::Task<> handleTransportFailure();
    // After the link came back: the current call is put in line with the
    // server's view of its room. One recovery at a time.
    // `listReloads`: the reconnect brings a catch-up, and with it the channel
    // list a voice channel's rejoin waits for.
    [[nodiscard]] QCoro::Task<> recoverActiveCalls(bool listReloads);
    bool isRecovering() const { return _isRecovering; }

private:
    QCoro::Task<> attemptRejoin(QString roomId);
    QCoro::Task<> autoRejoinVoiceChannel(QString conversationId);
    // No channel list came within 5 s of a reconnect: the old room's state decides.
    QCoro::Task<> rejoinByRoomState(QString conversationId, QString roomId);
    QCoro::Task<> recoverActiveCallsImpl(bool listReloads);
    QCoro::Task<> refreshParticipantsRoster(QString roomId);
    void mergeParticipantsAfterReconnect(const QList<RtcParticipant> &fresh, const QDateTime &fetchStartedAt);

    CallCore &_core;
    CallSessionState &_state;
    CallSetup &_setup;
    CallActions &_actions;
    CallEventHandler &_events;
    CallConsumer &_consumer;
    CallMediaControls &_controls;
    bool _isRecovering = false;
};
