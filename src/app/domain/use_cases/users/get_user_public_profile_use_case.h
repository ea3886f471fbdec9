#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/repositories/user_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Another member's profile as seen in a space. Never throws.
class GetUserPublicProfileUseCase
{
public:
    explicit GetUserPublicProfileUseCase(std::shared_ptr<UserRepository> repository);

    [[nodiscard]] QCoro::Task<Result<User>> execute(QString spaceId, QString userId);

private:
    std::shared_ptr<UserRepository> _repository;
};
