#pragma once

#include "core/utils/field_update.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The call status; the index is what the call screens switch on.
enum class RtcCallStatus { idle, incoming, outgoing, connecting, active, ended };
// What is waiting for the user while another call runs.
enum class MediaInteractionType { incomingCall };
enum class ScreenShareEndReason { userStopped, permissionRevoked };
// The earlier the value, the better the level.
enum class MediaQualityLevel { high, medium, low };

// "RtcCallStatus.active" and so on: the form log lines print.
QString toString(RtcCallStatus status);
QString toString(MediaInteractionType type);
QString toString(ScreenShareEndReason reason);
QString toString(MediaQualityLevel level);
// The bare value name ("high", "medium", "low").
QString levelName(MediaQualityLevel level);

// The one call or voice channel connection as every screen sees it. A change
// is always a new record; the record has no equality of its own.
class RtcCallState
{
public:
    struct Fields
    {
        RtcCallStatus status = RtcCallStatus::idle;
        std::optional<QString> roomId {};
        std::optional<QString> conversationId {};
        std::optional<QString> callerId {};
        std::optional<QString> callerName {};
        std::optional<QString> callerAvatarUrl {};
        bool isAudioOnly = false;
        bool isMicMuted = false;
        bool isCameraPaused = false;
        bool isSpeakerOn = true;
        bool isBackCamera = false;
        bool isScreenSharing = false;
        // Joined without a working microphone: it listens only, muted.
        bool isMicUnavailable = false;
        std::optional<QString> selectedAudioInputId {};
        std::optional<QString> selectedAudioOutputId {};
        std::optional<QString> selectedVideoInputId {};
        std::optional<QString> error {};
    };

    RtcCallState() = default;
    explicit RtcCallState(Fields fields);
    // The resting state: idle, nothing selected, speaker on.
    static const RtcCallState &initial();

    // Texts not given are kept and may be cleared; status and flags cannot be
    // cleared, so none keeps them too.
    struct Changes
    {
        std::optional<RtcCallStatus> status {};
        FieldUpdate<QString> roomId {};
        FieldUpdate<QString> conversationId {};
        FieldUpdate<QString> callerId {};
        FieldUpdate<QString> callerName {};
        FieldUpdate<QString> callerAvatarUrl {};
        std::optional<bool> isAudioOnly {};
        std::optional<bool> isMicMuted {};
        std::optional<bool> isCameraPaused {};
        std::optional<bool> isSpeakerOn {};
        std::optional<bool> isBackCamera {};
        std::optional<bool> isScreenSharing {};
        std::optional<bool> isMicUnavailable {};
        FieldUpdate<QString> selectedAudioInputId {};
        FieldUpdate<QString> selectedAudioOutputId {};
        FieldUpdate<QString> selectedVideoInputId {};
        FieldUpdate<QString> error {};
    };
    [[nodiscard]] RtcCallState copyWith(const Changes &changes) const;

    const Fields &fields() const { return _f; }
    RtcCallStatus status() const { return _f.status; }
    const std::optional<QString> &roomId() const { return _f.roomId; }
    const std::optional<QString> &conversationId() const { return _f.conversationId; }
    const std::optional<QString> &callerId() const { return _f.callerId; }
    const std::optional<QString> &callerName() const { return _f.callerName; }
    const std::optional<QString> &callerAvatarUrl() const { return _f.callerAvatarUrl; }
    bool isAudioOnly() const { return _f.isAudioOnly; }
    bool isMicMuted() const { return _f.isMicMuted; }
    bool isCameraPaused() const { return _f.isCameraPaused; }
    bool isSpeakerOn() const { return _f.isSpeakerOn; }
    bool isBackCamera() const { return _f.isBackCamera; }
    bool isScreenSharing() const { return _f.isScreenSharing; }
    bool isMicUnavailable() const { return _f.isMicUnavailable; }
    const std::optional<QString> &selectedAudioInputId() const { return _f.selectedAudioInputId; }
    const std::optional<QString> &selectedAudioOutputId() const { return _f.selectedAudioOutputId; }
    const std::optional<QString> &selectedVideoInputId() const { return _f.selectedVideoInputId; }
    const std::optional<QString> &error() const { return _f.error; }

private:
    Fields _f;
};

// A producer as the room roster lists it.
class RtcParticipantProducer
{
public:
    struct Fields
    {
        QString id {};
        QString kind = QStringLiteral("audio");
        std::optional<QString> userId {};
        bool paused = false;
        std::optional<QJsonObject> appData {};
    };

    RtcParticipantProducer() = default;
    explicit RtcParticipantProducer(Fields fields);

    // "producer_id" wins over "id". "app_data" is an object or a text holding
    // one; anything else gives none. Other wrong kinds throw json::TypeError.
    static RtcParticipantProducer fromJson(const QJsonObject &json);

    const QString &id() const { return _f.id; }
    const QString &kind() const { return _f.kind; }
    const std::optional<QString> &userId() const { return _f.userId; }
    bool paused() const { return _f.paused; }
    const std::optional<QJsonObject> &appData() const { return _f.appData; }

private:
    Fields _f;
};

// One person of the room roster.
class RtcParticipant
{
public:
    struct Fields
    {
        QString userId {};
        QString username {};
        std::optional<QString> firstName {};
        std::optional<QString> lastName {};
        std::optional<QString> avatarUrl {};
        QDateTime joinedAt {};
        bool isGuest = false;
        QList<RtcParticipantProducer> producers {};
    };

    RtcParticipant() = default;
    explicit RtcParticipant(Fields fields);

    // A "joined_at" that is missing, not a text or not a date reads as now.
    // Producers that are not objects or have no id are left out; other wrong
    // kinds throw json::TypeError.
    static RtcParticipant fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &userId() const { return _f.userId; }
    const QString &username() const { return _f.username; }
    const std::optional<QString> &firstName() const { return _f.firstName; }
    const std::optional<QString> &lastName() const { return _f.lastName; }
    const std::optional<QString> &avatarUrl() const { return _f.avatarUrl; }
    const QDateTime &joinedAt() const { return _f.joinedAt; }
    bool isGuest() const { return _f.isGuest; }
    const QList<RtcParticipantProducer> &producers() const { return _f.producers; }

    // The non-empty first and last names joined by a space, else the username.
    QString displayName() const;

private:
    Fields _f;
};

struct PendingMediaInteraction
{
    MediaInteractionType type = MediaInteractionType::incomingCall;
    QString roomId;
    QString conversationId;
    std::optional<QString> createdBy;
    std::optional<QString> createdByUsername;
};

struct ActiveRoomInfo
{
    QString roomId;
    QString conversationId;
    std::optional<QString> createdByUsername;
};

// Reads "app_data" the way rosters and producer events send it: an object, or
// a text holding one. Anything else gives none.
std::optional<QJsonObject> appDataFrom(const QJsonValue &value);
