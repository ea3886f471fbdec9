/*
 * Fetches a space's members; the query is taken by value so that it survives a suspension of the
 * coroutine.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <memory>

class GetSpaceMembersUseCase
{
public:
    explicit GetSpaceMembersUseCase(std::shared_ptr<SpaceRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<SpaceMember>>> execute(SpaceMembersQuery query);

private:
    std::shared_ptr<SpaceRepository> _repository;
};
