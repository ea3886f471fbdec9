#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <memory>

class UpdateSpaceUseCase
{
public:
    explicit UpdateSpaceUseCase(std::shared_ptr<SpaceRepository> repository);

    // Checks the given fields in a fixed order; nothing is sent when one fails.
    [[nodiscard]] QCoro::Task<Result<Space>> execute(SpaceUpdate update);

private:
    std::shared_ptr<SpaceRepository> _repository;
};
