#include "core/storage/storage_adapter.h"

#include "core/errors/api_exception.h"

#include <QSettings>

StorageAdapter::StorageAdapter(bool isDevelopment, SettingsFactory settingsFactory, QString secureServiceName)
    : _isDevelopment(isDevelopment)
    , _settingsFactory(std::move(settingsFactory))
{
    if (!_isDevelopment)
        _secureStore.emplace(std::move(secureServiceName));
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
        throw UnknownApiException(QStringLiteral("Preferences storage could not be saved: access error"),
                                  store.fileName());
    case QSettings::FormatError:
        throw UnknownApiException(QStringLiteral("Preferences storage could not be saved: format error"),
                                  store.fileName());
    }
}

QCoro::Task<std::optional<QString>> StorageAdapter::read(QString key)
{
    if (!_isDevelopment)
        co_return co_await _secureStore->read(std::move(key));
    QSettings &store = settings();
    if (!store.contains(key))
        co_return std::nullopt;
    co_return store.value(key).toString();
}

QCoro::Task<> StorageAdapter::write(QString key, QString value)
{
    if (!_isDevelopment) {
        co_await _secureStore->write(std::move(key), std::move(value));
        co_return;
    }
    settings().setValue(key, value);
    syncSettings();
}

QCoro::Task<> StorageAdapter::remove(QString key)
{
    if (!_isDevelopment) {
        co_await _secureStore->remove(std::move(key));
        co_return;
    }
    settings().remove(key);
    syncSettings();
}
