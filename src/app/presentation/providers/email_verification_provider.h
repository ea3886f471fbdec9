#pragma once

#include "core/events/change_batcher.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class EventBus;
template <typename T> class Result;
class ResendVerificationUseCase;
class SessionService;
class UpdateEmailUseCase;
class VerifyEmailUseCase;

// The e-mail verification of the signed-in account: checking the 4-digit
// code, sending a new one and changing the address. The session learns of a
// verified or changed address; the last failure's text stays here.
class EmailVerificationProvider : public QObject
{
    Q_OBJECT
public:
    EmailVerificationProvider(SessionService &session, std::shared_ptr<VerifyEmailUseCase> verifyEmail,
        std::shared_ptr<ResendVerificationUseCase> resendVerification, std::shared_ptr<UpdateEmailUseCase> updateEmail,
        EventBus &bus, QObject *parent = nullptr);
    ~EmailVerificationProvider() override;

    const std::optional<QString> &error() const { return _error; }

    [[nodiscard]] QCoro::Task<bool> verifyEmail(QString code);
    [[nodiscard]] QCoro::Task<bool> resendVerification();
    [[nodiscard]] QCoro::Task<bool> updateEmail(QString newEmail);

signals:
    void changed();

private:
    // The signed-in user's id, or none after setting the error.
    std::optional<QString> startAction();
    void setError(std::optional<QString> error);
    // Runs one request for the signed-in user: its value, or none once the
    // error is set (the refusal's text, or a thrown error's after
    // `thrownPrefix`) or this holder is gone.
    template <typename T>
    QCoro::Task<std::optional<T>> request(
        std::function<QCoro::Task<Result<T>>(QString userId)> start, QString thrownPrefix);

    QPointer<SessionService> _session;
    std::shared_ptr<VerifyEmailUseCase> _verifyEmail;
    std::shared_ptr<ResendVerificationUseCase> _resendVerification;
    std::shared_ptr<UpdateEmailUseCase> _updateEmail;
    EventBus &_bus;
    std::optional<QString> _error;
    ChangeBatcher _batcher;
};
