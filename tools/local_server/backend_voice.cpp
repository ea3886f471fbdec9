/*
 * Keeps the local server's voice rooms in memory and answers the voice.* requests about them.
 * handle() routes a request by its type to one method, which finds the room, checks the user's
 * right to it, changes the room's lists, tells other users through the hooks' publish and returns
 * a JSON reply. Media work such as transports, producers and consumers is handed to the media
 * backend, while _rooms holds the signalling state. join() creates rooms and enter() adds people;
 * remove() and end() take them apart again, so a Room pointer may be dead after either. Ringing
 * calls and lost links are timed on the server clock, and those callbacks look rooms up again by
 * id.
 */
#include "local_server/backend_voice.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace local_server {

namespace {

const QString kPermissionDenied = QStringLiteral("PERMISSION_DENIED");

// A missing key and a value that is not a string both give an empty string, so handlers test
// isEmpty() or let the lookup fail. A numeric id such as 5 counts as missing too.
QString textOf(const QJsonObject &payload, const char *key)
{
    return payload.value(QLatin1String(key)).toString();
}

QString iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Which moderation lock a new producer falls under.
QString lockFor(const QString &kind, const QJsonObject &appData)
{
    // The kind is tested before the source, so audio marked with source "screen" still falls under
    // mute_audio. Video without a source counts as camera video and falls under mute_video. The
    // results are the same words moderate() accepts as actions, which lets it compare them
    // directly.
    if (kind == QLatin1String("audio"))
        return QStringLiteral("mute_audio");
    return appData.value(QStringLiteral("source")).toString() == QLatin1String("screen") ? QStringLiteral("mute_screen")
                                                                                         : QStringLiteral("mute_video");
}

// Keeps the times of the last `windowMs`, and tells whether one more fits.
bool takeFromWindow(QList<QDateTime> &times, const QDateTime &now, qint64 windowMs, int allowed)
{
    // Old times are dropped before counting, and a time exactly windowMs old is already out. With
    // a window of 1000 ms and one allowed, a use at 0 blocks another at 999 but not at 1000.
    times.erase(
        std::remove_if(times.begin(), times.end(), [&](const QDateTime &t) { return t.msecsTo(now) >= windowMs; }),
        times.end());
    // A refused attempt is not recorded, so repeated tries during a full window do not push back
    // the moment when the next one fits.
    if (times.size() >= allowed)
        return false;
    times.append(now);
    return true;
}

} // namespace

// The pointer goes into the participants list and is good until that list is changed; look the
// person up again after adding or removing anyone. Null means the user is not in the room.
VoiceRooms::Participant *VoiceRooms::Room::participant(const QString &userId)
{
    for (Participant &p : participants) {
        if (p.userId == userId)
            return &p;
    }
    return nullptr;
}

// Like participant(), the result points into a list. dropProducer() erases from that list, so copy
// what is needed from the producer before calling it.
VoiceRooms::Producer *VoiceRooms::Room::producer(const QString &producerId)
{
    for (Producer &p : producers) {
        if (p.id == producerId)
            return &p;
    }
    return nullptr;
}

// Without a media backend the rooms fall back to one that does signalling only, so _media is never
// null after construction. Of the hooks, isOnline and httpBase are tested before use and may be
// left unset; the others are called directly and must be set.
VoiceRooms::VoiceRooms(ServerClock &clock, Hooks hooks, std::unique_ptr<VoiceMediaBackend> media)
    : _clock(clock)
    , _hooks(std::move(hooks))
    , _media(media ? std::move(media) : makeSignallingOnlyMediaBackend())
{
}

// The scheduled callbacks capture this, so both kinds of timer, link grace and ringing, are
// cancelled before the object goes away. The clock is held by reference and must outlive the
// rooms.
VoiceRooms::~VoiceRooms()
{
    for (const ServerClock::TimerId id : std::as_const(_linkDrops))
        _clock.cancel(id);
    for (const auto &r : _rooms) {
        if (r->ringTimer)
            _clock.cancel(*r->ringTimer);
    }
}

// The list has to match the branches of handle(). A type added only there is not reported as
// handled here, and one added only here ends in the "unknown request type" refusal.
bool VoiceRooms::handles(const QString &type)
{
    static const QStringList types {
        QStringLiteral("voice.join"),
        QStringLiteral("voice.leave"),
        QStringLiteral("voice.state.get"),
        QStringLiteral("voice.participants.list"),
        QStringLiteral("voice.transport.connect"),
        QStringLiteral("voice.produce"),
        QStringLiteral("voice.consume"),
        QStringLiteral("voice.consumer.resume"),
        QStringLiteral("voice.producer.pause"),
        QStringLiteral("voice.producer.resume"),
        QStringLiteral("voice.producer.close"),
        QStringLiteral("voice.producer.update_metadata"),
        QStringLiteral("voice.moderation.apply"),
        QStringLiteral("voice.invite.generate"),
        QStringLiteral("voice.invite.list"),
        QStringLiteral("voice.invite.revoke"),
        QStringLiteral("voice.guest.list"),
        QStringLiteral("voice.guest.admit"),
        QStringLiteral("voice.guest.reject"),
        QStringLiteral("voice.sync"),
    };
    return types.contains(type);
}

// Pause and resume share one method, as do admit and reject; the last argument tells them apart.
// The user id is taken as given, and each method does its own checks of membership or access.
VoiceRooms::Outcome VoiceRooms::handle(const QString &userId, const QString &type, const QJsonObject &payload)
{
    if (type == QLatin1String("voice.join"))
        return join(userId, payload);
    if (type == QLatin1String("voice.leave"))
        return leave(userId, payload);
    if (type == QLatin1String("voice.state.get"))
        return state(userId, payload);
    if (type == QLatin1String("voice.participants.list"))
        return participantsList(userId, payload);
    if (type == QLatin1String("voice.transport.connect"))
        return connectTransport(userId, payload);
    if (type == QLatin1String("voice.produce"))
        return produce(userId, payload);
    if (type == QLatin1String("voice.consume"))
        return consume(userId, payload);
    if (type == QLatin1String("voice.consumer.resume"))
        return resumeConsumer(userId, payload);
    if (type == QLatin1String("voice.producer.pause"))
        return pauseProducer(userId, payload, true);
    if (type == QLatin1String("voice.producer.resume"))
        return pauseProducer(userId, payload, false);
    if (type == QLatin1String("voice.producer.close"))
        return closeProducer(userId, payload);
    if (type == QLatin1String("voice.producer.update_metadata"))
        return updateMetadata(userId, payload);
    if (type == QLatin1String("voice.moderation.apply"))
        return moderate(userId, payload);
    if (type == QLatin1String("voice.invite.generate"))
        return inviteGenerate(userId, payload);
    if (type == QLatin1String("voice.invite.list"))
        return inviteList(userId, payload);
    if (type == QLatin1String("voice.invite.revoke"))
        return inviteRevoke(userId, payload);
    if (type == QLatin1String("voice.guest.list"))
        return guestList(userId, payload);
    if (type == QLatin1String("voice.guest.admit"))
        return guestDecide(userId, payload, true);
    if (type == QLatin1String("voice.guest.reject"))
        return guestDecide(userId, payload, false);
    if (type == QLatin1String("voice.sync"))
        return sync(userId, payload);
    return refuse(QStringLiteral("unknown request type: ") + type);
}

// A refusal without a code leaves the "code" key out of the reply altogether.
VoiceRooms::Outcome VoiceRooms::refuse(const QString &error, const QString &code)
{
    QJsonObject payload { { QStringLiteral("error"), error } };
    if (!code.isEmpty())
        payload.insert(QStringLiteral("code"), code);
    // Voice errors travel inside an ordinary reply, as the media server sends them.
    return Outcome { true, payload };
}

// One counter serves all prefixes, so the numbers do not repeat between kinds: a first room may be
// room-1 and the first producer in it prod-2. Gaps are normal, since a number is also spent when
// the media backend then refuses the producer or consumer.
QString VoiceRooms::newId(const QString &prefix)
{
    return prefix + QString::number(++_next);
}

// Returns a plain pointer to a room that _rooms owns. It must not be kept across end() or
// remove(), nor across a timer; keep the room id and look it up again instead.
VoiceRooms::Room *VoiceRooms::room(const QString &roomId)
{
    for (const auto &r : _rooms) {
        if (r->roomId == roomId)
            return r.get();
    }
    return nullptr;
}

// A conversation has at most one room, because join() creates one only after this lookup finds
// none. The first match is therefore the only one.
VoiceRooms::Room *VoiceRooms::roomOf(const QString &conversationId)
{
    for (const auto &r : _rooms) {
        if (r->conversationId == conversationId)
            return r.get();
    }
    return nullptr;
}

// Pause, resume, close and metadata requests are looked up by producer id alone, so the room is
// found by searching the producers of each room.
VoiceRooms::Room *VoiceRooms::roomOfProducer(const QString &producerId)
{
    for (const auto &r : _rooms) {
        if (r->producer(producerId))
            return r.get();
    }
    return nullptr;
}

// The common gate for requests that need the user to be inside the room. On null, refusal holds
// the reason to send back; on success it is left untouched, and r->participant(userId) is then
// known not to be null, which the callers rely on.
VoiceRooms::Room *VoiceRooms::memberRoom(const QString &userId, const QString &roomId, QString &refusal)
{
    Room *r = room(roomId);
    if (!r) {
        refusal = QStringLiteral("room not found");
        return nullptr;
    }
    if (!r->participant(userId)) {
        refusal = QStringLiteral("not in this room");
        return nullptr;
    }
    return r;
}

QString VoiceRooms::username(const QString &userId) const
{
    return _hooks.person(userId).value(QStringLiteral("username")).toString();
}

// There are three ways in, tried in this order: room_id enters an existing room, conversation_id
// enters or starts the room of that conversation, and target_user_id is first turned into a direct
// chat. A later field is ignored when an earlier one is filled.
VoiceRooms::Outcome VoiceRooms::join(const QString &userId, const QJsonObject &payload)
{
    const QString roomId = textOf(payload, "room_id");
    if (!roomId.isEmpty()) {
        Room *r = room(roomId);
        if (!r)
            return refuse(QStringLiteral("room not found"), QStringLiteral("NOT_FOUND"));
        // Knowing a room id is not enough: access follows the conversation the room belongs to, as
        // it does for joining by conversation.
        if (!_hooks.canSee(r->conversationId, userId))
            return refuse(QStringLiteral("no access to this room"), kPermissionDenied);
        return enter(*r, userId, false);
    }

    QString conversationId = textOf(payload, "conversation_id");
    const QString target = textOf(payload, "target_user_id");
    if (conversationId.isEmpty() && !target.isEmpty()) {
        // An empty id from the hook means there is no direct chat to call in, which is answered as
        // a permission refusal.
        conversationId = _hooks.directChat(textOf(payload, "space_id"), userId, target);
        if (conversationId.isEmpty())
            return refuse(QStringLiteral("cannot call this user"), kPermissionDenied);
    }
    if (conversationId.isEmpty())
        return refuse(QStringLiteral("conversation_id or room_id is required"), QStringLiteral("INVALID_ARGUMENT"));
    const auto [spaceId, kind] = _hooks.conversation(conversationId);
    // An unknown conversation, seen by its empty space id, and one the user cannot see give the
    // same answer.
    if (spaceId.isEmpty() || !_hooks.canSee(conversationId, userId))
        return refuse(QStringLiteral("no access to this conversation"), kPermissionDenied);
    const bool isChannel = kind == QLatin1String("voice");
    // The other member of a direct chat is the person to ring. A conversation that is neither a
    // voice channel nor a direct chat has none and is refused below.
    const QString other = _hooks.otherDirectMember(conversationId, userId);
    if (!isChannel && other.isEmpty())
        return refuse(QStringLiteral("calls are made in direct chats and voice channels"), kPermissionDenied);

    if (Room *running = roomOf(conversationId)) {
        // A call already running in this chat: its id, so the caller joins it.
        if (!isChannel && !running->participant(userId)) {
            // The callee lands here too when joining by conversation_id, and has to answer with
            // the room_id given in this reply. Someone already in the call does not: for them the
            // join is a reconnect and goes on to enter().
            QJsonObject busy { { QStringLiteral("error"),
                                   QStringLiteral("BUSY:%1:call in progress").arg(running->roomId) },
                { QStringLiteral("code"), QStringLiteral("BUSY") }, { QStringLiteral("room_id"), running->roomId } };
            return Outcome { true, busy };
        }
        return enter(*running, userId, false);
    }

    // Only direct calls use up the hourly allowance. For a channel the && stops before
    // takeFromWindow(), so no time is recorded, and a join to a running room has already returned
    // above. This refusal uses the grpc_code and grpc_error keys instead of the error and code
    // that refuse() writes.
    if (!isChannel && !takeFromWindow(_creations[userId], now(), 3600'000, kRoomCreationsPerHour))
        return Outcome { true,
            { { QStringLiteral("grpc_code"), QStringLiteral("RATE_LIMIT") },
                { QStringLiteral("grpc_error"), QStringLiteral("Too many rooms created, try again later") } } };

    auto created = std::make_shared<Room>();
    created->roomId = newId(QStringLiteral("room-"));
    created->conversationId = conversationId;
    created->spaceId = spaceId;
    created->createdBy = userId;
    created->startedAt = now();
    created->isPrivate = !isChannel;
    // A call holds two people and a channel twenty; enter() enforces the limit.
    created->maxParticipants = isChannel ? 20 : 2;
    _rooms.append(created);
    Room &r = *created;
    // The creator enters before anyone is told of the room, so the notices and the presence update
    // below describe a room that already has somebody in it.
    const Outcome entered = enter(r, userId, false);

    const QJsonObject notice { { QStringLiteral("room_id"), r.roomId },
        { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("created_by"), userId },
        { QStringLiteral("created_by_username"), username(userId) }, { QStringLiteral("is_direct"), r.isPrivate } };
    if (r.isPrivate) {
        // A filled callee means the call is still ringing. enter() reads it to recognise the
        // answer, leave() to recognise a decline, and end() to tell a person who is not yet a
        // participant. It is cleared when the callee enters.
        r.callee = other;
        _hooks.publish(other, QStringLiteral("voice.room_created_notification"), notice);
        // The call's push as well: the callee's client shows it while its window is in the background.
        const QJsonObject caller = _hooks.person(userId);
        // Joins first and last name and trims the result, so a person with only one of them gets
        // no stray space. With neither, the text is empty and the username serves as the title.
        const QString shownName = QStringList { caller.value(QStringLiteral("first_name")).toString(),
            caller.value(QStringLiteral("last_name")).toString() }
                                      .join(QLatin1Char(' '))
                                      .trimmed();
        const QString title = shownName.isEmpty() ? username(userId) : shownName;
        _hooks.publish(other, QStringLiteral("notification.push.call"),
            QJsonObject { { QStringLiteral("event_type"), QStringLiteral("call") }, { QStringLiteral("title"), title },
                { QStringLiteral("body"), QStringLiteral("Входящий звонок") },
                { QStringLiteral("data"),
                    QJsonObject { { QStringLiteral("room_id"), r.roomId },
                        { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("space_id"), spaceId },
                        { QStringLiteral("caller_name"), title } } } });
        // The callback captures a copy of the id instead of the room, since the call may have
        // ended by the time the timer fires.
        const QString id = r.roomId;
        r.ringTimer = _clock.schedule(kRingMs, [this, id] {
            Room *ringing = room(id);
            if (!ringing)
                return;
            // The timer has just fired, so its id is forgotten before end() runs; otherwise end()
            // would try to cancel it.
            ringing->ringTimer.reset();
            if (ringing->callee.isEmpty())
                return;
            const QJsonObject missed { { QStringLiteral("room_id"), id },
                { QStringLiteral("conversation_id"), ringing->conversationId },
                { QStringLiteral("caller_id"), ringing->createdBy } };
            // Sent while the room still exists, because its callee and creator are read from it.
            // As callee stays filled, end() then sends them the room-ended notice as well. The
            // empty name passed to end() leaves ended_by_username out: nobody hung up.
            _hooks.publish(ringing->callee, QStringLiteral("voice.call_missed_notification"), missed);
            end(id, QString());
            _hooks.flush();
        });
    } else {
        // A channel does not ring anyone. Every member of the space who can see it learns that it
        // is active, followed by the full presence data.
        toViewers(r, QStringLiteral("voice.room_active_notification"), notice);
        presence(r);
    }
    return entered;
}

// Puts a user into the room and builds the join reply. A first entry adds and announces the
// participant, while a repeated one only replaces the media parts; both then get new transports. A
// non-empty profile marks someone without a client or account here, such as an admitted guest or a
// tone.
VoiceRooms::Outcome VoiceRooms::enter(Room &r, const QString &userId, bool isGuest, const QJsonObject &profile)
{
    // The loop runs over a copy of the producers because dropProducer() erases from the list
    // itself. The participant entry stays, so the join time is kept, no second voice.joined is
    // sent and the room limit is not checked again: someone in a full call can still reconnect.
    if (Participant *again = r.participant(userId)) {
        // A second join (a reconnect) replaces the transports and producers.
        for (const Producer &p : QList<Producer>(r.producers)) {
            if (p.userId == userId)
                dropProducer(r, p.id);
        }
        _media->closeTransport(again->sendTransportId);
        _media->closeTransport(again->recvTransportId);
    } else {
        // The check comes before anything is changed, so a refused entry leaves no trace. With a
        // limit of 2, the third person finds size 2 and is turned away.
        if (r.participants.size() >= r.maxParticipants)
            return refuse(QStringLiteral("room is full"), QStringLiteral("ROOM_FULL"));
        r.participants.append(Participant { userId, now(), isGuest, {}, {}, profile });
        // The callee's entry is the answer. Clearing callee and cancelling the timer keep the call
        // from being reported as missed, and openChat() opens the call's thread in the creator's
        // name, although it is the callee's join that triggers it.
        if (userId == r.callee) {
            r.callee.clear();
            if (r.ringTimer) {
                _clock.cancel(*r.ringTimer);
                r.ringTimer.reset();
            }
            openChat(r, r.createdBy);
        }
        // Built after the append, so it shows the person as a participant. The producers list in
        // it is empty, as they have sent nothing yet.
        QJsonObject joined = participantJson(r, *r.participant(userId));
        joined.insert(QStringLiteral("room_id"), r.roomId);
        toRoom(r, QStringLiteral("voice.joined"), joined, userId);
        if (!r.isPrivate)
            presence(r);
    }
    // Looked up here for both branches, after the last change to the participants list, so the
    // reference holds for the rest of the method.
    Participant &p = *r.participant(userId);
    // The last argument tells the sending transport from the receiving one. produce() later
    // accepts only the first and consume() only the second, so the two ids must not be swapped
    // when stored.
    const VoiceMediaBackend::Transport send = _media->createTransport(r.roomId, userId, true);
    const VoiceMediaBackend::Transport recv = _media->createTransport(r.roomId, userId, false);
    p.sendTransportId = send.id;
    p.recvTransportId = recv.id;
    const auto transportJson = [](const VoiceMediaBackend::Transport &t) {
        return QJsonObject { { QStringLiteral("id"), t.id }, { QStringLiteral("ice_parameters"), t.iceParameters },
            { QStringLiteral("ice_candidates"), t.iceCandidates },
            { QStringLiteral("dtls_parameters"), t.dtlsParameters } };
    };
    // Tells the newcomer what to consume straight away. Producers started later reach them through
    // voice.new_producer.
    QJsonArray existing;
    for (const Producer &producer : r.producers) {
        if (producer.userId != userId)
            existing.append(producerJson(r, producer));
    }
    return Outcome { true,
        { { QStringLiteral("room_id"), r.roomId }, { QStringLiteral("conversation_id"), r.conversationId },
            { QStringLiteral("rtp_capabilities"), _media->routerRtpCapabilities(r.roomId) },
            { QStringLiteral("send_transport"), transportJson(send) },
            { QStringLiteral("recv_transport"), transportJson(recv) },
            { QStringLiteral("existing_producers"), existing } } };
}

VoiceRooms::Outcome VoiceRooms::leave(const QString &userId, const QJsonObject &payload)
{
    Room *r = room(textOf(payload, "room_id"));
    // Leaving a room that is already gone counts as success, so a late or repeated leave gets the
    // same answer as the one that ended it.
    if (!r)
        return Outcome { true, { { QStringLiteral("room_ended"), true } } };
    // The id is copied because remove() and end() may destroy the room. The last line asks again
    // by id whether it still exists instead of using r. A user who is neither inside nor being
    // rung changes nothing and normally gets room_ended false.
    const QString roomId = r->roomId;
    if (r->participant(userId)) {
        remove(*r, userId, username(userId));
    } else if (r->callee == userId) {
        // The callee declined.
        end(roomId, username(userId));
    }
    return Outcome { true, { { QStringLiteral("room_ended"), room(roomId) == nullptr } } };
}

// Takes a user out together with their media, then ends the room if nothing keeps it open.
// byUsername is the name shown as having ended it. The room may be gone on return, so callers must
// not use r afterwards.
void VoiceRooms::remove(Room &r, const QString &userId, const QString &byUsername)
{
    // Works on a copy, since dropProducer() changes the list. The producers go first, so the
    // others see each one closed before they see the person leave.
    for (const Producer &p : QList<Producer>(r.producers)) {
        if (p.userId == userId)
            dropProducer(r, p.id);
    }
    if (Participant *p = r.participant(userId)) {
        _media->closeTransport(p->sendTransportId);
        _media->closeTransport(p->recvTransportId);
    }
    r.participants.erase(std::remove_if(r.participants.begin(), r.participants.end(),
                             [&](const Participant &p) { return p.userId == userId; }),
        r.participants.end());
    // Sent after the erase, so the one who left does not receive it.
    toRoom(r, QStringLiteral("voice.left"),
        { { QStringLiteral("room_id"), r.roomId }, { QStringLiteral("user_id"), userId },
            { QStringLiteral("username"), username(userId) } });
    // An empty guestProfile marks a person with an account. Admitted guests and tones carry a
    // profile and do not keep a channel open: when one member and two guests are inside and the
    // member leaves, the channel ends.
    bool realLeft = false;
    for (const Participant &p : r.participants)
        realLeft = realLeft || p.guestProfile.isEmpty();
    // A direct call ends as soon as anyone is removed, even though the other side is still in it.
    // A channel goes on and only updates its presence.
    if (r.isPrivate || !realLeft)
        end(r.roomId, byUsername);
    else
        presence(r);
}

// Opens the thread once per room. A filled threadId makes later calls return at once, so a call
// that was answered and then admits a guest keeps its first thread.
void VoiceRooms::openChat(Room &r, const QString &byUserId)
{
    if (!r.threadId.isEmpty())
        return;
    const auto [anchor, thread] = _hooks.openCallThread(r.conversationId, byUserId);
    r.threadAnchorId = anchor;
    r.threadId = thread;
}

// Closes the room for everyone and takes it out of _rooms. An unknown id does nothing, so ending a
// room a second time has no effect. An empty byUsername means that no person is named as having
// ended it.
void VoiceRooms::end(const QString &roomId, const QString &byUsername)
{
    Room *r = room(roomId);
    if (!r)
        return;
    if (r->ringTimer)
        _clock.cancel(*r->ringTimer);
    // Built before the room is erased, because it takes the conversation id from it and is still
    // sent afterwards.
    QJsonObject ended { { QStringLiteral("room_id"), roomId },
        { QStringLiteral("conversation_id"), r->conversationId } };
    if (!byUsername.isEmpty())
        ended.insert(QStringLiteral("ended_by_username"), byUsername);
    toRoom(*r, QStringLiteral("voice.room_ended_notification"), ended);
    // A callee who is still being rung is not in the participants list, so toRoom() does not reach
    // them. This notice tells their client that the call is over.
    if (!r->callee.isEmpty())
        _hooks.publish(r->callee, QStringLiteral("voice.room_ended_notification"), ended);
    for (const Participant &p : r->participants) {
        _media->closeTransport(p.sendTransportId);
        _media->closeTransport(p.recvTransportId);
    }
    _media->closeRoom(roomId);
    const bool isChannel = !r->isPrivate;
    // Erasing the room below frees it, yet toViewers() and presence() still need its conversation
    // and space. The copy is emptied so that runtimeJson() reports active false and a count of 0
    // and leaves room_id out.
    Room copy = *r;
    copy.participants.clear();
    copy.producers.clear();
    _rooms.erase(
        std::remove_if(_rooms.begin(), _rooms.end(), [&](const auto &x) { return x->roomId == roomId; }), _rooms.end());
    // Space members outside the room also see the channel's state, so they are told that it ended.
    // For a call, the participants and the callee notified above are enough.
    if (isChannel) {
        toViewers(copy, QStringLiteral("voice.room_ended_notification"), ended);
        presence(copy);
    }
}

// Closes a producer in the backend, forgets it and tells everyone but its owner. An unknown id is
// ignored. Pass an id that does not live in r.producers itself, because the erase moves the
// entries; callers that loop over producers do so on a copy.
void VoiceRooms::dropProducer(Room &r, const QString &producerId)
{
    const Producer *p = r.producer(producerId);
    if (!p)
        return;
    // The owner is copied out because p points into the list that is about to change, and the
    // notice needs the name afterwards.
    const QString owner = p->userId;
    _media->closeProducer(producerId);
    r.producers.erase(
        std::remove_if(r.producers.begin(), r.producers.end(), [&](const Producer &x) { return x.id == producerId; }),
        r.producers.end());
    toRoom(r, QStringLiteral("voice.producer_closed"),
        { { QStringLiteral("room_id"), r.roomId }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("user_id"), owner } },
        owner);
}

// Guests and tones, known by their filled profile, are skipped because there is no client of
// theirs to receive messages. except names one more user to leave out, usually the one whose
// request caused the message and who gets a reply instead.
void VoiceRooms::toRoom(const Room &r, const QString &type, const QJsonObject &payload, const QString &except)
{
    for (const Participant &p : r.participants) {
        if (p.userId != except && p.guestProfile.isEmpty())
            _hooks.publish(p.userId, type, payload);
    }
}

// Asks canSee for each member of the space, so a channel's activity is not told to members who
// cannot see the channel.
void VoiceRooms::toViewers(const Room &r, const QString &type, const QJsonObject &payload)
{
    for (const QString &member : _hooks.spaceMembers(r.spaceId)) {
        if (_hooks.canSee(r.conversationId, member))
            _hooks.publish(member, type, payload);
    }
}

// Sends the full current state, not a difference, so call it after the room's lists have been
// changed.
void VoiceRooms::presence(const Room &r)
{
    QJsonObject update = runtimeJson(r);
    update.insert(QStringLiteral("conversation_id"), r.conversationId);
    update.insert(QStringLiteral("space_id"), r.spaceId);
    toViewers(r, QStringLiteral("voice.presence_updated"), update);
}

QJsonObject VoiceRooms::runtimeJson(const Room &r) const
{
    QJsonArray preview;
    int screens = 0;
    int speakers = 0;
    for (const Participant &p : r.participants) {
        // Only the first five participants, in order of entry, go into the preview;
        // participants_count below still gives the full number.
        if (preview.size() < 5)
            preview.append(participantJson(r, p));
    }
    for (const Producer &p : r.producers) {
        // lockFor() decides what counts as a screen share, so this number follows the same rule as
        // mute_screen.
        screens += lockFor(p.kind, p.appData) == QLatin1String("mute_screen") ? 1 : 0;
        // Counts unpaused audio producers, not people: someone with two of them counts twice, and
        // someone with a paused one not at all.
        speakers += p.kind == QLatin1String("audio") && !p.paused ? 1 : 0;
    }
    const bool active = !r.participants.isEmpty();
    QJsonObject json { { QStringLiteral("active"), active },
        { QStringLiteral("participants_count"), int(r.participants.size()) },
        { QStringLiteral("speakers_count"), speakers }, { QStringLiteral("screen_shares_count"), screens },
        { QStringLiteral("preview"), preview }, { QStringLiteral("profile"), QStringLiteral("conference") } };
    if (active)
        json.insert(QStringLiteral("room_id"), r.roomId);
    return json;
}

// No value means there is no such room, which is different from a room with an empty list of
// people. Guests and tones are included under their own ids.
std::optional<VoiceRooms::People> VoiceRooms::people(const QString &roomId) const
{
    for (const auto &r : _rooms) {
        if (r->roomId != roomId)
            continue;
        People people { r->spaceId, {} };
        for (const Participant &p : r->participants)
            people.userIds << p.userId;
        return people;
    }
    return std::nullopt;
}

// Counts the channels with somebody in them that the given user can see. Direct calls are left
// out, so the numbers do not give away who is calling whom.
VoiceRooms::SpaceVoice VoiceRooms::spaceVoice(const QString &spaceId, const QString &userId) const
{
    SpaceVoice voice;
    for (const auto &r : _rooms) {
        if (r->isPrivate || r->spaceId != spaceId || r->participants.isEmpty()
            || !_hooks.canSee(r->conversationId, userId))
            continue;
        ++voice.channels;
        voice.participants += int(r->participants.size());
    }
    return voice;
}

// Gives a user who lost the connection a grace time to come back before they are taken out of
// their rooms. Someone who is in no room needs no timer.
void VoiceRooms::linkLost(const QString &userId)
{
    const bool inRoom
        = std::any_of(_rooms.cbegin(), _rooms.cend(), [&](const auto &r) { return r->participant(userId); });
    if (!inRoom)
        return;
    // A second loss starts the grace time afresh.
    if (const auto pending = _linkDrops.constFind(userId); pending != _linkDrops.cend())
        _clock.cancel(*pending);
    _linkDrops.insert(userId, _clock.schedule(kLinkGraceMs, [this, userId] {
        // The entry is removed first because its timer has fired; left in place, a later loss or
        // the destructor would cancel a spent id.
        _linkDrops.remove(userId);
        // If the user is connected again, they keep their place. When no isOnline hook is set,
        // there is nothing to ask and the user is removed once the time is up.
        if (_hooks.isOnline && _hooks.isOnline(userId))
            return;
        // The ids are collected first because remove() may end a room and so change _rooms, which
        // must not happen while looping over it. Each room is then looked up again by id.
        QStringList roomIds;
        for (const auto &r : _rooms) {
            if (r->participant(userId))
                roomIds.append(r->roomId);
        }
        for (const QString &id : std::as_const(roomIds)) {
            if (Room *r = room(id))
                remove(*r, userId, username(userId));
        }
        // handle() leaves flushing to its caller, but a timer callback has no request behind it
        // and does it here.
        if (!roomIds.isEmpty())
            _hooks.flush();
    }));
}

QJsonObject VoiceRooms::voiceRuntime(const QString &conversationId) const
{
    for (const auto &r : _rooms) {
        if (r->conversationId == conversationId)
            return runtimeJson(*r);
    }
    // The same keys as runtimeJson() gives for an empty room, so a reader need not treat a
    // conversation without a room differently. A key added there should be added here too.
    return QJsonObject { { QStringLiteral("active"), false }, { QStringLiteral("participants_count"), 0 },
        { QStringLiteral("speakers_count"), 0 }, { QStringLiteral("screen_shares_count"), 0 },
        { QStringLiteral("preview"), QJsonArray {} }, { QStringLiteral("profile"), QStringLiteral("conference") } };
}

QJsonObject VoiceRooms::participantJson(const Room &r, const Participant &p) const
{
    // People with an account are described by the person hook, guests and tones by the profile
    // they entered with. The fields inserted below overwrite keys of the same name.
    QJsonObject json = p.guestProfile.isEmpty() ? _hooks.person(p.userId) : p.guestProfile;
    // The marker that addTone() puts into its profile is for use inside the server and is not
    // shown to clients.
    json.remove(QStringLiteral("synthetic"));
    json.insert(QStringLiteral("user_id"), p.userId);
    json.insert(QStringLiteral("joined_at"), iso(p.joinedAt));
    json.insert(QStringLiteral("is_guest"), p.isGuest);
    QJsonArray producers;
    for (const Producer &producer : r.producers) {
        if (producer.userId == p.userId)
            producers.append(producerJson(r, producer));
    }
    json.insert(QStringLiteral("producers"), producers);
    return json;
}

QJsonObject VoiceRooms::producerJson(const Room &, const Producer &p) const
{
    return { { QStringLiteral("producer_id"), p.id }, { QStringLiteral("user_id"), p.userId },
        { QStringLiteral("kind"), p.kind }, { QStringLiteral("paused"), p.paused },
        { QStringLiteral("app_data"), p.appData } };
}

QJsonObject VoiceRooms::roomJson(const Room &r) const
{
    QJsonArray participants;
    for (const Participant &p : r.participants)
        participants.append(participantJson(r, p));
    return { { QStringLiteral("room_id"), r.roomId }, { QStringLiteral("conversation_id"), r.conversationId },
        { QStringLiteral("created_by"), r.createdBy }, { QStringLiteral("started_at"), iso(r.startedAt) },
        { QStringLiteral("max_participants"), r.maxParticipants },
        { QStringLiteral("current_participants"), int(r.participants.size()) },
        { QStringLiteral("participants"), participants } };
}

// Seeing the conversation is enough here; the user need not be in the room. The thread ids appear
// only after openChat() has run, that is, once a call was answered or a guest admitted.
VoiceRooms::Outcome VoiceRooms::state(const QString &userId, const QJsonObject &payload)
{
    Room *r = room(textOf(payload, "room_id"));
    if (!r)
        return refuse(QStringLiteral("room not found"), QStringLiteral("NOT_FOUND"));
    if (!_hooks.canSee(r->conversationId, userId))
        return refuse(QStringLiteral("no access to this room"), kPermissionDenied);
    QJsonObject reply { { QStringLiteral("room"), roomJson(*r) } };
    if (!r->threadId.isEmpty()) {
        reply.insert(QStringLiteral("call_thread_anchor_id"), r->threadAnchorId);
        reply.insert(QStringLiteral("call_thread_conversation_id"), r->threadId);
    }
    return Outcome { true, reply };
}

VoiceRooms::Outcome VoiceRooms::participantsList(const QString &userId, const QJsonObject &payload)
{
    Room *r = room(textOf(payload, "room_id"));
    // A missing room and one the user cannot see get the same answer here, unlike in state(),
    // which tells them apart.
    if (!r || !_hooks.canSee(r->conversationId, userId))
        return refuse(QStringLiteral("room not found"), QStringLiteral("NOT_FOUND"));
    // An absent limit means 200. Zero or a negative number gives an empty list, as no list size is
    // below it.
    const int limit = payload.value(QStringLiteral("limit")).toInt(200);
    QJsonArray list;
    for (const Participant &p : r->participants) {
        if (list.size() < limit)
            list.append(participantJson(*r, p));
    }
    return Outcome { true, { { QStringLiteral("participants"), list } } };
}

VoiceRooms::Outcome VoiceRooms::connectTransport(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    const Participant *p = r->participant(userId);
    const QString transportId = textOf(payload, "transport_id");
    // The transport has to be one of the user's own two. After a reconnect the older ids are
    // refused, since enter() has overwritten them.
    if (transportId != p->sendTransportId && transportId != p->recvTransportId)
        return refuse(QStringLiteral("unknown transport"), QStringLiteral("NOT_FOUND"));
    const QString error
        = _media->connectTransport(transportId, payload.value(QStringLiteral("dtls_parameters")).toObject());
    // The backend answers with an error text, so an empty string means success. produced() and
    // addSynthetic() follow the same rule, but consume() works the other way round.
    if (!error.isEmpty())
        return refuse(error);
    return Outcome { true, {} };
}

VoiceRooms::Outcome VoiceRooms::produce(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    const QString transportId = textOf(payload, "transport_id");
    // Media can be sent only on the transport made for sending, so the user's receiving transport
    // is refused as well.
    if (transportId != r->participant(userId)->sendTransportId)
        return refuse(QStringLiteral("unknown transport"), QStringLiteral("NOT_FOUND"));
    const QString kind = textOf(payload, "kind");
    if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
        return refuse(QStringLiteral("kind must be audio or video"), QStringLiteral("INVALID_ARGUMENT"));
    const QJsonObject appData = payload.value(QStringLiteral("app_data")).toObject();
    // Locks are kept per user and kind, for example "u1/mute_audio", so someone barred from audio
    // can still share a screen. An expired lock stays in the map but no longer counts. Leaving and
    // joining again does not lift a lock, as it belongs to the room.
    const auto lock = r->locks.constFind(userId + QLatin1Char('/') + lockFor(kind, appData));
    if (lock != r->locks.constEnd() && *lock > now())
        return refuse(QStringLiteral("muted by a moderator"), kPermissionDenied);
    Producer producer { newId(QStringLiteral("prod-")), userId, kind, transportId, false, appData };
    // The backend is asked before the producer is stored or announced, so one that it refuses is
    // never seen by the others.
    const QString refused
        = _media->produced(transportId, producer.id, kind, payload.value(QStringLiteral("rtp_parameters")).toObject());
    if (!refused.isEmpty())
        return refuse(refused, QStringLiteral("INVALID_ARGUMENT"));
    r->producers.append(producer);
    QJsonObject announced = producerJson(*r, producer);
    announced.insert(QStringLiteral("room_id"), r->roomId);
    toRoom(*r, QStringLiteral("voice.new_producer"), announced, userId);
    // Only channels have viewers outside the room whose counts of speakers and screen shares need
    // an update.
    if (!r->isPrivate)
        presence(*r);
    return Outcome { true, { { QStringLiteral("producer_id"), producer.id } } };
}

VoiceRooms::Outcome VoiceRooms::consume(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    const QString transportId = textOf(payload, "transport_id");
    // The counterpart of the check in produce(): receiving works only on the transport made for
    // it.
    if (transportId != r->participant(userId)->recvTransportId)
        return refuse(QStringLiteral("unknown transport"), QStringLiteral("NOT_FOUND"));
    const Producer *producer = r->producer(textOf(payload, "producer_id"));
    if (!producer)
        return refuse(QStringLiteral("producer not found"), QStringLiteral("NOT_FOUND"));
    const QString consumerId = newId(QStringLiteral("cons-"));
    const QString rtp = _media->consume(transportId, consumerId, producer->id, producer->kind,
        payload.value(QStringLiteral("rtp_capabilities")).toObject());
    // Here the backend returns the RTP parameters themselves, so an empty string is the failure.
    // The consumer is not stored in the room; only the backend knows it.
    if (rtp.isEmpty())
        return refuse(QStringLiteral("cannot consume this producer"), QStringLiteral("INVALID_ARGUMENT"));
    return Outcome { true,
        { { QStringLiteral("consumer_id"), consumerId }, { QStringLiteral("producer_id"), producer->id },
            { QStringLiteral("kind"), producer->kind }, { QStringLiteral("rtp_parameters"), rtp } } };
}

VoiceRooms::Outcome VoiceRooms::resumeConsumer(const QString &, const QJsonObject &payload)
{
    if (textOf(payload, "consumer_id").isEmpty())
        return refuse(QStringLiteral("consumer_id is required"), QStringLiteral("INVALID_ARGUMENT"));
    _media->resumeConsumer(textOf(payload, "consumer_id"));
    return Outcome { true, {} };
}

VoiceRooms::Outcome VoiceRooms::pauseProducer(const QString &userId, const QJsonObject &payload, bool pause)
{
    const QString producerId = textOf(payload, "producer_id");
    Room *r = roomOfProducer(producerId);
    // Only the owner may pause or resume. A producer of somebody else gets the same answer as one
    // that does not exist, and the || keeps the second test from running without a room.
    if (!r || r->producer(producerId)->userId != userId)
        return refuse(QStringLiteral("producer not found"), QStringLiteral("NOT_FOUND"));
    // The flag is what later joins see in existing_producers and what runtimeJson() uses to count
    // speakers.
    r->producer(producerId)->paused = pause;
    toRoom(*r, pause ? QStringLiteral("voice.producer_paused") : QStringLiteral("voice.producer_resumed"),
        { { QStringLiteral("room_id"), r->roomId }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("user_id"), userId } },
        userId);
    return Outcome { true, {} };
}

VoiceRooms::Outcome VoiceRooms::closeProducer(const QString &userId, const QJsonObject &payload)
{
    const QString producerId = textOf(payload, "producer_id");
    Room *r = roomOfProducer(producerId);
    if (!r || r->producer(producerId)->userId != userId)
        return refuse(QStringLiteral("producer not found"), QStringLiteral("NOT_FOUND"));
    dropProducer(*r, producerId);
    // dropProducer() tells the people in the room but not the viewers of a channel, so the
    // presence is sent separately.
    if (!r->isPrivate)
        presence(*r);
    return Outcome { true, {} };
}

VoiceRooms::Outcome VoiceRooms::updateMetadata(const QString &userId, const QJsonObject &payload)
{
    const QString producerId = textOf(payload, "producer_id");
    Room *r = roomOfProducer(producerId);
    if (!r || r->producer(producerId)->userId != userId)
        return refuse(QStringLiteral("producer not found"), QStringLiteral("NOT_FOUND"));
    Producer *p = r->producer(producerId);
    const QJsonObject changes = payload.value(QStringLiteral("app_data")).toObject();
    // Merges the new keys into the old data, and keys that are not sent keep their value: {source:
    // camera, rotation: 0} with {rotation: 90} becomes {source: camera, rotation: 90}. The whole
    // merged object is sent to the others, so they need not merge it themselves.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        p->appData.insert(it.key(), it.value());
    toRoom(*r, QStringLiteral("voice.producer_metadata_updated"),
        { { QStringLiteral("room_id"), r->roomId }, { QStringLiteral("producer_id"), producerId },
            { QStringLiteral("app_data"), p->appData } },
        userId);
    return Outcome { true, {} };
}

// The moderator must be in the room and hold voice:moderate in its space, and the target must be
// in the same room. A kick removes the target; the three mutes close the matching producers and
// bar new ones of that kind for a time.
VoiceRooms::Outcome VoiceRooms::moderate(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    if (!_hooks.hasPermission(r->spaceId, userId, QStringLiteral("voice:moderate")))
        return refuse(QStringLiteral("voice:moderate is required"), kPermissionDenied);
    const QString target = textOf(payload, "target_user_id");
    const QString action = textOf(payload, "action");
    if (!r->participant(target))
        return refuse(QStringLiteral("target is not in the room"), QStringLiteral("NOT_FOUND"));
    static const QStringList actions { QStringLiteral("mute_audio"), QStringLiteral("mute_video"),
        QStringLiteral("mute_screen"), QStringLiteral("kick") };
    if (!actions.contains(action))
        return refuse(QStringLiteral("unknown action"), QStringLiteral("INVALID_ARGUMENT"));
    // Both values are fetched before the room changes, since a kick can end the room.
    const QString moderator = username(userId);
    const QString roomId = r->roomId;
    if (action == QLatin1String("kick")) {
        // Sent straight to the target and before remove(), because afterwards they are no longer
        // in the room and toRoom() would not reach them.
        _hooks.publish(target, QStringLiteral("voice.kicked"),
            { { QStringLiteral("room_id"), roomId }, { QStringLiteral("moderator_username"), moderator } });
        remove(*r, target, moderator);
        return Outcome { true, { { QStringLiteral("closed_producer_ids"), QJsonArray {} } } };
    }
    QJsonArray closed;
    for (const Producer &p : QList<Producer>(r->producers)) {
        // The actions are named like the locks, so the comparison picks the right producers:
        // mute_screen closes a video with source "screen" and leaves the camera and the microphone
        // running.
        if (p.userId == target && lockFor(p.kind, p.appData) == action) {
            closed.append(p.id);
            dropProducer(*r, p.id);
        }
    }
    const QDateTime until = now().addMSecs(kModerationLockMs);
    // Inserting replaces an earlier lock on the same key, so a repeated mute starts the time
    // afresh. The lock is set even when the target had nothing to close, which keeps them from
    // starting it right afterwards.
    r->locks.insert(target + QLatin1Char('/') + action, until);
    // Nobody is left out, so the target also learns which producers were closed and when the lock
    // ends.
    toRoom(*r, QStringLiteral("voice.moderation_applied"),
        { { QStringLiteral("room_id"), roomId }, { QStringLiteral("target_user_id"), target },
            { QStringLiteral("action"), action }, { QStringLiteral("moderator_id"), userId },
            { QStringLiteral("moderator_username"), moderator }, { QStringLiteral("closed_producer_ids"), closed },
            { QStringLiteral("lock_expires_at"), iso(until) } });
    return Outcome { true, { { QStringLiteral("closed_producer_ids"), closed } } };
}

QJsonObject VoiceRooms::inviteJson(const Invite &invite) const
{
    // The order decides when several apply: a revoked link stays "revoked" even when it is used up
    // or past its time, and a used-up link stays "used" after it expires. At the exact moment of
    // expiresAt the link already counts as expired.
    const QString status = invite.revoked    ? QStringLiteral("revoked")
        : invite.usesCount >= invite.maxUses ? QStringLiteral("used")
        : invite.expiresAt <= now()          ? QStringLiteral("expired")
                                             : QStringLiteral("active");
    // Under the server's own HTTP address; guests themselves are simulated on the console.
    const QString base = _hooks.httpBase ? _hooks.httpBase() : QString();
    QJsonObject link { { QStringLiteral("invite_token"), invite.token },
        { QStringLiteral("join_url"),
            (base.isEmpty() ? QStringLiteral("http://127.0.0.1") : base) + QStringLiteral("/guest/") + invite.token },
        { QStringLiteral("expires_at"), iso(invite.expiresAt) }, { QStringLiteral("max_uses"), invite.maxUses },
        { QStringLiteral("uses_count"), invite.usesCount }, { QStringLiteral("status"), status },
        { QStringLiteral("created_at"), iso(invite.createdAt) },
        { QStringLiteral("permissions"), invite.permissions } };
    if (!invite.label.isEmpty())
        link.insert(QStringLiteral("label"), invite.label);
    return link;
}

VoiceRooms::Outcome VoiceRooms::inviteGenerate(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    Invite invite;
    invite.token
        = QStringLiteral("g-") + QString::number(++_next) + QString::number(now().toMSecsSinceEpoch() % 100000);
    invite.createdAt = now();
    // The lifetime is 60 minutes unless given and is held between 1 minute and 43200 minutes,
    // which is 30 days. A request for 0 therefore gives a link for one minute.
    invite.expiresAt = now().addSecs(60 * qBound(1, payload.value(QStringLiteral("ttl_minutes")).toInt(60), 43200));
    // One use unless given, held between 1 and 100, so a new link never starts out as "used".
    invite.maxUses = qBound(1, payload.value(QStringLiteral("max_uses")).toInt(1), 100);
    invite.label = textOf(payload, "label");
    invite.permissions = payload.value(QStringLiteral("permissions")).toObject();
    // Newest first. queueGuest() depends on this order when it takes the first usable link.
    r->invites.prepend(invite);
    return Outcome { true, inviteJson(invite) };
}

VoiceRooms::Outcome VoiceRooms::inviteList(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    QJsonArray list;
    // Revoked, used and expired links are listed as well; the status worked out by inviteJson()
    // tells them apart.
    for (const Invite &invite : r->invites) {
        list.append(inviteJson(invite));
    }
    return Outcome { true, { { QStringLiteral("invites"), list } } };
}

VoiceRooms::Outcome VoiceRooms::inviteRevoke(const QString &userId, const QJsonObject &payload)
{
    const QString token = textOf(payload, "invite_token");
    for (const auto &r : _rooms) {
        for (Invite &invite : r->invites) {
            // The token alone is not enough: the user must be in the room the link belongs to.
            // Otherwise the answer is the same as for an unknown token. Revoking a link twice
            // succeeds both times.
            if (invite.token == token && r->participant(userId)) {
                invite.revoked = true;
                return Outcome { true, {} };
            }
        }
    }
    return refuse(QStringLiteral("invite not found"), QStringLiteral("NOT_FOUND"));
}

VoiceRooms::Outcome VoiceRooms::guestList(const QString &userId, const QJsonObject &payload)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    QJsonArray list;
    // Guests are listed in the order they came, as queueGuest() appends them.
    for (const Guest &g : r->waiting) {
        QJsonObject guest { { QStringLiteral("guest_id"), g.guestId },
            { QStringLiteral("display_name"), g.displayName }, { QStringLiteral("requested_at"), iso(g.requestedAt) } };
        if (!g.inviteLabel.isEmpty())
            guest.insert(QStringLiteral("invite_label"), g.inviteLabel);
        list.append(guest);
    }
    return Outcome { true, { { QStringLiteral("guests"), list } } };
}

VoiceRooms::Outcome VoiceRooms::guestDecide(const QString &userId, const QJsonObject &payload, bool admit)
{
    QString refusal;
    Room *r = memberRoom(userId, textOf(payload, "room_id"), refusal);
    if (!r)
        return refuse(refusal, QStringLiteral("NOT_FOUND"));
    const QString guestId = textOf(payload, "guest_id");
    const auto found
        = std::find_if(r->waiting.begin(), r->waiting.end(), [&](const Guest &g) { return g.guestId == guestId; });
    if (found == r->waiting.end())
        return refuse(QStringLiteral("guest not found"), QStringLiteral("NOT_FOUND"));
    // Copied before the erase, which makes the iterator invalid; the name is still needed for the
    // profile below.
    const Guest guest = *found;
    r->waiting.erase(found);
    // The members learn of the chat when they read the room again on the admission.
    if (admit)
        openChat(*r, userId);
    const QJsonObject notice { { QStringLiteral("room_id"), r->roomId }, { QStringLiteral("guest_id"), guestId } };
    toRoom(*r,
        admit ? QStringLiteral("voice.guest.admitted_notification")
              : QStringLiteral("voice.guest.rejected_notification"),
        notice);
    // The waiting list has become shorter whichever way it was decided, so the lobby notice goes
    // out for a rejection too.
    toRoom(*r, QStringLiteral("voice.guest.lobby_updated_notification"), { { QStringLiteral("room_id"), r->roomId } });
    if (admit) {
        // The display name serves as both username and first name, as a guest has no account to
        // read them from. Being non-empty, the profile also makes toRoom() skip the guest and
        // remove() not count them.
        const QJsonObject profile { { QStringLiteral("username"), guest.displayName },
            { QStringLiteral("first_name"), guest.displayName } };
        enter(*r, guestId, true, profile);
        // An admitted guest speaks at once: a tone stands in for the voice.
        Producer tone { newId(QStringLiteral("prod-")), guestId, QStringLiteral("audio"),
            r->participant(guestId)->sendTransportId, false, {} };
        _media->addSynthetic(r->roomId, tone.id, tone.kind, kGuestToneHz);
        r->producers.append(tone);
        QJsonObject announced = producerJson(*r, tone);
        announced.insert(QStringLiteral("room_id"), r->roomId);
        toRoom(*r, QStringLiteral("voice.new_producer"), announced, guestId);
    }
    return Outcome { true, admit ? QJsonObject { { QStringLiteral("guest_id"), guestId } } : QJsonObject {} };
}

VoiceRooms::Outcome VoiceRooms::sync(const QString &userId, const QJsonObject &payload)
{
    // Counted before the space is checked, so a request for a space the user does not belong to
    // uses up the allowance as well.
    if (!takeFromWindow(_syncs[userId], now(), kSyncWindowMs, kSyncsPerWindow))
        return Outcome { true,
            { { QStringLiteral("error"), QString() }, { QStringLiteral("code"), QStringLiteral("RATE_LIMITED") } } };
    const QString spaceId = textOf(payload, "space_id");
    if (!_hooks.spaceMembers(spaceId).contains(userId))
        return Outcome { true,
            { { QStringLiteral("error"), QStringLiteral("not a member of this space") },
                { QStringLiteral("code"), kPermissionDenied } } };
    QJsonArray active;
    QJsonArray ids;
    for (const auto &r : _rooms) {
        // Direct calls are left out, and so are channels the user cannot see, by the same rule
        // that toViewers() applies to the live notices.
        if (r->spaceId != spaceId || r->isPrivate || !_hooks.canSee(r->conversationId, userId))
            continue;
        active.append(QJsonObject { { QStringLiteral("conversation_id"), r->conversationId },
            { QStringLiteral("room_id"), r->roomId }, { QStringLiteral("created_by"), r->createdBy },
            { QStringLiteral("started_at"), iso(r->startedAt) },
            { QStringLiteral("is_current_user_participant"), r->participant(userId) != nullptr },
            { QStringLiteral("voice_runtime"), runtimeJson(*r) } });
        ids.append(r->conversationId);
    }
    return Outcome { true,
        { { QStringLiteral("sync_timestamp"), iso(now()) }, { QStringLiteral("active_rooms"), active },
            { QStringLiteral("all_active_conversation_ids"), ids } } };
}

// Gives one line per room for a person to read, such as "room-1 channel c1: ann, bob (2
// producers)" or, for an unanswered call, "room-3 call c7: ann (1 producers, ringing bob)". The
// backend adds a line of its own if it has something to say.
QStringList VoiceRooms::describeRooms() const
{
    QStringList lines;
    for (const auto &r : _rooms) {
        QStringList people;
        for (const Participant &p : r->participants)
            people.append(p.guestProfile.isEmpty() ? username(p.userId) : p.guestProfile.value("username").toString());
        lines.append(QStringLiteral("%1 %2 %3: %4 (%5 producers%6)")
                         .arg(r->roomId, r->isPrivate ? QStringLiteral("call") : QStringLiteral("channel"),
                             r->conversationId, people.join(QStringLiteral(", ")))
                         .arg(r->producers.size())
                         .arg(r->callee.isEmpty() ? QString() : QStringLiteral(", ringing ") + username(r->callee)));
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("no rooms"));
    if (const QString media = _media->describe(); !media.isEmpty())
        lines.append(media);
    return lines;
}

QString VoiceRooms::queueGuest(const QString &roomId, const QString &name)
{
    Room *r = room(roomId);
    if (!r)
        return QStringLiteral("no room ") + roomId;
    if (name.trimmed().isEmpty())
        return QStringLiteral("a guest needs a name");
    // The guest comes by the newest link still usable, which counts the use
    // and tells the room's moderators; without one they simply wait.
    Invite *by = nullptr;
    // The list is newest first, so the first link that passes is the newest usable one. The test
    // matches the "active" status of inviteJson().
    for (Invite &invite : r->invites) {
        if (!invite.revoked && invite.usesCount < invite.maxUses && invite.expiresAt > now()) {
            by = &invite;
            break;
        }
    }
    const Guest guest { newId(QStringLiteral("g_")), name.trimmed(), now(), by ? by->label : QString() };
    if (by) {
        // Counted before inviteJson() is called, so the status sent out is the one after this use:
        // a link for one guest goes from 0 to 1 and is reported as "used".
        ++by->usesCount;
        const QJsonObject link = inviteJson(*by);
        toRoom(*r, QStringLiteral("voice.invite.claimed"),
            { { QStringLiteral("invite_token"), by->token }, { QStringLiteral("uses_count"), by->usesCount },
                { QStringLiteral("max_uses"), by->maxUses }, { QStringLiteral("status"), link.value("status") },
                { QStringLiteral("guest_display_name"), guest.displayName } });
    }
    // The guest only waits here and is not yet a participant; guestDecide() moves them into the
    // room or drops them.
    r->waiting.append(guest);
    QJsonObject waiting { { QStringLiteral("room_id"), roomId }, { QStringLiteral("guest_id"), guest.guestId },
        { QStringLiteral("display_name"), guest.displayName } };
    if (!guest.inviteLabel.isEmpty())
        waiting.insert(QStringLiteral("invite_label"), guest.inviteLabel);
    toRoom(*r, QStringLiteral("voice.guest.waiting_notification"), waiting);
    toRoom(*r, QStringLiteral("voice.guest.lobby_updated_notification"), { { QStringLiteral("room_id"), roomId } });
    return QStringLiteral("guest %1 (%2) waits in %3").arg(guest.guestId, guest.displayName, roomId);
}

// Puts an artificial participant into a room, sending a tone of the given pitch and, if asked, a
// video. It has no client, so its producers are made by the backend's addSynthetic() and then
// announced like those of a person. The returned text is meant for reading, on failure too.
QString VoiceRooms::addTone(const QString &roomId, int hz, bool withVideo)
{
    Room *r = room(roomId);
    if (!r)
        return QStringLiteral("no room ") + roomId;
    const QString id = newId(QStringLiteral("tone-"));
    const QString name = QStringLiteral("Тон %1 Гц").arg(hz);
    // The non-empty profile keeps messages from being sent to the tone and lets a channel end when
    // only tones are left in it.
    const QJsonObject profile { { QStringLiteral("username"), name }, { QStringLiteral("synthetic"), true } };
    enter(*r, id, false, profile);
    const QString transport = r->participant(id)->sendTransportId;
    QStringList kinds { QStringLiteral("audio") };
    if (withVideo)
        kinds.append(QStringLiteral("video"));
    for (const QString &kind : kinds) {
        QJsonObject appData;
        // The source is given as camera, so lockFor() places the video under mute_video and it is
        // not counted as a screen share.
        if (kind == QLatin1String("video"))
            appData = QJsonObject { { QStringLiteral("source"), QStringLiteral("camera") },
                { QStringLiteral("rotation"), 0 } };
        appData.insert(QStringLiteral("tone_hz"), hz);
        Producer p { newId(QStringLiteral("prod-")), id, kind, transport, false, appData };
        const QString failed = _media->addSynthetic(roomId, p.id, kind, hz);
        // The tone stays in the room without the kind that failed. Audio comes first in the list,
        // so a failure of the video leaves the tone audible.
        if (!failed.isEmpty())
            return QStringLiteral("%1 joined %2 without %3: %4").arg(id, roomId, kind, failed);
        r->producers.append(p);
        QJsonObject announced = producerJson(*r, p);
        announced.insert(QStringLiteral("room_id"), roomId);
        toRoom(*r, QStringLiteral("voice.new_producer"), announced, id);
    }
    return QStringLiteral("%1 joined %2").arg(id, roomId);
}

QString VoiceRooms::dropMedia(int percent)
{
    return _media->setDropPercent(percent);
}

// Closes the transports of everyone in every room but leaves the rooms, participants and producers
// in place. The participants keep their old transport ids; joining again takes the reconnect
// branch of enter(), which drops the old producers and makes new transports. Three participants
// are reported as 6 closed transports.
QString VoiceRooms::restartMedia()
{
    int closed = 0;
    for (const auto &r : _rooms) {
        for (Participant &p : r->participants) {
            _media->closeTransport(p.sendTransportId);
            _media->closeTransport(p.recvTransportId);
            closed += 2;
        }
    }
    return QStringLiteral("closed %1 transports; rooms kept").arg(closed);
}

} // namespace local_server
