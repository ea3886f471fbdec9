#pragma once

#include "core/storage/secure_store_client.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <QHash>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Text values by text key, kept in the secure credential store, or in the plain
// preferences store when the development flag is on. Errors are not caught
// here; they reach the caller.
class StorageAdapter
{
public:
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

    // Without a factory the preferences store is the application's default
    // QSettings. `secureServiceName` names the credential store's service.
    explicit StorageAdapter(bool isDevelopment, SettingsFactory settingsFactory = {},
        QString secureServiceName = SecureStoreClient::defaultServiceName());
    ~StorageAdapter();

    StorageAdapter(const StorageAdapter &) = delete;
    StorageAdapter &operator=(const StorageAdapter &) = delete;

    bool isDevelopment() const { return _isDevelopment; }

    [[nodiscard]] QCoro::Task<std::optional<QString>> read(QString key);
    [[nodiscard]] QCoro::Task<> write(QString key, QString value);
    [[nodiscard]] QCoro::Task<> remove(QString key);

private:
    // The secure store's jobs on one key can finish in any order (a read's
    // look-up may answer before a write started earlier has landed), so
    // operations on one key take turns, in the order they started.
    struct TurnWaiter
    {
        std::coroutine_handle<> handle; // empty once its coroutine is gone
    };
    struct KeyQueue
    {
        bool busy = false;
        std::deque<std::shared_ptr<TurnWaiter>> waiting;
    };
    using KeyQueues = QHash<QString, std::shared_ptr<KeyQueue>>;
    class KeyTurn;
    class KeyTurnEnd;
    KeyTurn turnFor(const QString &key);

    QSettings &settings();
    void syncSettings();

    bool _isDevelopment;
    std::optional<SecureStoreClient> _secureStore; // only when the flag is off
    std::unique_ptr<QSettings> _settings; // obtained on first use, then kept
    SettingsFactory _settingsFactory;
    // Shared with the turns under way, which may end after the adapter.
    std::shared_ptr<KeyQueues> _keyQueues = std::make_shared<KeyQueues>();
};
