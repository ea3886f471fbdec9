/*
 * Declares the voice commands as small classes around one shared RtcRepository, a class per
 * request. The base class only stores the repository; each derived class inherits its constructor
 * and adds a single execute whose parameters fit that request, so there is no common execute to
 * call through the base. A caller builds a command with the repository, awaits the task and reads
 * success or failure from the Result. Every execute is virtual, so a subclass can stand in for a
 * command. The two guest token classes at the end are not part of this hierarchy and hold a
 * GuestRepository instead.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/rtc_repository.h"

#include <memory>

// The voice commands as the call state holders issue them. Each checks its
// input first (a refusal sends nothing) and never throws: a repository's
// ApiException comes back unchanged, anything else as an UnknownApiException.
class RtcUseCase
{
public:
    // The pointer is stored as given, a null included; nothing is checked at construction.
    explicit RtcUseCase(std::shared_ptr<RtcRepository> repository)
        : _repository(std::move(repository))
    {
    }
    // Virtual because the classes below are derived from this one and may be deleted through a
    // pointer to it.
    virtual ~RtcUseCase() = default;

protected:
    // Shared, so the repository lives at least as long as any command that holds it. Protected,
    // because each derived execute has to reach it.
    std::shared_ptr<RtcRepository> _repository;
};

class CreateRtcRoomUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // A room of at most two people.
    [[nodiscard]] virtual QCoro::Task<Result<RtcJoinReply>> execute(std::optional<QString> conversationId,
        std::optional<QString> spaceId = std::nullopt, std::optional<QString> targetUserId = std::nullopt);
};

class JoinRtcRoomUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // The id is taken by value: a coroutine keeps its own copy of such a parameter, so the
    // caller's string may go away while the reply is awaited.
    [[nodiscard]] virtual QCoro::Task<Result<RtcJoinReply>> execute(QString roomId);
};

class JoinVoiceChannelUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // Takes a conversation id where JoinRtcRoomUseCase takes a room id, yet both give an
    // RtcJoinReply. Both ids are plain QStrings, so the compiler does not notice a mix-up.
    [[nodiscard]] virtual QCoro::Task<Result<RtcJoinReply>> execute(QString conversationId);
};

// Succeeds with whether the room ended with this leave.
class LeaveRtcRoomUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<bool>> execute(QString roomId);
};

class GetRtcRoomStateUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<RtcRoom>> execute(QString roomId);
};

class ListVoiceParticipantsUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<QList<RtcParticipant>>> execute(QString roomId);
};

class ConnectRtcTransportUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // A VoidResult carries no value: the caller learns only whether the request succeeded or why
    // it failed.
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(
        QString roomId, QString transportId, QJsonObject dtlsParameters);
};

class ProduceRtcMediaUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // For appData, nullopt and an empty object are different values, so a caller with nothing to
    // add should leave the argument out.
    [[nodiscard]] virtual QCoro::Task<Result<QString>> execute(QString roomId, QString transportId, QString kind,
        QJsonObject rtpParameters, std::optional<QJsonObject> appData = std::nullopt);
};

class ResumeRtcProducerUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString producerId);
};

class ToggleRtcProducerUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // The caller states the direction through the flag; the signature has no form that merely
    // flips the present state.
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString producerId, bool pause);
};

class ConsumeRtcMediaUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // Three ids of the same type stand side by side, in the order room, transport, producer.
    // Swapping two still compiles, so check the order at each call.
    [[nodiscard]] virtual QCoro::Task<Result<RtcConsumeReply>> execute(
        QString roomId, QString transportId, QString producerId, QJsonObject rtpCapabilities);
};

class ResumeRtcConsumerUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString consumerId);
};

class ApplyModerationUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<ModerationResult>> execute(
        QString roomId, QString targetUserId, ModerationAction action);
};

class GenerateGuestInviteUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // The request type belongs to RtcRepository, so a field added there reaches this command
    // without a change of signature.
    [[nodiscard]] virtual QCoro::Task<Result<GuestInviteLinkEntity>> execute(RtcRepository::InviteLinkRequest request);
};

class ListGuestInvitesUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<QList<GuestInviteLinkEntity>>> execute(QString roomId);
};

class RevokeGuestInviteUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // Works from the invite's token alone, unlike the listing above, which goes by room.
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString inviteToken);
};

class ListWaitingGuestsUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<Result<QList<WaitingGuest>>> execute(QString roomId);
};

class AdmitGuestUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    // Room first, then guest, in the same order as RejectGuestUseCase; a swap would compile.
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString roomId, QString guestId);
};

class RejectGuestUseCase : public RtcUseCase
{
public:
    using RtcUseCase::RtcUseCase;
    [[nodiscard]] virtual QCoro::Task<VoidResult> execute(QString roomId, QString guestId);
};

// Guest sign-in: registered for completeness, never run by this client.
class ClaimGuestInviteUseCase
{
public:
    // Takes a GuestRepository, which is why this class cannot inherit the RtcUseCase constructor.
    explicit ClaimGuestInviteUseCase(std::shared_ptr<GuestRepository> repository)
        : _repository(std::move(repository))
    {
    }

private:
    std::shared_ptr<GuestRepository> _repository;
};

class RefreshGuestTokenUseCase
{
public:
    explicit RefreshGuestTokenUseCase(std::shared_ptr<GuestRepository> repository)
        : _repository(std::move(repository))
    {
    }

private:
    std::shared_ptr<GuestRepository> _repository;
};
