#include "core/storage/storage_adapter.h"

#include "core/errors/api_exception.h"

#include <QSettings>
#include <QTimer>

#include <utility>

StorageAdapter::StorageAdapter(bool isDevelopment, SettingsFactory settingsFactory, QString secureServiceName)
    : _isDevelopment(isDevelopment)
    , _settingsFactory(std::move(settingsFactory))
{
    if (!_isDevelopment)
        _secureStore.emplace(std::move(secureServiceName));
}

StorageAdapter::~StorageAdapter() = default;

// Suspends until the key's earlier operations are over. A coroutine destroyed
// while it waits leaves its place empty, so it is never resumed.
class StorageAdapter::KeyTurn
{
public:
    explicit KeyTurn(std::shared_ptr<KeyQueue> queue)
        : _queue(std::move(queue))
    {
    }
    KeyTurn(KeyTurn &&) = default; // the compiler moves the operand into the frame
    KeyTurn &operator=(KeyTurn &&) = delete;
    ~KeyTurn()
    {
        if (_waiter)
            _waiter->handle = {};
    }

    bool await_ready() const noexcept { return !std::exchange(_queue->busy, true); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        _waiter = std::make_shared<TurnWaiter>(TurnWaiter { waiting });
        _queue->waiting.push_back(_waiter);
    }
    void await_resume() noexcept { _waiter.reset(); }

private:
    std::shared_ptr<KeyQueue> _queue;
    std::shared_ptr<TurnWaiter> _waiter;
};

// Hands the key to the next operation however this one ends: finished,
// failed, or its coroutine destroyed. The next one is resumed from the event
// loop, never from inside a coroutine being torn down, and only while the
// adapter still exists.
class StorageAdapter::KeyTurnEnd
{
public:
    KeyTurnEnd(const std::shared_ptr<KeyQueues> &queues, QString key)
        : _queues(queues)
        , _key(std::move(key))
    {
    }
    KeyTurnEnd(const KeyTurnEnd &) = delete;
    KeyTurnEnd &operator=(const KeyTurnEnd &) = delete;
    ~KeyTurnEnd()
    {
        QTimer::singleShot(0, [queues = _queues, key = _key] { passTurn(queues, key); });
    }

private:
    static void passTurn(const std::weak_ptr<KeyQueues> &weakQueues, const QString &key)
    {
        const std::shared_ptr<KeyQueues> queues = weakQueues.lock();
        if (!queues)
            return;
        const auto found = queues->find(key);
        if (found == queues->end())
            return;
        const std::shared_ptr<KeyQueue> queue = *found;
        while (!queue->waiting.empty()) {
            const std::shared_ptr<TurnWaiter> next = queue->waiting.front();
            queue->waiting.pop_front();
            if (const std::coroutine_handle<> handle = std::exchange(next->handle, {})) {
                handle.resume(); // the key stays busy: the turn is now that operation's
                return;
            }
        }
        queues->erase(found);
    }

    std::weak_ptr<KeyQueues> _queues;
    QString _key;
};

StorageAdapter::KeyTurn StorageAdapter::turnFor(const QString &key)
{
    std::shared_ptr<KeyQueue> &queue = (*_keyQueues)[key];
    if (!queue)
        queue = std::make_shared<KeyQueue>();
    return KeyTurn(queue);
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
        const KeyTurnEnd turnEnd(_keyQueues, key);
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
        const KeyTurnEnd turnEnd(_keyQueues, key);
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
        const KeyTurnEnd turnEnd(_keyQueues, key);
        co_await _secureStore->remove(key);
        co_return;
    }
    settings().remove(key);
    syncSettings();
}
