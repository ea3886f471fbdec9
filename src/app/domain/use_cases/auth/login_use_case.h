/*
 * Declares the login step, which yields the signed-in user or a typed error.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

class LoginUseCase
{
public:
    explicit LoginUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~LoginUseCase() = default;

    /* The strings are taken by value so that the coroutine keeps them across its suspensions. */
    virtual QCoro::Task<Result<User>> execute(QString email, QString password, QString deviceName,
                                              QString userAgent);

private:
    std::shared_ptr<AuthRepository> _repository;
};
