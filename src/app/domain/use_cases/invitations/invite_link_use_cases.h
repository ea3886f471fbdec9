/*
 * Declares the administrator's side of invite links: listing, generating, changing and revoking
 * them, switching them on or off for a space, and deciding on join requests. Every class stands
 * alone, holds a shared SpaceRepository and exposes one execute that returns a Result. The classes
 * keep no state between calls, so paging cursors and request ids have to be carried by the caller.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The administrator's invite-link and join-request use cases. Each checks its
// input first (nothing is sent when a check fails) and never throws.

class ListSpaceInviteLinksUseCase
{
public:
    explicit ListSpaceInviteLinksUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<SpaceInviteLink>>> execute(QString spaceId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

// The settings arrive in one InviteLinkSpec; negative numbers and blank tag ids in it are refused.
class GenerateSpaceInviteLinkUseCase
{
public:
    explicit GenerateSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<GenerateSpaceInviteLinkResult>> execute(QString spaceId, InviteLinkSpec spec);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class UpdateSpaceInviteLinkUseCase
{
public:
    explicit UpdateSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository);
    // A change without a tag list is accepted; blank tag ids are refused when the list is present.
    [[nodiscard]] QCoro::Task<Result<SpaceInviteLink>> execute(
        QString spaceId, QString linkId, InviteLinkChange change);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class RevokeSpaceInviteLinkUseCase
{
public:
    explicit RevokeSpaceInviteLinkUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SpaceInviteLink>> execute(QString spaceId, QString linkId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class UpdateAllowInviteLinksUseCase
{
public:
    explicit UpdateAllowInviteLinksUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<bool>> execute(QString spaceId, bool allow);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

// The pending requests, 50 a page.
class ListSpaceJoinRequestsUseCase
{
public:
    // Passed to the repository as the page limit on each call; callers cannot override it.
    static constexpr int pageSize = 50;
    explicit ListSpaceJoinRequestsUseCase(std::shared_ptr<SpaceRepository> repository);
    // Leave the cursor out to start without one. To go on, pass a cursor in a further call, since
    // the object does not remember the last page.
    [[nodiscard]] QCoro::Task<Result<SpaceJoinRequestsPage>> execute(
        QString spaceId, std::optional<QString> cursor = std::nullopt);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class ApproveSpaceJoinRequestUseCase
{
public:
    explicit ApproveSpaceJoinRequestUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SpaceJoinRequest>> execute(QString spaceId, QString requestId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class RejectSpaceJoinRequestUseCase
{
public:
    explicit RejectSpaceJoinRequestUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SpaceJoinRequest>> execute(QString spaceId, QString requestId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class BulkApproveSpaceJoinRequestsUseCase
{
public:
    // Upper bound for one call, inclusive. A caller with 120 requests has to split them, for
    // example into 50, 50 and 20.
    static constexpr int maxRequests = 50;
    explicit BulkApproveSpaceJoinRequestsUseCase(std::shared_ptr<SpaceRepository> repository);
    // An empty list is refused as well, so callers should skip the call when nothing is selected.
    [[nodiscard]] QCoro::Task<Result<BulkApproveJoinRequestsResult>> execute(QString spaceId, QStringList requestIds);

private:
    std::shared_ptr<SpaceRepository> _repository;
};
