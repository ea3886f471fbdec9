#pragma once

#include "core/errors/result.h"
#include "domain/repositories/presence_repository.h"

#include <memory>

// The presences of several users. An empty list succeeds at once. Never throws.
class GetMultiplePresencesUseCase
{
public:
    explicit GetMultiplePresencesUseCase(std::shared_ptr<PresenceRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QList<UserPresence>>> execute(QStringList userIds);

private:
    std::shared_ptr<PresenceRepository> _repository;
};
