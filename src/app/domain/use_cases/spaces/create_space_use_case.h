#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <memory>

class CreateSpaceUseCase
{
public:
    explicit CreateSpaceUseCase(std::shared_ptr<SpaceRepository> repository);

    // The name and description are sent as given; callers trim beforehand.
    [[nodiscard]] QCoro::Task<Result<Space>> execute(QString name, QString description);

private:
    std::shared_ptr<SpaceRepository> _repository;
};
