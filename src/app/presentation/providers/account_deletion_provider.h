#pragma once

#include "core/events/change_batcher.h"
#include "domain/entities/account_delete_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class DeleteAccountUseCase;
class DeviceInfoService;
class SessionService;

// Self-deletion of the signed-in account. A request the server accepted drops
// the link and the stored session at once; the deletion flow signs out itself.
class AccountDeletionProvider : public QObject
{
    Q_OBJECT
public:
    AccountDeletionProvider(SessionService &session, std::shared_ptr<DeleteAccountUseCase> deleteAccount,
        DeviceInfoService &deviceInfo, QObject *parent = nullptr);
    ~AccountDeletionProvider() override;

    const std::optional<QString> &error() const { return _error; }

    // The server's answer, or none after a failure (see error()).
    [[nodiscard]] QCoro::Task<std::optional<AccountDeleteResult>> deleteAccount(QString password);

signals:
    void changed();

private:
    void setError(std::optional<QString> error);

    QPointer<SessionService> _session;
    std::shared_ptr<DeleteAccountUseCase> _deleteAccount;
    DeviceInfoService &_deviceInfo;
    std::optional<QString> _error;
    ChangeBatcher _batcher;
};
