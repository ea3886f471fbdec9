/*
 * Wraps one repository read in a Result behind a virtual execute, so that a subclass can replace
 * the read.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/repositories/user_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// The signed-in user's own full profile. Never throws.
class GetCurrentUserProfileUseCase
{
public:
    explicit GetCurrentUserProfileUseCase(std::shared_ptr<UserRepository> repository);
    // Virtual so that a subclass object can be deleted through a pointer to this class.
    virtual ~GetCurrentUserProfileUseCase() = default;

    virtual QCoro::Task<Result<User>> execute();

private:
    std::shared_ptr<UserRepository> _repository;
};
