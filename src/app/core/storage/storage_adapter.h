#pragma once

#include "core/storage/secure_store_client.h"

#include <QString>
#include <QCoro/QCoroTask>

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
    QSettings &settings();
    void syncSettings();

    bool _isDevelopment;
    std::optional<SecureStoreClient> _secureStore; // only when the flag is off
    std::unique_ptr<QSettings> _settings;          // obtained on first use, then kept
    SettingsFactory _settingsFactory;
};
