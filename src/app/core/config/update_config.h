#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QProcessEnvironment;
class QSettings;
class QUrl;

// Settings of the self-update. It stays off unless both the manifest address
// and the publisher's Ed25519 public key are set: an unsigned update channel
// is never used.
//
// Each field is taken from, in order: the command line ("--update-manifest
// URL", "--update-key KEY", also as "--name=value"), the environment
// (QUORVELIN_UPDATE_MANIFEST, QUORVELIN_UPDATE_KEY), then the [update] group
// of the program's settings file (manifest_url, public_key).
struct UpdateConfig
{
    using ms = std::chrono::milliseconds;

    QString manifestUrl;
    // Base64 or hexadecimal text of the 32-byte key.
    QString publicKey;
    ms checkInterval { 14400000 };
    bool autoCheck = true;
    // The manifest and its signature are small; anything larger is refused.
    qint64 maxManifestBytes = 1024 * 1024;
    qint64 maxSignatureBytes = 1024;
    // A download that receives nothing for this long is given up.
    ms inactivityTimeout { 30000 };
    // An archive that unpacks to more than this is refused.
    qint64 maxUnpackedBytes = qint64(4) * 1024 * 1024 * 1024;

    static UpdateConfig production(const QStringList &arguments);
    static UpdateConfig resolve(
        const QStringList &arguments, const QProcessEnvironment &environment, const QSettings &settings);

    // The decoded key, or none when the text is not a 32-byte key.
    std::optional<QByteArray> publicKeyBytes() const;
    // Why the update is off by configuration, or none when it may run.
    std::optional<QString> whyOff() const;

    // https, or plain http to this machine only (for tests and local mirrors).
    static bool isAllowedAddress(const QUrl &url);
};
