/*
 * Decides whether the keychain library would use the Secret Service and, if so, asks that service
 * directly for an item. holdsNoItem first consults the cached environment decision, then the
 * session bus, and gives up with false at each point where the answer would be uncertain. Only a
 * valid reply with two empty lists yields true.
 */
#include "core/storage/secret_service_probe.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>

namespace secret_service_probe {
namespace {

// The file name the keychain library loads libsecret by.
const QString kSecretLibrary = QStringLiteral("libsecret-1.so.0");

// Looks for the file without loading it. LD_LIBRARY_PATH folders come first, then Qt's own library
// folder and the usual system folders; empty path entries are dropped.
bool secretLibraryInstalled()
{
    QStringList folders = qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::LibrariesPath) << QStringLiteral("/usr/lib/x86_64-linux-gnu")
            << QStringLiteral("/lib/x86_64-linux-gnu") << QStringLiteral("/usr/lib64") << QStringLiteral("/usr/lib");
    for (const QString &folder : std::as_const(folders)) {
        if (QFileInfo::exists(QDir(folder).filePath(kSecretLibrary)))
            return true;
    }
    return false;
}

// Worked out on the first call and kept for the life of the process, so later changes to the
// environment or to the installed library are not noticed.
bool cachedKeychainUsesSecretService()
{
    static const bool uses = keychainUsesSecretService(
        [](const char *name) { return qgetenv(name); }, secretLibraryInstalled());
    return uses;
}

} // namespace

bool keychainUsesSecretService(const EnvironmentReader &environment, bool secretLibraryInstalled)
{
    if (!secretLibraryInstalled)
        return false;
    // An explicit backend choice settles the matter before any desktop is considered.
    const QByteArray backend = environment("QTKEYCHAIN_BACKEND");
    if (!backend.isEmpty())
        return backend == "libsecret";
    const QByteArray desktop = environment("XDG_CURRENT_DESKTOP");
    // These names must match exactly. A value such as "ubuntu:GNOME" falls through to the KDE
    // checks and still ends in true when none of them finds a sign of KDE.
    if (desktop == "GNOME" || desktop == "Unity" || desktop == "XFCE")
        return true;
    if (desktop.toUpper().contains("KDE"))
        return false;
    const QByteArray session = environment("DESKTOP_SESSION").toLower();
    if (session.contains("kde") || session.contains("plasma"))
        return false;
    return environment("KDE_FULL_SESSION").isEmpty() && environment("KDE_SESSION_VERSION").isEmpty();
}

QCoro::Task<bool> holdsNoItem(QString service, QString key)
{
    if (!cachedKeychainUsesSecretService())
        co_return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Qt D-Bus can only marshal the string map as a call argument once its type is registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The keychain library finds items by these two attributes alone.
    const QMap<QString, QString> attributes { { QStringLiteral("user"), key }, { QStringLiteral("server"), service } };
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("SearchItems"));
    call << QVariant::fromValue(attributes);
    QDBusPendingCall pending = bus.asyncCall(call);
    const QDBusMessage message = co_await pending;
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply(message);
    if (!reply.isValid())
        co_return false;
    // The service returns unlocked and locked items in separate lists. A locked item exists too,
    // so both must be empty.
    co_return reply.argumentAt<0>().isEmpty() && reply.argumentAt<1>().isEmpty();
}

} // namespace secret_service_probe
