/*
 * Plays the voice server for call tests, keeping no call state of its own beyond a counter for
 * producer ids. Most overrides pass a request line to one shared coroutine, which records it,
 * waits on a gate if one is set and throws a scripted failure; only then does the override read
 * its reply from the public fields. A test can therefore hold a request, change the reply or the
 * failure, and open the gate to see the change take effect. Gates and failures must be keyed by
 * the exact recorded line, such as "join r1".
 */
#pragma once

#include "core/errors/api_exception.h"
#include "core/async/deferred.h"
#include "domain/repositories/rtc_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>

// The voice requests of the call state tests: records every request as
// "<operation> <id>" and answers from scripts. A request named in `failures`
// fails once with that text (and a code after a '|', "text|CODE"), one named
// in `refusals` every time; one named in `gates` waits until the test opens
// the gate.
class ScriptedRtcRepository : public RtcRepository
{
public:
    QStringList requests;
    // Shared by createRoom() and joinRoom(); an id with no entry gets an empty object, not an
    // error.
    QHash<QString, QJsonObject> joinReplies; // by room or conversation id
    QList<QJsonObject> roster;
    QHash<QString, RtcRoom> rooms; // "voice.state.get" by room id; missing ones fail
    QHash<QString, QList<WaitingGuest>> waitingGuests; // by room id
    // Read after the gate opens, so an entry added while the request waits still applies. When a
    // request is in both tables, the entry here is used up first and the refusal answers from the
    // next request on.
    QHash<QString, QString> failures;
    QHash<QString, QString> refusals;
    QHash<QString, std::shared_ptr<Deferred<bool>>> gates;
    bool roomEnded = false;
    QJsonObject moderationReply;

    static QJsonObject transport(const QString &id)
    {
        return { { "id", id }, { "ice_parameters", "{}" }, { "ice_candidates", "[]" }, { "dtls_parameters", "{}" } };
    }
    // The transport ids derive from the room: for "r1" they are "send-r1" and "recv-r1", so
    // connecting the first is recorded as "connect send-r1".
    static QJsonObject joinReply(const QString &roomId, const QString &conversationId, QJsonArray producers = {})
    {
        return { { "room_id", roomId }, { "conversation_id", conversationId }, { "rtp_capabilities", "{}" },
            { "send_transport", transport("send-" + roomId) }, { "recv_transport", transport("recv-" + roomId) },
            { "existing_producers", producers } };
    }

    // Set the gate before the request is made, since a request looks for one only once, on its way
    // in. Each gate holds a single request; a second call for the same line replaces a gate not
    // yet reached.
    std::shared_ptr<Deferred<bool>> gate(const QString &request)
    {
        auto g = Deferred<bool>::create();
        gates.insert(request, g);
        return g;
    }

    QCoro::Task<QJsonObject> createRoom(std::optional<QString> conversationId, CreateRoom) override
    {
        // Without a conversation the key is empty, and the recorded line is "join " with its
        // trailing space.
        const QString key = conversationId.value_or("");
        co_await step("join " + key);
        co_return joinReplies.value(key);
    }
    QCoro::Task<QJsonObject> joinRoom(QString roomId) override
    {
        co_await step("join " + roomId);
        co_return joinReplies.value(roomId);
    }
    QCoro::Task<QJsonObject> leaveRoom(QString roomId) override
    {
        co_await step("leave " + roomId);
        co_return QJsonObject { { "room_ended", roomEnded } };
    }
    QCoro::Task<RtcRoom> getRoomState(QString roomId) override
    {
        co_await step("state " + roomId);
        // Checked after the scripted failures, so an entry in `failures` hides this error for one
        // request.
        if (!rooms.contains(roomId))
            throw UnknownApiException("room not found").withCode(QString("NOT_FOUND"));
        co_return rooms.value(roomId);
    }
    QCoro::Task<QList<QJsonObject>> listParticipants(QString roomId) override
    {
        co_await step("participants " + roomId);
        // A copy: QCoro moves from a plain lvalue.
        co_return QList<QJsonObject>(roster);
    }
    QCoro::Task<> connectTransport(QString, QString transportId, QJsonObject) override
    {
        co_await step("connect " + transportId);
    }
    QCoro::Task<QString> produce(QString, QString, QString kind, QJsonObject, std::optional<QJsonObject>) override
    {
        co_await step("produce " + kind);
        // One counter serves all kinds: audio and then video give "mine-audio1" and "mine-video2".
        // A produce that throws in the step above takes no number.
        co_return "mine-" + kind + QString::number(++_produced);
    }
    QCoro::Task<QJsonObject> consume(QString, QString, QString producerId, QJsonObject) override
    {
        co_await step("consume " + producerId);
        co_return QJsonObject { { "consumer_id", "c-" + producerId }, { "rtp_parameters", "{}" } };
    }
    // Leaves no line in `requests`, so it can be neither gated nor made to fail.
    QCoro::Task<> resumeConsumer(QString) override { co_return; }
    QCoro::Task<> pauseProducer(QString producerId) override { co_await step("pause " + producerId); }
    QCoro::Task<> resumeProducer(QString producerId) override { co_await step("resume " + producerId); }
    QCoro::Task<> closeProducer(QString, QString producerId) override { co_await step("close " + producerId); }
    QCoro::Task<> updateProducerMetadata(QString producerId, QJsonObject) override
    {
        co_await step("metadata " + producerId);
    }
    QCoro::Task<QJsonObject> applyModeration(QString, QString targetUserId, QString action) override
    {
        co_await step("moderate " + targetUserId + " " + action);
        co_return moderationReply;
    }
    QCoro::Task<QJsonObject> generateInviteLink(InviteLinkRequest) override { co_return QJsonObject(); }
    QCoro::Task<QList<QJsonObject>> listInviteLinks(QString) override { co_return QList<QJsonObject>(); }
    QCoro::Task<> revokeInviteLink(QString) override { co_return; }
    QCoro::Task<QList<WaitingGuest>> listWaitingGuests(QString roomId) override
    {
        co_await step("guests " + roomId);
        co_return waitingGuests.value(roomId);
    }
    QCoro::Task<QJsonObject> admitGuest(QString roomId, QString guestId) override
    {
        co_await step("admit " + roomId + " " + guestId);
        co_return QJsonObject();
    }
    QCoro::Task<> rejectGuest(QString roomId, QString guestId) override
    {
        co_await step("reject " + roomId + " " + guestId);
    }
    QCoro::Task<VoiceSyncSnapshot> voiceSync(QString) override { co_return VoiceSyncSnapshot(); }

    // Matches by plain prefix and keeps the order of the requests: "join r1" also finds "join
    // r10", while "join " finds every join.
    QStringList of(const QString &prefix) const
    {
        QStringList out;
        for (const QString &r : requests) {
            if (r.startsWith(prefix))
                out << r;
        }
        return out;
    }

private:
    // Takes the request by value, because the coroutine still needs the text after it has been
    // suspended at a gate.
    QCoro::Task<> step(QString request)
    {
        // Recorded before the wait, so a test can see that a held request has been made.
        requests << request;
        // Taking the gate out of the table lets the next identical request through; the local
        // pointer keeps it alive during the wait. With no gate set, take() gives null and nothing
        // waits.
        if (const auto g = gates.take(request))
            co_await g->wait();
        if (!failures.contains(request) && !refusals.contains(request))
            co_return;
        // "full|LIMIT" splits into the text "full" and the code "LIMIT"; with no '|' there is one
        // part and the error is thrown without setting a code.
        const QStringList parts
            = (failures.contains(request) ? failures.take(request) : refusals.value(request)).split('|');
        UnknownApiException error(parts.value(0));
        if (parts.size() > 1)
            throw error.withCode(parts.value(1));
        throw error;
    }

    int _produced = 0;
};
