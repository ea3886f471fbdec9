#pragma once

#include "domain/entities/rtc_room.h"
#include "domain/events/voice_server_events.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

class RtcProvider;

// A console line of the calls category; rtcDebug for the step-by-step and
// per-event lines, printed only while the category's debug output is on.
void rtcLog(const QString &line);
void rtcDebug(const QString &line);

// The user's call operations: start, join, join a voice channel, leave, end,
// decline and switch rooms. Works on the hub's fields.
class RtcCallActionsHelper
{
public:
    static inline const QString kRateLimitText
        = QStringLiteral("Превышен лимит создания голосовых каналов (10 в час). Попробуйте позже.");
    static inline const QString kEmptyRoomText = QStringLiteral("Server returned empty room_id");

    explicit RtcCallActionsHelper(RtcProvider &hub)
        : _hub(hub)
    {
    }

    QCoro::Task<bool> startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
        std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId);
    QCoro::Task<bool> joinCall(QString roomId);
    QCoro::Task<bool> joinVoiceChannel(QString conversationId);
    QCoro::Task<> leaveCall(bool endCall);
    QCoro::Task<> declineCall(QString roomId);
    QCoro::Task<bool> rejoinRoom(QString roomId, QString conversationId);
    QCoro::Task<> cleanupPreviousRoom();
    void reset() { _isLeaving = false; }

private:
    // Leaves on the server; whether the server said the room ended.
    QCoro::Task<bool> leaveOnServer(QString roomId);
    void roomLeft(const std::optional<QString> &conversationId, bool ended);
    QCoro::Task<bool> failStart(QString error, bool stopRingtone);

    RtcProvider &_hub;
    bool _isLeaving = false;
};

// Turns a join reply into a working call and consumes remote producers.
class RtcCallSetupHelper
{
public:
    static constexpr qint64 kMissedProducerPassMs = 1500;

    explicit RtcCallSetupHelper(RtcProvider &hub)
        : _hub(hub)
    {
    }

    QCoro::Task<bool> ensurePermissions(bool audioOnly);
    // The camera probe alone, before the first camera producer of a call.
    QCoro::Task<bool> ensureCameraPermission();
    QCoro::Task<bool> setupCall(QString roomId, RtcJoinReply reply);
    static QString mapMediaAccessError(const QString &text);
    // The notice of a call that joins without the microphone that failed with
    // `failure`; none when the microphone was refused, which stops the join.
    static std::optional<QString> listenOnlyNotice(const QString &failure);

    // After the link came back: the current call is put in line with the
    // server's view of its room. One recovery at a time.
    // `listReloads`: the reconnect brings a catch-up, and with it the channel
    // list a voice channel's rejoin waits for.
    QCoro::Task<> recoverActiveCalls(bool listReloads);
    bool isRecovering() const { return _isRecovering; }

private:
    // One access probe; a failure becomes the call's error text.
    QCoro::Task<bool> passesProbe(QCoro::Task<> probe, QString deniedText, QString failedPrefix);
    QCoro::Task<> recoverActiveCallsImpl(bool listReloads);
    QCoro::Task<> refreshParticipantsRoster(QString roomId);
    void mergeParticipantsAfterReconnect(const QList<RtcParticipant> &fresh, const QDateTime &fetchStartedAt);
    bool abortedBeforeActive(const QString &log);
    void becomeActive();
    void populateRemoteProducersFromRoster(const std::optional<QString> &skipUserId);

    RtcProvider &_hub;
    bool _isRecovering = false;
};

// What each voice event does to the hub's state.
class RtcEventHandler
{
public:
    static constexpr qint64 kEndedResetMs = 2000;

    explicit RtcEventHandler(RtcProvider &hub)
        : _hub(hub)
    {
    }

    void onRoomCreated(const server::VoiceRoomCreated &event);
    void onParticipantJoined(const server::VoiceParticipantJoined &event);
    void onParticipantLeft(const server::VoiceParticipantLeft &event);
    void onRoomEnded(const server::VoiceRoomEnded &event);
    QCoro::Task<> onNewProducer(server::VoiceNewProducer event);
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
    QCoro::Task<> onGuestAdmitted(GuestAdmittedEvent event);
    // The one way a remote producer is consumed; safe to repeat, never throws.
    QCoro::Task<> consumeProducer(RtcProducer producer);

private:
    void removeProducer(const QString &producerId);

    RtcProvider &_hub;
};

// Sends each decoded voice event to the event handler or onto the bus.
class RtcSignalingHandler
{
public:
    RtcSignalingHandler(RtcProvider &hub, RtcEventHandler &handler)
        : _hub(hub)
        , _handler(handler)
    {
    }

    QCoro::Task<> handleEvent(server::VoiceEvent event);

private:
    RtcProvider &_hub;
    RtcEventHandler &_handler;
};
