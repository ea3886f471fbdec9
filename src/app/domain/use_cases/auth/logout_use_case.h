#pragma once

#include "core/errors/result.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>

// Signs out: best-effort server notice, link closed, stored session wiped.
// Always ends signed out; it reports failure only when a refresh token is
// still stored afterwards (the session would come back at the next start).
class LogoutUseCase
{
public:
    explicit LogoutUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~LogoutUseCase() = default;
    virtual QCoro::Task<VoidResult> execute();

    static QString sessionSurvivedMessage();

private:
    std::shared_ptr<AuthRepository> _repository;
};
