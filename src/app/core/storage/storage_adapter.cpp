#include "core/storage/storage_adapter.h"

#include "core/errors/api_exception.h"

#include <QSettings>

#include <utility>

StorageAdapter::StorageAdapter(bool isDevelopment, SettingsFactory settingsFactory, QString secureServiceName)
    : _isDevelopment(isDevelopment)
    , _settingsFactory(std::move(settingsFactory))
{
    if (!_isDevelopment)
        _secureStore.emplace(std::move(secureServiceName));
}

StorageAdapter::~StorageAdapter() = default;

// Suspends until the key's earlier operations are over.
class StorageAdapter::KeyTurn
{
public:
    explicit KeyTurn(std::shared_ptr<KeyQueue> queue)
        : _queue(std::move(queue))
    {
    }
    bool await_ready() const noexcept { return !std::exchange(_queue->busy, true); }
    void await_suspend(std::coroutine_handle<> waiting) { _queue->waiting.push_back(waiting); }
    void await_resume() const noexcept { }

private:
    std::shared_ptr<KeyQueue> _queue;
};

// Hands the key to the next operation however this one ends.
class StorageAdapter::KeyTurnEnd
{
public:
    KeyTurnEnd(StorageAdapter &adapter, QString key)
        : _adapter(adapter)
        , _key(std::move(key))
    {
    }
    KeyTurnEnd(const KeyTurnEnd &) = delete;
    KeyTurnEnd &operator=(const KeyTurnEnd &) = delete;
    ~KeyTurnEnd() { _adapter.endTurn(_key); }

private:
    StorageAdapter &_adapter;
    QString _key;
};

StorageAdapter::KeyTurn StorageAdapter::turnFor(const QString &key)
{
    std::shared_ptr<KeyQueue> &queue = _keyQueues[key];
    if (!queue)
        queue = std::make_shared<KeyQueue>();
    return KeyTurn(queue);
}

void StorageAdapter::endTurn(const QString &key)
{
    const auto found = _keyQueues.find(key);
    if (found == _keyQueues.end())
        return;
    const std::shared_ptr<KeyQueue> queue = *found;
    if (queue->waiting.empty()) {
        _keyQueues.erase(found);
        return;
    }
    // The key stays busy: the turn passes straight to the next in line.
    const std::coroutine_handle<> next = queue->waiting.front();
    queue->waiting.pop_front();
    next.resume();
}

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
        co_await turnFor(key);
        const KeyTurnEnd turnEnd(*this, key);
        co_return co_await _secureStore->read(key);
    }
    QSettings &store = settings();
    if (!store.contains(key))
        co_return std::nullopt;
    co_return store.value(key).toString();
}

QCoro::Task<> StorageAdapter::write(QString key, QString value)
{
    if (!_isDevelopment) {
        co_await turnFor(key);
        const KeyTurnEnd turnEnd(*this, key);
        co_await _secureStore->write(key, std::move(value));
        co_return;
    }
    settings().setValue(key, value);
    syncSettings();
}

QCoro::Task<> StorageAdapter::remove(QString key)
{
    if (!_isDevelopment) {
        co_await turnFor(key);
        const KeyTurnEnd turnEnd(*this, key);
        co_await _secureStore->remove(key);
        co_return;
    }
    settings().remove(key);
    syncSettings();
}
