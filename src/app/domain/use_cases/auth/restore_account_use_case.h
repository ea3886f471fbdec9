/*
 * Declares the restore step, which takes the same arguments as login.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Restores an account whose deletion is pending, and signs in.
class RestoreAccountUseCase
{
public:
    explicit RestoreAccountUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~RestoreAccountUseCase() = default;

    // The account is identified by email and password alone, so no existing session is passed in.
    // The strings are by value to outlive suspensions.
    virtual QCoro::Task<Result<User>> execute(QString email, QString password, QString deviceName,
                                              QString userAgent);

private:
    std::shared_ptr<AuthRepository> _repository;
};
