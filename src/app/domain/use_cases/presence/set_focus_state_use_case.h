#pragma once

#include "core/errors/result.h"
#include "domain/repositories/presence_repository.h"

#include <memory>

// Tells the server whether the application window has the focus. Never throws.
class SetFocusStateUseCase
{
public:
    explicit SetFocusStateUseCase(std::shared_ptr<PresenceRepository> repository);

    [[nodiscard]] QCoro::Task<VoidResult> execute(bool focused);

private:
    std::shared_ptr<PresenceRepository> _repository;
};
