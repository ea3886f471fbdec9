#pragma once

#include "core/errors/result.h"
#include "domain/repositories/presence_repository.h"

#include <memory>

// Tells the server the user is around now. Never throws.
class UpdateLastSeenUseCase
{
public:
    explicit UpdateLastSeenUseCase(std::shared_ptr<PresenceRepository> repository);

    [[nodiscard]] QCoro::Task<VoidResult> execute();

private:
    std::shared_ptr<PresenceRepository> _repository;
};
