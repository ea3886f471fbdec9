/*
 * Declares registration and the wizard step that wraps it; both take the same arguments and return
 * the same result.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Creates an account and signs in with it, after checking name, email and password locally.
class RegisterUseCase
{
public:
    explicit RegisterUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~RegisterUseCase() = default;

    virtual QCoro::Task<Result<User>> execute(QString username, QString email, QString password, QString deviceName,
                                              QString userAgent);

private:
    std::shared_ptr<AuthRepository> _repository;
};

// The registration step of the sign-up wizard; runs RegisterUseCase.
class HandleRegistrationFlowUseCase
{
public:
    explicit HandleRegistrationFlowUseCase(std::shared_ptr<RegisterUseCase> registerUseCase);
    virtual ~HandleRegistrationFlowUseCase() = default;

    virtual QCoro::Task<Result<User>> execute(QString username, QString email, QString password, QString deviceName,
                                              QString userAgent);

    // Returns a reference to the member, valid only while this object lives; copy the pointer to
    // keep the use case longer.
    const std::shared_ptr<RegisterUseCase> &registerUseCase() const { return _registerUseCase; }

private:
    std::shared_ptr<RegisterUseCase> _registerUseCase;
};
