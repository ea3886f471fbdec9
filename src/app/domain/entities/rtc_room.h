#pragma once

#include "domain/entities/rtc_call_state.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A remote producer, from the join reply's "existing_producers" and from
// new-producer events.
class RtcProducer
{
public:
    struct Fields
    {
        QString producerId {};
        QString userId {};
        QString kind = QStringLiteral("video");
        bool paused = false;
        std::optional<QJsonObject> appData {};
    };

    RtcProducer() = default;
    explicit RtcProducer(Fields fields);

    // Wrong JSON kinds throw json::TypeError, except "app_data", which is an
    // object, a text holding one, or none.
    static RtcProducer fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &producerId() const { return _f.producerId; }
    const QString &userId() const { return _f.userId; }
    const QString &kind() const { return _f.kind; }
    bool paused() const { return _f.paused; }
    const std::optional<QJsonObject> &appData() const { return _f.appData; }
    bool isScreenShare() const;
    // The camera's quarter turn in degrees from "app_data"; 0 when it is not
    // a number (our producers write whole degrees).
    int rotation() const;
    // The same producer with the keys of `patch` laid over its "app_data".
    RtcProducer withAppDataMerged(const QJsonObject &patch) const;
    RtcProducer withPaused(bool paused) const;
    // The "app_data" a producer sends when its camera turns.
    static QJsonObject rotationAppData(int rotation);

private:
    Fields _f;
};

// A room as the state request reports it.
class RtcRoom
{
public:
    struct Fields
    {
        QString roomId {};
        QString conversationId {};
        QString createdBy {};
        QDateTime startedAt {};
        std::optional<QDateTime> endedAt {};
        int maxParticipants = 20;
        int currentParticipants = 0;
        QList<RtcParticipant> participants {};
        // Copied from the reply's top level by the repository.
        std::optional<QString> callThreadAnchorId {};
        std::optional<QString> callThreadConversationId {};
    };

    RtcRoom() = default;
    explicit RtcRoom(Fields fields);

    static RtcRoom fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    [[nodiscard]] RtcRoom withCallThread(std::optional<QString> anchorId, std::optional<QString> conversationId) const;

    const QString &roomId() const { return _f.roomId; }
    const QString &conversationId() const { return _f.conversationId; }
    const QString &createdBy() const { return _f.createdBy; }
    const QDateTime &startedAt() const { return _f.startedAt; }
    const std::optional<QDateTime> &endedAt() const { return _f.endedAt; }
    int maxParticipants() const { return _f.maxParticipants; }
    int currentParticipants() const { return _f.currentParticipants; }
    const QList<RtcParticipant> &participants() const { return _f.participants; }
    const std::optional<QString> &callThreadAnchorId() const { return _f.callThreadAnchorId; }
    const std::optional<QString> &callThreadConversationId() const { return _f.callThreadConversationId; }

private:
    Fields _f;
};

struct VideoQualityPreset
{
    MediaQualityLevel level = MediaQualityLevel::medium;
    int width = 640;
    int height = 360;
    int maxBitrate = 500000;

    static VideoQualityPreset fromJson(const QJsonObject &json);
};

struct AudioQualityPreset
{
    MediaQualityLevel level = MediaQualityLevel::medium;
    int maxBitrate = 32000;
    bool stereo = false;

    static AudioQualityPreset fromJson(const QJsonObject &json);
};

// "high" and "low" exactly; anything else is medium.
MediaQualityLevel qualityLevelFromWire(const std::optional<QString> &value);

// The quality presets of a call.
class MediaConfig
{
public:
    // The built-in presets.
    MediaConfig();
    MediaConfig(QList<VideoQualityPreset> video, QList<AudioQualityPreset> audio);

    // An absent or empty list keeps the built-in presets of its kind.
    static MediaConfig fromJson(const QJsonObject &json);
    static QList<VideoQualityPreset> defaultVideoPresets();
    static QList<AudioQualityPreset> defaultAudioPresets();

    const QList<VideoQualityPreset> &video() const { return _video; }
    const QList<AudioQualityPreset> &audio() const { return _audio; }
    // The first preset of the level, else the first preset.
    VideoQualityPreset videoPreset(MediaQualityLevel level) const;
    AudioQualityPreset audioPreset(MediaQualityLevel level) const;

private:
    QList<VideoQualityPreset> _video;
    QList<AudioQualityPreset> _audio;
};

struct GuestPermissions
{
    std::optional<bool> canAudio;
    std::optional<bool> canVideo;
    std::optional<bool> canScreenShare;
    std::optional<bool> canChat;

    static GuestPermissions fromJson(const QJsonObject &json);
};

class GuestInviteLinkEntity
{
public:
    struct Fields
    {
        QString inviteToken {};
        QString joinUrl {};
        QDateTime expiresAt {};
        int maxUses = 1;
        int usesCount = 0;
        QString status = QStringLiteral("active");
        std::optional<QDateTime> createdAt {};
        std::optional<QString> label {};
        GuestPermissions permissions {};
    };

    GuestInviteLinkEntity() = default;
    explicit GuestInviteLinkEntity(Fields fields);

    // A missing or unusable "expires_at" gives now plus seven days.
    static GuestInviteLinkEntity fromJson(const QJsonObject &json);
    [[nodiscard]] GuestInviteLinkEntity copyWith(const QString &status, int usesCount) const;

    const QString &inviteToken() const { return _f.inviteToken; }
    const QString &joinUrl() const { return _f.joinUrl; }
    const QDateTime &expiresAt() const { return _f.expiresAt; }
    int maxUses() const { return _f.maxUses; }
    int usesCount() const { return _f.usesCount; }
    const QString &status() const { return _f.status; }
    const std::optional<QDateTime> &createdAt() const { return _f.createdAt; }
    const std::optional<QString> &label() const { return _f.label; }
    const GuestPermissions &permissions() const { return _f.permissions; }

private:
    Fields _f;
};

struct WaitingGuest
{
    QString guestId;
    QString displayName;
    QDateTime requestedAt;
    std::optional<QString> inviteLabel;

    // "joined_at" wins over "requested_at"; an unusable time reads as now.
    static WaitingGuest fromJson(const QJsonObject &json);
};

enum class ModerationAction { muteAudio, muteVideo, muteScreen, kick };
// "mute_audio", "mute_video", "mute_screen", "kick".
QString toWire(ModerationAction action);

struct ModerationResult
{
    QStringList closedProducerIds;

    static ModerationResult fromJson(const QJsonObject &json);
};

// One side's transport in a join reply. The three SFU values stay the JSON
// texts the server sent: the media client decodes them.
struct RtcTransportOffer
{
    QString id;
    QString iceParameters;
    QString iceCandidates;
    QString dtlsParameters;

    static RtcTransportOffer fromJson(const QJsonObject &json);
};

// The reply of every "voice.join": what a call is set up from.
struct RtcJoinReply
{
    // Empty when the server left it out; the caller gives up then.
    QString roomId;
    std::optional<QString> conversationId;
    std::optional<MediaConfig> mediaConfig;
    QString rtpCapabilities;
    RtcTransportOffer sendTransport;
    RtcTransportOffer recvTransport;
    QList<RtcProducer> existingProducers;

    // Wrong JSON kinds throw json::TypeError.
    static RtcJoinReply fromJson(const QJsonObject &json);
};

// The reply of "voice.consume"; the RTP parameters stay the server's JSON text.
struct RtcConsumeReply
{
    QString consumerId;
    QString rtpParameters;

    static RtcConsumeReply fromJson(const QJsonObject &json);
};
