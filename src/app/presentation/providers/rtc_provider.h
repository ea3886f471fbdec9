#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

struct IncomingPushCallEvent;

enum class RtcStatus { idle, incoming, outgoing, connecting, active, ended };

// One audio output of the call: its Pulse sink name and its description.
struct RtcAudioOutput
{
    QString deviceId;
    QString label;

    bool operator==(const RtcAudioOutput &) const = default;
};

// What the user is taking part in: a private call, a voice channel, or nothing.
enum class MediaActivityType { none, call, voiceChannel };

// The call state of the user. Until the call engine arrives it stays idle,
// in no room, and knows no active room of any conversation. The views' reads
// are virtual so that a scripted call state can stand in for the engine.
class RtcProvider : public QObject
{
    Q_OBJECT
public:
    explicit RtcProvider(QObject *parent = nullptr);
    ~RtcProvider() override;

    virtual RtcStatus status() const { return _status; }
    virtual std::optional<QString> roomId() const { return _roomId; }
    virtual std::optional<QString> conversationId() const { return _conversationId; }
    // The output the call plays to, none for the system's default.
    virtual std::optional<QString> selectedAudioOutputId() const { return std::nullopt; }
    // Active, in a conversation that is a known voice channel.
    virtual bool isInVoiceChannel() const { return false; }
    virtual QList<RtcAudioOutput> audioOutputDevices() const { return {}; }

    // The active room of a conversation, unless it is the user's own call in progress.
    virtual std::optional<QString> activeRoomForConversation(const QString &conversationId) const;
    bool hasActiveCallInConversation(const QString &conversationId) const;
    // The voice channel the user is in or joining.
    std::optional<QString> currentVoiceChannelConversationId() const;
    [[nodiscard]] QCoro::Task<> joinVoiceChannel(QString conversationId);
    virtual MediaActivityType currentMediaActivityType() const { return MediaActivityType::none; }
    // An outgoing call in a direct chat, or, without one, to `targetUserId`
    // in `spaceId` (the server then creates the chat). The idle engine places
    // no call.
    virtual void startCall(std::optional<QString> conversationId, std::optional<QString> imageUrl, QString displayName,
        std::optional<QString> targetUserId = std::nullopt, std::optional<QString> spaceId = std::nullopt);

    // Takes the call pushes published on `bus` from now on.
    void listenTo(EventBus &bus);

signals:
    void changed();

protected:
    // A push announced a call. The idle engine rings nothing: it notes the ids.
    virtual void onIncomingPushCall(const IncomingPushCallEvent &event);

private:
    EventSubscription _pushCalls;
    RtcStatus _status = RtcStatus::idle;
    std::optional<QString> _roomId;
    std::optional<QString> _conversationId;
};
