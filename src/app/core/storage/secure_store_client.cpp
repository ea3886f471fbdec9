/*
 * Reads, writes and deletes credential items through the keychain module, turning its callback
 * interface into coroutines. read and remove ask the Secret Service probe first and finish without
 * the module when it reports no item; otherwise keychain() supplies the function table and a
 * KeychainJob suspends the caller until the module reports. The outcome is then mapped to a value,
 * an empty result or an exception.
 */
#include "core/storage/secure_store_client.h"

#include "core/platform/program_module.h"
#include "core/storage/keychain_module.h"
#include "core/storage/secret_service_probe.h"
#include "core/storage/secure_store_unavailable_exception.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The load is tried once per process. A failure is remembered, and each later call throws again
// with the same text instead of retrying.
const KeychainModuleFunctions &keychain()
{
    // Declared before the table because the table's initializer writes the load error into it.
    static QString failure;
    static const KeychainModuleFunctions *const functions = [] {
        using Entry = const KeychainModuleFunctions *(*)();
        const auto entry = reinterpret_cast<Entry>(resolveProgramModuleEntry("quorvelinKeychainModule",
            QStringLiteral(QUORVELIN_KEYCHAIN_MODULE_FILE), QStringLiteral(QUORVELIN_KEYCHAIN_MODULE_PATH), &failure));
        return entry ? entry() : nullptr;
    }();
    if (!functions)
        throw SecureStoreUnavailableException(QStringLiteral("the keychain module could not be loaded: ") + failure);
    return *functions;
}

// Waits for one job of the keychain module. A report that comes after the
// waiting coroutine is gone resumes nothing.
class KeychainJob
{
public:
    explicit KeychainJob(std::function<void(KeychainDone)> start)
        : _start(std::move(start))
    {
    }
    KeychainJob(KeychainJob &&) = default;
    KeychainJob &operator=(KeychainJob &&) = delete;
    ~KeychainJob()
    {
        // A moved-from job has no pending state, hence the check. Clearing the handle keeps a late
        // report from resuming a destroyed coroutine.
        if (_pending)
            _pending->waiting = {};
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // The handle is stored before the job starts, and the callback shares ownership of the
        // pending state, so a report can arrive after this object is gone. The module must not
        // report from inside the start call: resuming there could destroy this job while _start is
        // still running.
        _pending->waiting = waiting;
        _start([pending = _pending](const KeychainOutcome &outcome) {
            pending->outcome = outcome;
            // The handle is taken out before resuming, so a second report would find it empty, and
            // nothing touches this job after the coroutine has moved on.
            if (std::coroutine_handle<> resumed = std::exchange(pending->waiting, {}))
                resumed.resume();
        });
    }
    KeychainOutcome await_resume() { return std::move(_pending->outcome); }

private:
    struct Pending
    {
        std::coroutine_handle<> waiting;
        KeychainOutcome outcome;
    };
    std::function<void(KeychainDone)> _start;
    std::shared_ptr<Pending> _pending = std::make_shared<Pending>();
};

} // namespace

SecureStoreClient::SecureStoreClient(QString serviceName)
    : _serviceName(std::move(serviceName))
{
}

QString SecureStoreClient::defaultServiceName()
{
    return QStringLiteral("com.brontaveapp.quorvelin");
}

QCoro::Task<std::optional<QString>> SecureStoreClient::read(QString key) const
{
    // Most keys read at start are absent until the first sign-in; asking the
    // service first keeps the keychain library unloaded for those.
    if (co_await secret_service_probe::holdsNoItem(_serviceName, key))
        co_return std::nullopt;
    const KeychainModuleFunctions &module = keychain();
    // The lambda may capture by reference: it is called while the coroutine suspends, and the
    // parameters it uses live in the coroutine frame.
    const KeychainOutcome outcome
        = co_await KeychainJob([&](KeychainDone done) { module.read(_serviceName, key, std::move(done)); });
    if (outcome.kind == KeychainOutcome::Kind::notFound)
        co_return std::nullopt;
    if (outcome.kind == KeychainOutcome::Kind::failed)
        throw SecureStoreUnavailableException(outcome.error);
    co_return outcome.text;
}

QCoro::Task<> SecureStoreClient::write(QString key, QString value) const
{
    const KeychainModuleFunctions &module = keychain();
    const KeychainOutcome outcome
        = co_await KeychainJob([&](KeychainDone done) { module.write(_serviceName, key, value, std::move(done)); });
    // Unlike read and remove, a write accepts nothing but done; even notFound throws.
    if (outcome.kind != KeychainOutcome::Kind::done)
        throw SecureStoreUnavailableException(outcome.error);
}

QCoro::Task<> SecureStoreClient::remove(QString key) const
{
    if (co_await secret_service_probe::holdsNoItem(_serviceName, key))
        co_return;
    const KeychainModuleFunctions &module = keychain();
    // notFound passes as success, which covers an item that vanished after the probe or that the
    // probe could not rule out.
    const KeychainOutcome outcome
        = co_await KeychainJob([&](KeychainDone done) { module.remove(_serviceName, key, std::move(done)); });
    if (outcome.kind == KeychainOutcome::Kind::failed)
        throw SecureStoreUnavailableException(outcome.error);
}
