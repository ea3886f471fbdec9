#pragma once

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>

// Asks the desktop's Secret Service over D-Bus whether it holds an item the
// keychain library would find for a service name and key, without loading
// that library (libsecret brings gio, gobject and more with it). Only a "none"
// from the service itself counts: whenever the answer is unsure the caller
// goes to the library as before.
namespace secret_service_probe {

// Whether the keychain library keeps its items in the Secret Service in this
// session, told from the environment as the library tells it. KDE sessions
// may keep them in KWallet instead, and a library that cannot be found leaves
// the choice to other backends: both are unsure.
using EnvironmentReader = std::function<QByteArray(const char *name)>;
bool keychainUsesSecretService(const EnvironmentReader &environment, bool secretLibraryInstalled);

// True only when the Secret Service answered and holds no such item, locked
// or not; false when it holds one or could not be asked.
[[nodiscard]] QCoro::Task<bool> holdsNoItem(QString service, QString key);

} // namespace secret_service_probe
