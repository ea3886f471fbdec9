#pragma once

#include "core/errors/result.h"
#include "domain/entities/auth_result.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Renews the access token and turns a failed refresh into a typed error: an
// AuthException with the server's code as serverCode when the session ended,
// TimeoutException or NetworkException when it is worth retrying.
class RefreshTokenUseCase
{
public:
    explicit RefreshTokenUseCase(std::shared_ptr<AuthRepository> repository);
    virtual ~RefreshTokenUseCase() = default;
    virtual QCoro::Task<Result<AuthResult>> execute(QString deviceName, QString userAgent);

    static ApiExceptionPtr mapRefreshFailure(const std::optional<QString> &errorText,
                                             const std::optional<QString> &errorCode);

private:
    std::shared_ptr<AuthRepository> _repository;
};
