#pragma once

#include "calls/call_changes.h"
#include "calls/call_dependencies.h"
#include "calls/call_media_controls.h"
#include "calls/call_session_state.h"
#include "core/errors/result.h"
#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class CallActions;
class CallConsumer;
class CallCore;
class CallEventHandler;
class CallPermissions;
class CallRecovery;
class CallSetup;
class CallSignaling;
class Clock;
class RtcMediaStream;
class User;
struct MediaDeviceInfo;
struct VoiceChannelsLoadedEvent;

// The one call of the signed-in user: the current call or voice channel, its
// roster and remote producers, the held incoming call and the running rooms
// of conversations. The UI gives it commands, reads its state and follows
// its change notices; the work is done by its parts, each in its own file.
class CallSession : public QObject
{
    Q_OBJECT
public:
    CallSession(Clock &clock, CallDependencies dependencies, QObject *parent = nullptr);
    ~CallSession() override;

    Clock &clock() const;
    // What the session knows, read-only.
    const CallSessionState &snapshot() const;

    // Reads.
    std::optional<QString> activeRoomForConversation(const QString &conversationId) const;
    bool hasActiveCallInConversation(const QString &conversationId) const;
    bool isInVoiceChannelRoom() const;
    bool isConnectingToVoiceChannel() const;
    // The voice channel the user is in or joining.
    std::optional<QString> currentVoiceChannelConversationId() const;
    MediaActivityType currentMediaActivityType() const;
    bool isKnownConversation(const QString &conversationId) const;
    std::optional<QString> currentUserId() const;
    std::optional<QString> currentUsername() const;
    std::optional<User> currentUser() const;
    QString displayNameOf(const QString &username) const;
    bool hasUnreachableMedia(const QString &userId) const;
    // Since the room's start when its record is known, else since the call became active.
    qint64 callDurationMs() const;
    std::shared_ptr<RtcMediaStream> localStream() const;
    std::shared_ptr<RtcMediaStream> screenShareStream() const;
    // The stream has a video track that is on: its tile shows the picture.
    static bool hasEnabledVideo(const std::shared_ptr<RtcMediaStream> &stream);
    QHash<QString, MediaQualityLevel> remoteQualityLevels() const;
    std::optional<MediaQualityLevel> localNetworkQuality() const;
    QList<MediaDeviceInfo> audioInputDevices() const;
    QList<MediaDeviceInfo> audioOutputDevices() const;
    QList<MediaDeviceInfo> videoInputDevices() const;

    // Commands; each reports success where it has a result.
    [[nodiscard]] QCoro::Task<bool> startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl,
        std::optional<QString> displayName, std::optional<QString> spaceId, std::optional<QString> targetUserId);
    [[nodiscard]] QCoro::Task<bool> joinCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> joinVoiceChannel(QString conversationId);
    [[nodiscard]] QCoro::Task<> leaveCall();
    [[nodiscard]] QCoro::Task<> endCall();
    [[nodiscard]] QCoro::Task<> declineCall(QString roomId);
    [[nodiscard]] QCoro::Task<bool> rejoinRoom(QString roomId, QString conversationId);
    [[nodiscard]] QCoro::Task<Result<ModerationResult>> applyModeration(QString targetUserId, ModerationAction action);
    [[nodiscard]] QCoro::Task<> acceptPendingInteraction();
    [[nodiscard]] QCoro::Task<> declinePendingInteraction();
    [[nodiscard]] QCoro::Task<> clearState();
    [[nodiscard]] QCoro::Task<> toggleMic();
    [[nodiscard]] QCoro::Task<> toggleCamera();
    [[nodiscard]] QCoro::Task<> switchCamera();
    [[nodiscard]] QCoro::Task<> toggleSpeaker();
    [[nodiscard]] QCoro::Task<> startScreenShare(ScreenSourceChooser choose);
    [[nodiscard]] QCoro::Task<> stopScreenShare();
    [[nodiscard]] QCoro::Task<> setAudioInputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> setAudioOutputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> setVideoInputDevice(QString deviceId);
    [[nodiscard]] QCoro::Task<> updateAllDevices();
    [[nodiscard]] QCoro::Task<int> waitForRotationDetection();
    // The own microphone level, sent as audioLevel() every 50 ms while on.
    void startAudioLevelMonitoring();
    void stopAudioLevelMonitoring();
    // The wake lock follows the status; then the listeners hear of it.
    void notifyStateChanged();

signals:
    void changed(CallChanges what);
    // The own microphone level, 0 to 1.
    void audioLevel(double level);

private:
    void subscribe();
    void subscribeMedia();
    void onIncomingPush(const QString &roomId, const QString &callerName, const QString &conversationId);
    void onScreenShareEnded(ScreenShareEndReason reason);
    void onSignedOut();
    // Listens to the speaking levels only while the call is active.
    void followSpeakingDetection();

    std::unique_ptr<CallCore> _core;
    CallSessionState &_state;
    std::unique_ptr<CallPermissions> _permissions;
    std::unique_ptr<CallConsumer> _consumer;
    std::unique_ptr<CallMediaControls> _controls;
    std::unique_ptr<CallEventHandler> _events;
    std::unique_ptr<CallSignaling> _signaling;
    std::unique_ptr<CallSetup> _setup;
    std::unique_ptr<CallActions> _actions;
    std::unique_ptr<CallRecovery> _recovery;
    std::vector<EventSubscription> _subscriptions;
    QMetaObject::Connection _speakingConnection;
};
