#pragma once

#include "calls/call_session.h"
#include "calls/call_session_state.h"
#include "core/errors/result.h"
#include "domain/entities/rtc_call_state.h"
#include "domain/entities/rtc_room.h"
#include "domain/entities/user.h"
#include "presentation/providers/call_overview.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AuthProvider;
class CallSoundService;
class Clock;
class EventBus;
class RtcMediaClient;
class RtcMediaStream;
class RtcRepository;
class ServerEventStream;
class WakeLockService;
class QWidget;
struct MediaDeviceInfo;

// The call pages' holder over the call session: the session's commands, its
// state read-only, and the session's change notices for the widgets. Its
// views' reads are virtual so that a scripted call state can stand in.
class RtcProvider : public CallOverview
{
    Q_OBJECT
public:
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

    // The clock the call keeps its time on.
    Clock &clock() const { return _session->clock(); }
    // The call itself, for what the pages do not read through this holder.
    CallSession &session() const { return *_session; }

    RtcStatus status() const override { return state().status(); }
    std::optional<QString> roomId() const override { return state().roomId(); }
    std::optional<QString> conversationId() const override { return state().conversationId(); }
    // The output the call plays to, none for the system's default.
    virtual std::optional<QString> selectedAudioOutputId() const { return state().selectedAudioOutputId(); }
    bool isInVoiceChannel() const override { return isInVoiceChannelRoom(); }
    virtual QList<RtcAudioOutput> audioOutputDevices() const;

    std::optional<QString> activeRoomForConversation(const QString &conversationId) const override;
    bool hasActiveCallInConversation(const QString &conversationId) const override;
    std::optional<QString> currentVoiceChannelConversationId() const override;
    [[nodiscard]] QCoro::Task<> joinVoiceChannel(QString conversationId) override;
    MediaActivityType currentMediaActivityType() const override;
    void startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
        std::optional<QString> targetUserId = std::nullopt, std::optional<QString> spaceId = std::nullopt) override;

    // The session's state, read-only.
    const RtcCallState &state() const { return snapshot().call; }
    const QList<RtcParticipant> &participants() const { return snapshot().participants; }
    const QHash<QString, RtcProducer> &remoteProducers() const { return snapshot().remoteProducers; }
    const QHash<QString, std::shared_ptr<RtcMediaStream>> &remoteStreams() const { return snapshot().remoteStreams; }
    const QHash<QString, LeftParticipantInfo> &leftParticipants() const { return snapshot().leftParticipants; }
    const std::optional<RtcRoom> &room() const { return snapshot().room; }
    const std::optional<PendingMediaInteraction> &pendingInteraction() const { return snapshot().pendingInteraction; }
    const QHash<QString, ActiveRoomInfo> &activeRooms() const { return snapshot().activeRooms; }
    const QSet<QString> &voiceChannelIds() const { return snapshot().voiceChannelIds; }
    bool isInitializing() const { return snapshot().isInitializing; }
    bool isInVoiceChannelRoom() const { return _session->isInVoiceChannelRoom(); }
    bool isConnectingToVoiceChannel() const { return _session->isConnectingToVoiceChannel(); }
    bool isKnownConversation(const QString &conversationId) const;
    std::optional<QString> currentUserId() const { return _session->currentUserId(); }
    std::optional<QString> currentUsername() const { return _session->currentUsername(); }
    std::optional<User> currentUser() const { return _session->currentUser(); }
    // How to name a person the server names by username; see CallCore::displayNameOf.
    QString displayNameOf(const QString &username) const { return _session->displayNameOf(username); }

    // The call's media for the tiles. Speaking levels ("local" for the own
    // microphone) follow the media client while the call is active.
    const QHash<QString, double> &speakingLevels() const { return snapshot().speakingLevels; }
    virtual std::shared_ptr<RtcMediaStream> localStream() const;
    virtual std::shared_ptr<RtcMediaStream> screenShareStream() const;
    virtual QHash<QString, MediaQualityLevel> remoteQualityLevels() const;
    // Whether a producer of the person still has no stream after its consume
    // failed again on a retry: their tile says so.
    bool hasUnreachableMedia(const QString &userId) const { return _session->hasUnreachableMedia(userId); }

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
    // Switches the wake lock to the status, then tells the listeners.
    void notifyStateChanged() { _session->notifyStateChanged(); }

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
    bool isRejoining() const { return snapshot().isRejoining; }
    const std::optional<QString> &pendingVoiceRejoin() const { return snapshot().pendingVoiceRejoin; }

signals:
    // The own microphone level, 0 to 1.
    void audioLevel(double level);

private:
    const CallSessionState &snapshot() const { return _session->snapshot(); }

    std::unique_ptr<CallSession> _session;
    ScreenSourcePicker _screenSourcePicker;
};
