#pragma once

#include "core/errors/result.h"
#include "domain/entities/space_tag.h"
#include "domain/repositories/space_repository.h"
#include "domain/repositories/user_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The tag and permission use cases. Each checks its input first and never
// throws: a failure comes back in the Result.

class GetSpaceTagsUseCase
{
public:
    explicit GetSpaceTagsUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SpaceTagsData>> execute(QString spaceId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class GetSpaceTagAssignmentsUseCase
{
public:
    explicit GetSpaceTagAssignmentsUseCase(std::shared_ptr<SpaceRepository> repository);
    // Without member ids (or with none) the reply covers every member.
    [[nodiscard]] QCoro::Task<Result<SpaceTagAssignmentsData>> execute(
        QString spaceId, std::optional<QStringList> memberUserIds = std::nullopt);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

class GetSpacePermissionsCatalogUseCase
{
public:
    explicit GetSpacePermissionsCatalogUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SpacePermissionsCatalog>> execute(QString spaceId);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

// Creates, changes or deletes a tag or changes its members, after checking
// the request against the limits it is given (unknown limits check nothing).
class ManageSpaceTagUseCase
{
public:
    explicit ManageSpaceTagUseCase(std::shared_ptr<SpaceRepository> repository);
    [[nodiscard]] QCoro::Task<Result<std::optional<SpaceTag>>> execute(
        QString spaceId, SpaceTagManageRequest request, SpaceTagLimits limits = SpaceTagLimits::zero());

    // The first failing check's message, or none when the request may go.
    static std::optional<QString> check(const SpaceTagManageRequest &request, const SpaceTagLimits &limits);

private:
    std::shared_ptr<SpaceRepository> _repository;
};

// A member's effective permissions and manage-tags flag in a space.
class GetUserSpaceTagsUseCase
{
public:
    explicit GetUserSpaceTagsUseCase(std::shared_ptr<UserRepository> repository);
    [[nodiscard]] QCoro::Task<Result<UserSpaceTagsData>> execute(QString spaceId, QString userId);

private:
    std::shared_ptr<UserRepository> _repository;
};
