#pragma once

#include "core/errors/result.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Asks the server to mail a reset PIN. Success carries the server's flag, false included.
class ForgotPasswordUseCase
{
public:
    explicit ForgotPasswordUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~ForgotPasswordUseCase() = default;
    virtual QCoro::Task<Result<bool>> execute(QString email);

private:
    std::shared_ptr<AuthRepository> _repository;
};

class ResetPasswordUseCase
{
public:
    explicit ResetPasswordUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~ResetPasswordUseCase() = default;
    virtual QCoro::Task<Result<bool>> execute(QString email, QString pinCode, QString newPassword);

private:
    std::shared_ptr<AuthRepository> _repository;
};
