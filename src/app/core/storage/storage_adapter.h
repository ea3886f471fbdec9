#pragma once

#include "core/storage/secure_store_client.h"

#include <QCoro/QCoroTask>
#include <QString>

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
    // The credential store runs concurrent jobs in no set order: a read could
    // miss a write started before it, and two writes could land in reverse.
    // Operations on one key therefore take turns, in the order they started.
    // The store and its turns are shared with the operations under way, which
    // may end after the adapter is gone.
    struct SecureKeys;
    class KeyTurn;
    class KeyTurnEnd;

    QSettings &settings();
    void syncSettings();

    bool _isDevelopment;
    std::shared_ptr<SecureKeys> _secure; // only when the flag is off
    std::unique_ptr<QSettings> _settings; // obtained on first use, then kept
    SettingsFactory _settingsFactory;
};
