#pragma once

#include "domain/events/voice_events.h"
#include "domain/events/voice_server_events.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

class CallConsumer;
class CallCore;
class CallMediaControls;
struct CallSessionState;

// What each voice event and moderation notice does to the call.
class CallEventHandler
{
public:
    static constexpr qint64 kEndedResetMs = 2000;

    // `clearState` puts the session back to no call.
    CallEventHandler(
        CallCore &core, CallConsumer &consumer, CallMediaControls &controls, std::function<QCoro::Task<>()> clearState);

    void onRoomCreated(const server::VoiceRoomCreated &event);
    void onParticipantJoined(const server::VoiceParticipantJoined &event);
    void onParticipantLeft(const server::VoiceParticipantLeft &event);
    void onRoomEnded(const server::VoiceRoomEnded &event);
    [[nodiscard]] QCoro::Task<> onNewProducer(server::VoiceNewProducer event);
    void onProducerClosed(const QString &producerId);
    // The display name of a producer's owner in the roster, "Участник" without one.
    QString ownerName(const QString &userId) const;
    void onProducerPaused(const QString &producerId, bool paused);
    // `appData` is the producer's metadata patch as the SFU sent it, handed
    // untouched to the producer record, which reads what it knows of it.
    void onProducerMetadataUpdated(const QString &producerId, const QJsonObject &appData);
    void onVoicePresenceUpdated(const server::VoicePresence &event);
    void onCallMissed(const server::VoiceCallMissed &event);
    void onModerationApplied(const ModerationAppliedEvent &event);
    void onKicked(const ParticipantKickedEvent &event);
    // A guest entered the current room: its record is read again.
    [[nodiscard]] QCoro::Task<> onGuestAdmitted(GuestAdmittedEvent event);

private:
    void removeProducer(const QString &producerId);

    CallCore &_core;
    CallSessionState &_state;
    CallConsumer &_consumer;
    CallMediaControls &_controls;
    std::function<QCoro::Task<>()> _clearState;
};
