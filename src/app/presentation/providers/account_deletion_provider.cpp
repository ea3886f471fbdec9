/*
 * Runs the deletion of the signed-in account and keeps the text of its last failure. A call checks
 * the session, clears the old error, awaits the use case and, when the server accepted, has the
 * session release the account. The provider or the session may be destroyed during an await, so
 * both are held through QPointer and looked at again afterwards.
 */
#include "presentation/providers/account_deletion_provider.h"

#include "core/errors/error_text.h"
#include "core/services/device_info_service.h"
#include "domain/services/session_service.h"
#include "domain/use_cases/auth/delete_account_use_case.h"

AccountDeletionProvider::AccountDeletionProvider(SessionService &session,
    std::shared_ptr<DeleteAccountUseCase> deleteAccount, DeviceInfoService &deviceInfo, QObject *parent)
    : QObject(parent)
    , _session(&session)
    , _deleteAccount(std::move(deleteAccount))
    , _deviceInfo(deviceInfo)
    , _batcher(this, [this] { emit changed(); })
{
}

AccountDeletionProvider::~AccountDeletionProvider() = default;

void AccountDeletionProvider::setError(std::optional<QString> error)
{
    // An equal error returns before the batcher is marked, so listeners hear only of real changes.
    if (_error == error)
        return;
    _error = std::move(error);
    _batcher.mark();
}

QCoro::Task<std::optional<AccountDeleteResult>> AccountDeletionProvider::deleteAccount(QString password)
{
    QPointer<AccountDeletionProvider> self(this);
    if (!_session || !_session->user()) {
        setError(QStringLiteral("User not authenticated"));
        co_return std::nullopt;
    }
    setError(std::nullopt);
    // The local copy keeps the use case alive over the await even if this provider is destroyed
    // meanwhile.
    auto useCase = _deleteAccount;
    const QString userAgent = _deviceInfo.getUserAgent();
    try {
        const Result<AccountDeleteResult> result = co_await useCase->execute(password, userAgent);
        if (!self)
            co_return std::nullopt;
        if (result.isFailure()) {
            setError(result.error().message());
            co_return std::nullopt;
        }
        const AccountDeleteResult outcome = *result.data();
        // An answer without success leaves the session alone and still goes back to the caller,
        // with no error set.
        if (outcome.success() && _session) {
            // From here on only locals are used, so the provider may go away while the session is
            // released.
            QPointer<SessionService> session = _session;
            co_await session->releaseDeletedAccount();
        }
        co_return outcome;
    } catch (const std::exception &e) {
        if (self)
            setError(QStringLiteral("Account delete error: ") + errorTextForm(e));
    }
    co_return std::nullopt;
}

#include "moc_account_deletion_provider.cpp"
