/*
 * Declares the coroutine that fetches the list of spaces and reports failures through its Result.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <memory>

class LoadSpacesUseCase
{
public:
    explicit LoadSpacesUseCase(std::shared_ptr<SpaceRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<Space>>> execute();

private:
    std::shared_ptr<SpaceRepository> _repository;
};
