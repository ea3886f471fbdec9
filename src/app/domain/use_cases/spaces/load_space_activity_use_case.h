/*
 * Declares the coroutine that fetches the space activity summary; it takes no input and reports
 * failures through its Result.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_activity_repository.h"

#include <memory>

class LoadSpaceActivityUseCase
{
public:
    explicit LoadSpaceActivityUseCase(std::shared_ptr<SpaceActivityRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<SpaceActivitySummary>>> execute();

private:
    std::shared_ptr<SpaceActivityRepository> _repository;
};
