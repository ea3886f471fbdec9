#include "core/storage/storage_adapter.h"

#include "core/errors/api_exception.h"

#include <QSettings>

#include <coroutine>
#include <deque>
#include <map>
#include <utility>

struct StorageAdapter::SecureKeys
{
    struct Queue
    {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiting;
    };

    explicit SecureKeys(QString serviceName)
        : store(std::move(serviceName))
    {
    }

    // Hands the key to the next operation in line, or frees it.
    void endTurn(const QString &key)
    {
        const auto found = queues.find(key);
        if (found == queues.end())
            return;
        Queue &queue = found->second;
        if (queue.waiting.empty()) {
            queues.erase(found);
            return;
        }
        const std::coroutine_handle<> next = queue.waiting.front();
        queue.waiting.pop_front();
        next.resume();
    }

    SecureStoreClient store;
    std::map<QString, Queue> queues; // keys with an operation under way
};

// Suspends until the key's earlier operations are over.
class StorageAdapter::KeyTurn
{
public:
    KeyTurn(SecureKeys &keys, const QString &key)
        : _queue(keys.queues[key])
    {
    }
    bool await_ready() const noexcept { return !std::exchange(_queue.busy, true); }
    void await_suspend(std::coroutine_handle<> waiting) { _queue.waiting.push_back(waiting); }
    void await_resume() const noexcept { }

private:
    SecureKeys::Queue &_queue;
};

// Passes the key on however the operation ends.
class StorageAdapter::KeyTurnEnd
{
public:
    KeyTurnEnd(std::shared_ptr<SecureKeys> keys, QString key)
        : _keys(std::move(keys))
        , _key(std::move(key))
    {
    }
    KeyTurnEnd(const KeyTurnEnd &) = delete;
    KeyTurnEnd &operator=(const KeyTurnEnd &) = delete;
    ~KeyTurnEnd() { _keys->endTurn(_key); }

private:
    std::shared_ptr<SecureKeys> _keys;
    QString _key;
};

StorageAdapter::StorageAdapter(bool isDevelopment, SettingsFactory settingsFactory, QString secureServiceName)
    : _isDevelopment(isDevelopment)
    , _settingsFactory(std::move(settingsFactory))
{
    if (!_isDevelopment)
        _secure = std::make_shared<SecureKeys>(std::move(secureServiceName));
}

StorageAdapter::~StorageAdapter() = default;

QSettings &StorageAdapter::settings()
{
    if (!_settings)
        _settings = _settingsFactory ? _settingsFactory() : std::make_unique<QSettings>();
    return *_settings;
}

// QSettings reports a failed save only through its status; turn that into an
// error so a lost write is not taken for a stored one.
void StorageAdapter::syncSettings()
{
    QSettings &store = settings();
    store.sync();
    switch (store.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw UnknownApiException(
            QStringLiteral("Preferences storage could not be saved: access error"), store.fileName());
    case QSettings::FormatError:
        throw UnknownApiException(
            QStringLiteral("Preferences storage could not be saved: format error"), store.fileName());
    }
}

QCoro::Task<std::optional<QString>> StorageAdapter::read(QString key)
{
    if (!_isDevelopment) {
        const std::shared_ptr<SecureKeys> secure = _secure;
        co_await KeyTurn(*secure, key);
        const KeyTurnEnd turnEnd(secure, key);
        co_return co_await secure->store.read(key);
    }
    QSettings &store = settings();
    if (!store.contains(key))
        co_return std::nullopt;
    co_return store.value(key).toString();
}

QCoro::Task<> StorageAdapter::write(QString key, QString value)
{
    if (!_isDevelopment) {
        const std::shared_ptr<SecureKeys> secure = _secure;
        co_await KeyTurn(*secure, key);
        const KeyTurnEnd turnEnd(secure, key);
        co_await secure->store.write(key, std::move(value));
        co_return;
    }
    settings().setValue(key, value);
    syncSettings();
}

QCoro::Task<> StorageAdapter::remove(QString key)
{
    if (!_isDevelopment) {
        const std::shared_ptr<SecureKeys> secure = _secure;
        co_await KeyTurn(*secure, key);
        const KeyTurnEnd turnEnd(secure, key);
        co_await secure->store.remove(key);
        co_return;
    }
    settings().remove(key);
    syncSettings();
}
