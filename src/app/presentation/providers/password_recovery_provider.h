#pragma once

#include "core/errors/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class ForgotPasswordUseCase;
class ResetPasswordUseCase;

// The two requests of a password recovery, for one recovery page: mailing a
// code to an address, and setting a new password with that code. Failures
// come back as the use cases give them, returned or thrown.
class PasswordRecoveryProvider : public QObject
{
    Q_OBJECT
public:
    PasswordRecoveryProvider(std::shared_ptr<ForgotPasswordUseCase> forgotPassword,
        std::shared_ptr<ResetPasswordUseCase> resetPassword, QObject *parent = nullptr);
    ~PasswordRecoveryProvider() override;

    // Mails a code to `email`, the first time or again.
    [[nodiscard]] QCoro::Task<Result<bool>> requestCode(QString email);
    [[nodiscard]] QCoro::Task<Result<bool>> resetPassword(QString email, QString code, QString newPassword);

private:
    std::shared_ptr<ForgotPasswordUseCase> _forgotPassword;
    std::shared_ptr<ResetPasswordUseCase> _resetPassword;
};
