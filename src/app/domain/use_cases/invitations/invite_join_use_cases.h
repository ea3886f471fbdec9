/*
 * Declares four independent use cases around an invite link, each holding a shared
 * InviteJoinRepository and offering one virtual execute that returns a Result. Three start from
 * the link's token; cancelling starts from the id of a join request instead.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/invite_join_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// The joiner's invite-link use cases. Each trims and checks its argument first
// (nothing is sent when the check fails) and never throws.

class PreviewSpaceInviteLinkUseCase
{
public:
    explicit PreviewSpaceInviteLinkUseCase(std::shared_ptr<InviteJoinRepository> repository);
    virtual ~PreviewSpaceInviteLinkUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SpaceInvitePreview>> execute(QString token);

private:
    std::shared_ptr<InviteJoinRepository> _repository;
};

class JoinSpaceInviteLinkUseCase
{
public:
    explicit JoinSpaceInviteLinkUseCase(std::shared_ptr<InviteJoinRepository> repository);
    virtual ~JoinSpaceInviteLinkUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SpaceInviteJoinResult>> execute(QString token);

private:
    std::shared_ptr<InviteJoinRepository> _repository;
};

// Yields the same SpaceInviteJoinResult type as a direct join, so a caller can handle both
// outcomes with the same code.
class RequestSpaceInviteJoinUseCase
{
public:
    explicit RequestSpaceInviteJoinUseCase(std::shared_ptr<InviteJoinRepository> repository);
    virtual ~RequestSpaceInviteJoinUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SpaceInviteJoinResult>> execute(QString token);

private:
    std::shared_ptr<InviteJoinRepository> _repository;
};

// Callers must have the request id at hand, since the invite token is not accepted here.
class CancelSpaceInviteJoinRequestUseCase
{
public:
    explicit CancelSpaceInviteJoinRequestUseCase(std::shared_ptr<InviteJoinRepository> repository);
    virtual ~CancelSpaceInviteJoinRequestUseCase() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SpaceJoinRequest>> execute(QString requestId);

private:
    std::shared_ptr<InviteJoinRepository> _repository;
};
