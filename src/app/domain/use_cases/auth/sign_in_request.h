#pragma once

#include "core/errors/result.h"
#include "domain/entities/user.h"
#include "domain/errors/auth_exception.h"
#include "domain/repositories/auth_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

// Sends one request that signs in (login, registration, restore) and reads its
// answer the same way for each: the signed-in user; the request's own failure
// as it came, an unexpected one named after `action` ("login"); or, when the
// server refused, what `refused` makes of the answer.
[[nodiscard]] QCoro::Task<Result<User>> sendSignInRequest(std::function<QCoro::Task<AuthResult>()> request,
    QString action, std::function<Result<User>(const AuthResult &answer)> refused);

// A refused sign-in saying `text`; one the server refused for wrong credentials
// reads "Invalid email or password".
AuthException credentialsRefusal(const QString &text);
