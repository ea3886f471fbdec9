#pragma once

#include "core/errors/result.h"
#include "domain/repositories/space_repository.h"

#include <memory>

// Invites a person to a space by e-mail; the result is the invitation status
// ("pending", or "instant_join" when the person was added at once).
class InviteMemberUseCase
{
public:
    explicit InviteMemberUseCase(std::shared_ptr<SpaceRepository> repository);

    [[nodiscard]] QCoro::Task<Result<QString>> execute(QString spaceId, QString email);

private:
    std::shared_ptr<SpaceRepository> _repository;
};
