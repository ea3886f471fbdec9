#pragma once

#include "core/errors/result.h"
#include "core/events/event_bus.h"
#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "domain/entities/user.h"
#include "domain/events/voice_server_events.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;

using RtcStatus = RtcCallStatus;

// One audio output of the call: its Pulse sink name and its description.
struct RtcAudioOutput
{
    QString deviceId;
    QString label;

    bool operator==(const RtcAudioOutput &) const = default;
};

// What the user is taking part in: a private call, a voice channel, or nothing.
enum class MediaActivityType { none, privateCall, voiceChannel };

class AuthProvider;
class CallSoundService;
class RtcCallActionsHelper;
class RtcCallSetupHelper;
class RtcEventHandler;
class RtcMediaClient;
class RtcMediaControlsHelper;
class RtcMediaStream;
class RtcRepository;
class RtcSignalingHandler;
class ServerEventStream;
class Timer;
class WakeLockService;
class QWidget;
struct MediaDeviceInfo;
struct VoiceChannelsLoadedEvent;

// A participant who left, for the call screen's notice.
struct LeftParticipantInfo
{
    QString userId;
    QString displayName;
    QDateTime leftAt;
};

// The one holder of call state: the current call or voice channel, its roster
// and remote producers, the held incoming call and the running rooms of
// conversations. Every call operation goes through it; the work is done by
// its collaborators. Its views' reads are virtual so that a scripted call
// state can stand in.
class RtcProvider : public QObject
{
    Q_OBJECT
public:
    // The clock the call keeps its time on.
    Clock &clock() const { return _clock; }
    struct Dependencies
    {
        // None of the three is null.
        std::shared_ptr<RtcRepository> repository;
        std::shared_ptr<CallSoundService> sounds;
        std::shared_ptr<WakeLockService> wakeLock;
        ServerEventStream &serverEvents;
        EventBus &bus;
        // The signed-in user.
        AuthProvider &auth;
        RtcMediaClient &media;
    };

    RtcProvider(Clock &clock, Dependencies dependencies, QObject *parent = nullptr);
    ~RtcProvider() override;

    virtual RtcStatus status() const { return _state.status(); }
    virtual std::optional<QString> roomId() const { return _state.roomId(); }
    virtual std::optional<QString> conversationId() const { return _state.conversationId(); }
    // The output the call plays to, none for the system's default.
    virtual std::optional<QString> selectedAudioOutputId() const { return _state.selectedAudioOutputId(); }
    // Active, in a conversation that is a known voice channel.
    virtual bool isInVoiceChannel() const { return isInVoiceChannelRoom(); }
    virtual QList<RtcAudioOutput> audioOutputDevices() const;

    // The active room of a conversation, unless it is the user's own call in progress.
    virtual std::optional<QString> activeRoomForConversation(const QString &conversationId) const;
    bool hasActiveCallInConversation(const QString &conversationId) const;
    // The voice channel the user is in or joining.
    std::optional<QString> currentVoiceChannelConversationId() const;
    [[nodiscard]] QCoro::Task<> joinVoiceChannel(QString conversationId);
    virtual MediaActivityType currentMediaActivityType() const;
    // An outgoing call in a direct chat, or, without one, to `targetUserId`
    // in `spaceId` (the server then creates the chat).
    virtual void startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
        std::optional<QString> targetUserId = std::nullopt, std::optional<QString> spaceId = std::nullopt);

    // The engine's reads.
    const RtcCallState &state() const { return _state; }
    const QList<RtcParticipant> &participants() const { return _participants; }
    const QHash<QString, RtcProducer> &remoteProducers() const { return _remoteProducers; }
    const QHash<QString, std::shared_ptr<RtcMediaStream>> &remoteStreams() const { return _remoteStreams; }
    const QHash<QString, LeftParticipantInfo> &leftParticipants() const { return _leftParticipants; }
    const std::optional<RtcRoom> &room() const { return _room; }
    const std::optional<PendingMediaInteraction> &pendingInteraction() const { return _pendingInteraction; }
    const QHash<QString, ActiveRoomInfo> &activeRooms() const { return _activeRooms; }
    const QSet<QString> &voiceChannelIds() const { return _voiceChannelIds; }
    bool isInitializing() const { return _isInitializing; }
    bool isInVoiceChannelRoom() const;
    bool isConnectingToVoiceChannel() const;
    bool isKnownConversation(const QString &conversationId) const;
    std::optional<QString> currentUserId() const;
    std::optional<QString> currentUsername() const;
    std::optional<User> currentUser() const;
    // How to name a person the server names by username (a caller, who ended
    // the call, a moderator): first and last name, else the username, from
    // the roster, the room record, people met in calls and the companions of
    // direct chats; the username itself when none of them knows the person.
    QString displayNameOf(const QString &username) const;

    // The call's media for the tiles. Speaking levels ("local" for the own
    // microphone) follow the media client while the call is active.
    const QHash<QString, double> &speakingLevels() const { return _speakingLevels; }
    virtual std::shared_ptr<RtcMediaStream> localStream() const;
    virtual std::shared_ptr<RtcMediaStream> screenShareStream() const;
    virtual QHash<QString, MediaQualityLevel> remoteQualityLevels() const;
    // Whether a producer of the person still has no stream after its consume
    // failed again on a retry: their tile says so.
    bool hasUnreachableMedia(const QString &userId) const;

    // Operations; each reports success where it has a result.
    [[nodiscard]] QCoro::Task<bool> placeCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
        std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId);
    [[nodiscard]] QCoro::Task<bool> joinCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> joinVoiceChannelRoom(QString conversationId);
    [[nodiscard]] QCoro::Task<> leaveCall();
    [[nodiscard]] QCoro::Task<> endCall();
    [[nodiscard]] QCoro::Task<> declineCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> rejoinRoom(QString roomId, QString conversationId);
    [[nodiscard]] QCoro::Task<Result<ModerationResult>> applyModeration(QString targetUserId, ModerationAction action);
    [[nodiscard]] QCoro::Task<> acceptPendingInteraction();
    [[nodiscard]] QCoro::Task<> declinePendingInteraction();
    [[nodiscard]] QCoro::Task<> clearState();
    void cancelMonitoringTimer();
    // Switches the wake lock to the status, then tells the listeners.
    void notifyStateChanged();

    // The media client's send quality, our connection quality on the screens.
    virtual std::optional<MediaQualityLevel> localNetworkQuality() const;
    // Since the room's start when its record is known, else since the call became active.
    virtual qint64 callDurationMs() const;
    // Media controls of the call; none of them fails towards the screens
    // except where the device views want the media client's error.
    [[nodiscard]] virtual QCoro::Task<> toggleMic();
    [[nodiscard]] virtual QCoro::Task<> toggleCamera();
    [[nodiscard]] QCoro::Task<> switchCamera();
    [[nodiscard]] QCoro::Task<> toggleSpeaker();
    [[nodiscard]] QCoro::Task<> startScreenShare(QWidget *view);
    [[nodiscard]] QCoro::Task<> stopScreenShare();
    [[nodiscard]] QCoro::Task<> setAudioInputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> setAudioOutputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> setVideoInputDevice(QString deviceId);
    // The own microphone level, sent as audioLevel() every 50 ms while on.
    void startAudioLevelMonitoring();
    void stopAudioLevelMonitoring();
    [[nodiscard]] QCoro::Task<> updateAllDevices();
    [[nodiscard]] QCoro::Task<int> waitForRotationDetection();
    QList<MediaDeviceInfo> audioInputDeviceList() const;
    QList<MediaDeviceInfo> audioOutputDeviceList() const;
    QList<MediaDeviceInfo> videoInputDeviceList() const;
    // The screen source picker: the chosen source's id, none when closed.
    using ScreenSourcePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *view)>;
    void setScreenSourcePicker(ScreenSourcePicker picker) { _screenSourcePicker = std::move(picker); }
    bool isRejoining() const { return _isRejoining; }
    const std::optional<QString> &pendingVoiceRejoin() const { return _pendingVoiceRejoin; }

signals:
    void changed();
    // The own microphone level, 0 to 1.
    void audioLevel(double level);

private:
    friend class RtcCallActionsHelper;
    friend class RtcCallSetupHelper;
    friend class RtcEventHandler;
    friend class RtcMediaControlsHelper;
    friend class RtcSignalingHandler;

    void setState(RtcCallState state) { _state = std::move(state); }
    void onVoiceEvent(const server::VoiceEvent &event);
    QCoro::Task<> dispatch(server::VoiceEvent event);
    QCoro::Task<> processPendingEvents();
    void onIncomingPush(const QString &roomId, const QString &callerName, const QString &conversationId);
    void startMonitoring();
    QCoro::Task<> monitoringTick();
    QCoro::Task<> resetMedia();
    // A consume of the producer failed or succeeded; failures that go on
    // rebuild the receive side.
    void noteConsumeFailure(const QString &producerId);
    void noteConsumed(const QString &producerId);
    void subscribe();
    void subscribeMedia();
    void onVoiceChannelsLoaded(const VoiceChannelsLoadedEvent &event);
    void onScreenShareEnded(ScreenShareEndReason reason);
    // Listens to the speaking levels only while the call is active.
    void followSpeakingDetection();
    // Keeps the names of people who leave the roster, for notices that come after.
    void rememberNames(const QList<RtcParticipant> &people);
    // A media transport failed: the same room is joined again, once more after 2 s.
    QCoro::Task<> handleTransportFailure();
    QCoro::Task<> attemptRejoin(QString roomId);
    QCoro::Task<> autoRejoinVoiceChannel(QString conversationId);
    // No channel list came within 5 s of a reconnect: the old room's state decides.
    QCoro::Task<> rejoinByRoomState(QString conversationId, QString roomId);

    Dependencies _deps;
    RtcCallState _state;
    std::optional<RtcRoom> _room;
    QList<RtcParticipant> _participants;
    QHash<QString, RtcProducer> _remoteProducers;
    QHash<QString, std::shared_ptr<RtcMediaStream>> _remoteStreams;
    std::optional<QString> _recvTransportId;
    // Failed consumes in a row, by producer id; the receive side of a room is
    // rebuilt once when they go on.
    QHash<QString, int> _consumeFailures;
    std::optional<QString> _receiveRebuiltRoom;
    QHash<QString, LeftParticipantInfo> _leftParticipants;
    QHash<QString, QDateTime> _participantJoinTimes;
    QList<server::VoiceEvent> _pendingEvents;
    bool _isInitializing = false;
    bool _isRejoining = false;
    std::optional<QDateTime> _callStartTime;
    QHash<QString, ActiveRoomInfo> _activeRooms;
    std::optional<PendingMediaInteraction> _pendingInteraction;
    QSet<QString> _voiceChannelIds;
    bool _voiceChannelsInitialized = false;
    QList<server::VoiceRoomCreated> _bufferedRoomCreated;
    QSet<QString> _knownConversationIds;
    bool _conversationsLoaded = false;
    bool _directChatsLoaded = false;
    // Username → display name of people no longer in the roster.
    QHash<QString, QString> _knownNames;
    Timer *_monitoringTimer = nullptr;
    std::optional<QString> _pendingVoiceRejoin;
    // Which reconnect the pending rejoin belongs to, for its 5 s fallback.
    quint64 _voiceRejoinGeneration = 0;
    ScreenSourcePicker _screenSourcePicker;
    QHash<QString, double> _speakingLevels;
    QMetaObject::Connection _speakingConnection;

    std::unique_ptr<RtcCallActionsHelper> _actions;
    std::unique_ptr<RtcCallSetupHelper> _setup;
    std::unique_ptr<RtcEventHandler> _events;
    std::unique_ptr<RtcSignalingHandler> _signaling;
    std::unique_ptr<RtcMediaControlsHelper> _controls;
    std::vector<EventSubscription> _subscriptions;
    Clock &_clock;
};
