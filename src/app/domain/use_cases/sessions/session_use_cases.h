#pragma once

#include "core/errors/result.h"
#include "domain/entities/session.h"
#include "domain/repositories/session_repository.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

// The three device-session operations. None throws: an ApiException of the
// repository fails the Result unchanged, anything else becomes an
// UnknownApiException naming the operation.
class ListSessionsUseCase
{
public:
    explicit ListSessionsUseCase(std::shared_ptr<SessionRepository> repository);
    virtual ~ListSessionsUseCase() = default;
    virtual QCoro::Task<Result<QList<Session>>> execute();

private:
    std::shared_ptr<SessionRepository> _repository;
};

class RevokeSessionUseCase
{
public:
    explicit RevokeSessionUseCase(std::shared_ptr<SessionRepository> repository);
    virtual ~RevokeSessionUseCase() = default;
    // An empty id fails at once, without a request.
    virtual QCoro::Task<Result<bool>> execute(QString sessionId);

private:
    std::shared_ptr<SessionRepository> _repository;
};

// Success value: the number of sessions the server ended.
class RevokeAllSessionsUseCase
{
public:
    explicit RevokeAllSessionsUseCase(std::shared_ptr<SessionRepository> repository);
    virtual ~RevokeAllSessionsUseCase() = default;
    virtual QCoro::Task<Result<int>> execute();

private:
    std::shared_ptr<SessionRepository> _repository;
};
