/*
 * Declares the use cases that confirm, resend and change an account's e-mail, each a coroutine
 * over a shared AuthRepository that answers with a Result. The methods are virtual, so a subclass
 * can stand in for any of them.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

class VerifyEmailUseCase
{
public:
    explicit VerifyEmailUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~VerifyEmailUseCase() = default;
    // A refused PIN comes back as a failure, never as a success holding false.
    virtual QCoro::Task<Result<bool>> execute(QString userId, QString pinCode);

private:
    std::shared_ptr<AuthRepository> _repository;
};

class ResendVerificationUseCase
{
public:
    explicit ResendVerificationUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~ResendVerificationUseCase() = default;
    virtual QCoro::Task<Result<bool>> execute(QString userId);

private:
    std::shared_ptr<AuthRepository> _repository;
};

// Success value: the e-mail the server confirmed.
class UpdateEmailUseCase
{
public:
    explicit UpdateEmailUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~UpdateEmailUseCase() = default;
    virtual QCoro::Task<Result<QString>> execute(QString userId, QString newEmail);

private:
    std::shared_ptr<AuthRepository> _repository;
};
