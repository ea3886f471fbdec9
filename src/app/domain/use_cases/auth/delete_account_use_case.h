#pragma once

#include "core/errors/result.h"
#include "domain/entities/account_delete_result.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Success also when the server refused: the refusal is inside the result.
class DeleteAccountUseCase
{
public:
    explicit DeleteAccountUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~DeleteAccountUseCase() = default;
    virtual QCoro::Task<Result<AccountDeleteResult>> execute(QString password, QString userAgent);

private:
    std::shared_ptr<AuthRepository> _repository;
};
