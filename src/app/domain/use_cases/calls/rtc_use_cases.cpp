/*
 * Implements the call operations as thin steps over RtcRepository: rooms, media transport,
 * moderation and guest access. Each execute passes a repository task to guard or guardVoid and
 * returns the Result that comes out. Where a reply is raw JSON that needs decoding, a small
 * coroutine turns it into a typed value first, inside the guarded task. Operations that check
 * their input return a refusal before the repository is called.
 */
#include "domain/use_cases/calls/rtc_use_cases.h"

#include "core/json/json_read.h"
#include "domain/use_cases/use_case_guard.h"

namespace {

const QString kNoPrefix;
const QString kEmptyRoom = QStringLiteral("roomId не может быть пустым");

// Wraps a task that yields a value. Tasks can only be moved, so the caller gives `work` up;
// `prefix` goes along to use_case::guarded.
template <typename T> QCoro::Task<Result<T>> guard(QCoro::Task<T> work, QString prefix = kNoPrefix)
{
    QCoro::Task<Result<T>> guarded = use_case::guarded(std::move(work), std::move(prefix));
    co_return co_await std::move(guarded);
}

// The counterpart for tasks without a value; their outcome is a VoidResult.
QCoro::Task<VoidResult> guardVoid(QCoro::Task<> work)
{
    QCoro::Task<VoidResult> guarded = use_case::guardedVoid(std::move(work), kNoPrefix);
    co_return co_await std::move(guarded);
}

// Takes the repository as a shared pointer by value, as do the helpers below that call it, so the
// coroutine keeps it alive while the reply is pending.
QCoro::Task<bool> roomEnded(std::shared_ptr<RtcRepository> repository, QString roomId)
{
    const QJsonObject reply = co_await repository->leaveRoom(roomId);
    // A reply without the flag, or with a value that is not a boolean, counts as a room that goes
    // on.
    co_return reply.value(QStringLiteral("room_ended")).toBool(false);
}

// Converts the items one by one and keeps the server's order; an empty reply gives an empty list.
QCoro::Task<QList<RtcParticipant>> participants(std::shared_ptr<RtcRepository> repository, QString roomId)
{
    const QList<QJsonObject> items = co_await repository->listParticipants(roomId);
    QList<RtcParticipant> out;
    for (const QJsonObject &item : items)
        out.append(RtcParticipant::fromJson(item));
    co_return out;
}

// Takes the request instead of making it, so that creating and joining a room share one decoder.
// An exception stored in the request surfaces at the co_await, inside the guarded task.
QCoro::Task<RtcJoinReply> joinReply(QCoro::Task<QJsonObject> request)
{
    const QJsonObject reply = co_await std::move(request);
    co_return RtcJoinReply::fromJson(reply);
}

QCoro::Task<RtcConsumeReply> consumed(QCoro::Task<QJsonObject> request)
{
    const QJsonObject reply = co_await std::move(request);
    co_return RtcConsumeReply::fromJson(reply);
}

// `action` is already the wire text; ApplyModerationUseCase converts the enum before calling.
QCoro::Task<ModerationResult> moderation(
    std::shared_ptr<RtcRepository> repository, QString roomId, QString targetUserId, QString action)
{
    const QJsonObject reply = co_await repository->applyModeration(roomId, targetUserId, action);
    co_return ModerationResult::fromJson(reply);
}

// The request is a by-value parameter, so it stays in the coroutine frame for the whole call.
QCoro::Task<GuestInviteLinkEntity> inviteLink(
    std::shared_ptr<RtcRepository> repository, RtcRepository::InviteLinkRequest request)
{
    const QJsonObject reply = co_await repository->generateInviteLink(request);
    co_return GuestInviteLinkEntity::fromJson(reply);
}

QCoro::Task<QList<GuestInviteLinkEntity>> inviteLinks(std::shared_ptr<RtcRepository> repository, QString roomId)
{
    const QList<QJsonObject> items = co_await repository->listInviteLinks(roomId);
    QList<GuestInviteLinkEntity> out;
    for (const QJsonObject &item : items)
        out.append(GuestInviteLinkEntity::fromJson(item));
    co_return out;
}

// Gives the admit call the valueless task type that guardVoid expects.
QCoro::Task<> admitted(std::shared_ptr<RtcRepository> repository, QString roomId, QString guestId)
{
    co_await repository->admitGuest(roomId, guestId);
}

} // namespace

QCoro::Task<Result<RtcJoinReply>> CreateRtcRoomUseCase::execute(
    std::optional<QString> conversationId, std::optional<QString> spaceId, std::optional<QString> targetUserId)
{
    // Both optional ids are moved into the options, so they must not be read after this line.
    RtcRepository::CreateRoom options { 2, std::move(spaceId), std::move(targetUserId) };
    co_return co_await guard(joinReply(_repository->createRoom(std::move(conversationId), std::move(options))));
}

QCoro::Task<Result<RtcJoinReply>> JoinRtcRoomUseCase::execute(QString roomId)
{
    co_return co_await guard(joinReply(_repository->joinRoom(roomId)));
}

QCoro::Task<Result<RtcJoinReply>> JoinVoiceChannelUseCase::execute(QString conversationId)
{
    // Uses the default options, so only the conversation id is supplied here: neither a space nor
    // a target user is named, unlike in CreateRtcRoomUseCase.
    const RtcRepository::CreateRoom channelOnly;
    co_return co_await guard(joinReply(_repository->createRoom(conversationId, channelOnly)));
}

QCoro::Task<Result<bool>> LeaveRtcRoomUseCase::execute(QString roomId)
{
    // The value tells whether the room ended with this departure; false is still a successful
    // leave.
    co_return co_await guard(roomEnded(_repository, roomId));
}

QCoro::Task<Result<RtcRoom>> GetRtcRoomStateUseCase::execute(QString roomId)
{
    // Tested before getRoomState is called, because a QCoro task starts running as soon as it is
    // created and guarding it later would not hold the request back.
    if (roomId.isEmpty())
        co_return use_case::refused<RtcRoom>(QStringLiteral("roomId is required"));
    // The one call here with its own prefix; the others use the default.
    co_return co_await guard(_repository->getRoomState(roomId), QStringLiteral("Failed to get room state: "));
}

QCoro::Task<Result<QList<RtcParticipant>>> ListVoiceParticipantsUseCase::execute(QString roomId)
{
    co_return co_await guard(participants(_repository, roomId));
}

QCoro::Task<VoidResult> ConnectRtcTransportUseCase::execute(
    QString roomId, QString transportId, QJsonObject dtlsParameters)
{
    // The ids and DTLS parameters go to the repository unchecked and unchanged.
    co_return co_await guardVoid(_repository->connectTransport(roomId, transportId, dtlsParameters));
}

QCoro::Task<Result<QString>> ProduceRtcMediaUseCase::execute(
    QString roomId, QString transportId, QString kind, QJsonObject rtpParameters, std::optional<QJsonObject> appData)
{
    // The repository already yields the QString, so no decoding step is needed. `appData` may be
    // absent and is passed on as such.
    co_return co_await guard(_repository->produce(roomId, transportId, kind, rtpParameters, std::move(appData)));
}

QCoro::Task<VoidResult> ResumeRtcProducerUseCase::execute(QString producerId)
{
    co_return co_await guardVoid(_repository->resumeProducer(producerId));
}

QCoro::Task<VoidResult> ToggleRtcProducerUseCase::execute(QString producerId, bool pause)
{
    // `pause` states the wanted action and not the current state: true pauses, false resumes.
    // Calling twice with the same value sends the same request twice.
    if (pause)
        co_return co_await guardVoid(_repository->pauseProducer(producerId));
    co_return co_await guardVoid(_repository->resumeProducer(producerId));
}

QCoro::Task<Result<RtcConsumeReply>> ConsumeRtcMediaUseCase::execute(
    QString roomId, QString transportId, QString producerId, QJsonObject rtpCapabilities)
{
    // The decoder runs inside the guard, so an error thrown while reading the reply is handled
    // like one from the request.
    co_return co_await guard(consumed(_repository->consume(roomId, transportId, producerId, rtpCapabilities)));
}

QCoro::Task<VoidResult> ResumeRtcConsumerUseCase::execute(QString consumerId)
{
    co_return co_await guardVoid(_repository->resumeConsumer(consumerId));
}

QCoro::Task<Result<ModerationResult>> ApplyModerationUseCase::execute(
    QString roomId, QString targetUserId, ModerationAction action)
{
    // The room is tested first, so when both ids are empty the message names roomId.
    if (roomId.isEmpty())
        co_return use_case::refused<ModerationResult>(kEmptyRoom);
    if (targetUserId.isEmpty())
        co_return use_case::refused<ModerationResult>(QStringLiteral("targetUserId не может быть пустым"));
    // toWire turns the enum into the text that the repository call takes.
    co_return co_await guard(moderation(_repository, roomId, targetUserId, toWire(action)));
}

QCoro::Task<Result<GuestInviteLinkEntity>> GenerateGuestInviteUseCase::execute(RtcRepository::InviteLinkRequest request)
{
    // The checks run in a fixed order and the first failure is the one reported.
    if (request.roomId.isEmpty())
        co_return use_case::refused<GuestInviteLinkEntity>(kEmptyRoom);
    // Both ends are allowed: 1 and 43200 pass, 0 and 43201 are refused. The upper end is 30 days,
    // as 30 * 24 * 60 = 43200.
    if (request.ttlMinutes < 1 || request.ttlMinutes > 43200)
        co_return use_case::refused<GuestInviteLinkEntity>(QStringLiteral("ttlMinutes должен быть от 1 до 43200"));
    // Also inclusive: 1 and 100 pass. Zero is refused, so it cannot stand for unlimited use.
    if (request.maxUses < 1 || request.maxUses > 100)
        co_return use_case::refused<GuestInviteLinkEntity>(QStringLiteral("maxUses должен быть от 1 до 100"));
    // A label may be left out, but one that is given must have 1 to 50 characters, so an empty
    // string is not the same as no label. QString counts UTF-16 units, so an emoji outside the
    // basic plane takes two.
    if (request.label && (request.label->isEmpty() || request.label->size() > 50))
        co_return use_case::refused<GuestInviteLinkEntity>(QStringLiteral("label должен быть от 1 до 50 символов"));
    // The request is moved only after the checks have read it.
    co_return co_await guard(inviteLink(_repository, std::move(request)));
}

QCoro::Task<Result<QList<GuestInviteLinkEntity>>> ListGuestInvitesUseCase::execute(QString roomId)
{
    if (roomId.isEmpty())
        co_return use_case::refused<QList<GuestInviteLinkEntity>>(kEmptyRoom);
    co_return co_await guard(inviteLinks(_repository, roomId));
}

QCoro::Task<VoidResult> RevokeGuestInviteUseCase::execute(QString inviteToken)
{
    // The token is the only argument, so revoking needs no room id.
    if (inviteToken.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("inviteToken не может быть пустым"));
    co_return co_await guardVoid(_repository->revokeInviteLink(inviteToken));
}

QCoro::Task<Result<QList<WaitingGuest>>> ListWaitingGuestsUseCase::execute(QString roomId)
{
    if (roomId.isEmpty())
        co_return use_case::refused<QList<WaitingGuest>>(kEmptyRoom);
    // The repository returns typed guests already, so its task goes to the guard directly.
    co_return co_await guard(_repository->listWaitingGuests(roomId));
}

QCoro::Task<VoidResult> AdmitGuestUseCase::execute(QString roomId, QString guestId)
{
    // Refusals carry Unit because the operation has no value to return on success.
    if (roomId.isEmpty())
        co_return use_case::refused<Unit>(kEmptyRoom);
    if (guestId.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("guestId не может быть пустым"));
    co_return co_await guardVoid(admitted(_repository, roomId, guestId));
}

QCoro::Task<VoidResult> RejectGuestUseCase::execute(QString roomId, QString guestId)
{
    if (roomId.isEmpty())
        co_return use_case::refused<Unit>(kEmptyRoom);
    if (guestId.isEmpty())
        co_return use_case::refused<Unit>(QStringLiteral("guestId не может быть пустым"));
    // Unlike admitting, the repository's task is passed to guardVoid without a helper in between.
    co_return co_await guardVoid(_repository->rejectGuest(roomId, guestId));
}
