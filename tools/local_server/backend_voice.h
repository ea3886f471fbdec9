#pragma once

#include "local_server/server_clock.h"
#include "local_server/voice_media_backend.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace local_server {

// Calls and voice channels: rooms, their participants, producers and guests,
// and the "voice." requests and events. A channel's room lives from its first
// join to its last leave; a private room (two people at most) rings the other
// member of the direct chat and ends when either leaves, or unanswered after
// a minute. A participant whose links all closed leaves after a grace time.
// Rooms live in memory only.
class VoiceRooms
{
public:
    // What the rooms ask of the rest of the server.
    struct Hooks
    {
        std::function<void(const QString &userId, const QString &type, const QJsonObject &payload)> publish;
        // Sends what was published outside a request (timers).
        std::function<void()> flush;
        // {"user_id", "username", "first_name", "last_name", "avatar_url"}; empty for an unknown user.
        std::function<QJsonObject(const QString &userId)> person;
        // The conversation's space and type ("chat", "channel", "voice", ...); empty for none.
        std::function<std::pair<QString, QString>(const QString &conversationId)> conversation;
        std::function<bool(const QString &conversationId, const QString &userId)> canSee;
        std::function<QStringList(const QString &spaceId)> spaceMembers;
        std::function<bool(const QString &spaceId, const QString &userId, const QString &code)> hasPermission;
        // The direct chat of the two in the space, made when missing; empty when refused.
        std::function<QString(const QString &spaceId, const QString &userId, const QString &otherId)> directChat;
        // The other member of a direct chat; empty when it is not one.
        std::function<QString(const QString &conversationId, const QString &userId)> otherDirectMember;
        // A message and a thread on it to serve as the call's chat: (anchor message id, thread id).
        std::function<std::pair<QString, QString>(const QString &conversationId, const QString &userId)> openCallThread;
        // Whether the user has a signed-in link open now.
        std::function<bool(const QString &userId)> isOnline;
        // The HTTP side's address ("http://127.0.0.1:PORT") that guest links are made under.
        std::function<QString()> httpBase;
    };

    struct Outcome
    {
        bool ok = true;
        QJsonObject payload;
    };

    // Private calls only: a voice channel stands, so joining it creates nothing.
    static constexpr int kRoomCreationsPerHour = 10;
    static constexpr qint64 kRingMs = 60'000;
    static constexpr qint64 kModerationLockMs = 60'000;
    // How long a participant whose last link closed stays in the room, so a
    // reconnect can pick the call up again.
    static constexpr qint64 kLinkGraceMs = 15'000;
    static constexpr int kSyncsPerWindow = 5;
    static constexpr qint64 kSyncWindowMs = 10'000;
    // The tone an admitted guest speaks with.
    static constexpr int kGuestToneHz = 550;

    VoiceRooms(ServerClock &clock, Hooks hooks, std::unique_ptr<VoiceMediaBackend> media);
    ~VoiceRooms();

    // Whether the rooms serve this request type (soundboard requests are not theirs).
    static bool handles(const QString &type);
    Outcome handle(const QString &userId, const QString &type, const QJsonObject &payload);

    // The live state of a voice channel, as its records carry it.
    QJsonObject voiceRuntime(const QString &conversationId) const;

    // Who is in a running room and its space (empty for none), for the
    // requests served beside the rooms (the soundboard's plays).
    struct People
    {
        QString spaceId;
        QStringList userIds;
    };
    std::optional<People> people(const QString &roomId) const;

    // The running voice channel rooms of a space that the user sees, and how
    // many people are in them, for the space's activity summary.
    struct SpaceVoice
    {
        int channels = 0;
        int participants = 0;
    };
    SpaceVoice spaceVoice(const QString &spaceId, const QString &userId) const;

    // The user's last link closed: they leave every room unless a link of
    // theirs is open again when the grace time is over.
    void linkLost(const QString &userId);

    // Console: one line per room; a waiting guest for a room; a synthetic
    // participant producing in a room; closing every transport.
    QStringList describeRooms() const;
    QString queueGuest(const QString &roomId, const QString &name);
    QString addTone(const QString &roomId, int hz, bool withVideo);
    QString restartMedia();
    // Drops a share of the forwarded media packets.
    QString dropMedia(int percent);

private:
    struct Producer
    {
        QString id;
        QString userId;
        QString kind;
        QString transportId;
        bool paused = false;
        QJsonObject appData;
    };
    struct Participant
    {
        QString userId;
        QDateTime joinedAt;
        bool isGuest = false;
        QString sendTransportId;
        QString recvTransportId;
        QJsonObject guestProfile; // guests and synthetic participants: their person record
    };
    struct Guest
    {
        QString guestId;
        QString displayName;
        QDateTime requestedAt;
        QString inviteLabel;
    };
    struct Invite
    {
        QString token;
        QDateTime expiresAt;
        QDateTime createdAt;
        int maxUses = 1;
        int usesCount = 0;
        QString label;
        QJsonObject permissions;
        bool revoked = false;
    };
    struct Room
    {
        QString roomId;
        QString conversationId;
        QString spaceId;
        QString createdBy;
        QDateTime startedAt;
        bool isPrivate = false;
        int maxParticipants = 20;
        QString callee; // a private room's other member until they join
        std::optional<ServerClock::TimerId> ringTimer;
        QString threadAnchorId;
        QString threadId;
        QList<Participant> participants;
        QList<Producer> producers;
        QList<Guest> waiting;
        QList<Invite> invites;
        QHash<QString, QDateTime> locks; // "<user>/<action>" -> until

        Participant *participant(const QString &userId);
        Producer *producer(const QString &producerId);
    };

    Outcome join(const QString &userId, const QJsonObject &payload);
    Outcome leave(const QString &userId, const QJsonObject &payload);
    Outcome state(const QString &userId, const QJsonObject &payload);
    Outcome participantsList(const QString &userId, const QJsonObject &payload);
    Outcome connectTransport(const QString &userId, const QJsonObject &payload);
    Outcome produce(const QString &userId, const QJsonObject &payload);
    Outcome consume(const QString &userId, const QJsonObject &payload);
    Outcome resumeConsumer(const QString &userId, const QJsonObject &payload);
    Outcome pauseProducer(const QString &userId, const QJsonObject &payload, bool pause);
    Outcome closeProducer(const QString &userId, const QJsonObject &payload);
    Outcome updateMetadata(const QString &userId, const QJsonObject &payload);
    Outcome moderate(const QString &userId, const QJsonObject &payload);
    Outcome inviteGenerate(const QString &userId, const QJsonObject &payload);
    Outcome inviteList(const QString &userId, const QJsonObject &payload);
    Outcome inviteRevoke(const QString &userId, const QJsonObject &payload);
    Outcome guestList(const QString &userId, const QJsonObject &payload);
    Outcome guestDecide(const QString &userId, const QJsonObject &payload, bool admit);
    Outcome sync(const QString &userId, const QJsonObject &payload);

    Room *room(const QString &roomId);
    Room *roomOf(const QString &conversationId);
    Room *roomOfProducer(const QString &producerId);
    // The room the user is in, refusing otherwise.
    Room *memberRoom(const QString &userId, const QString &roomId, QString &refusal);
    Outcome enter(Room &room, const QString &userId, bool isGuest, const QJsonObject &profile = {});
    // Takes the user out; ends the room when that empties it (or it is private).
    void remove(Room &room, const QString &userId, const QString &byUsername);
    void end(const QString &roomId, const QString &byUsername);
    // The room's chat, a thread off a system line in its conversation: made
    // once a call is answered or the first guest is admitted, never for a
    // plain join (a voice channel's own chat serves its members).
    void openChat(Room &room, const QString &byUserId);
    void dropProducer(Room &room, const QString &producerId);
    void toRoom(const Room &room, const QString &type, const QJsonObject &payload, const QString &except = {});
    void toViewers(const Room &room, const QString &type, const QJsonObject &payload);
    void presence(const Room &room);
    QJsonObject participantJson(const Room &room, const Participant &p) const;
    QJsonObject producerJson(const Room &room, const Producer &p) const;
    QJsonObject roomJson(const Room &room) const;
    QJsonObject inviteJson(const Invite &invite) const;
    QJsonObject runtimeJson(const Room &room) const;
    QString username(const QString &userId) const;
    QString newId(const QString &prefix);

    static Outcome refuse(const QString &error, const QString &code = {});
    QDateTime now() const { return _clock.now(); }

    ServerClock &_clock;
    Hooks _hooks;
    std::unique_ptr<VoiceMediaBackend> _media;
    QList<std::shared_ptr<Room>> _rooms;
    QHash<QString, QList<QDateTime>> _creations; // by user, within the hour
    QHash<QString, QList<QDateTime>> _syncs; // by user
    QHash<QString, ServerClock::TimerId> _linkDrops; // by user
    qint64 _next = 0;
};

} // namespace local_server
