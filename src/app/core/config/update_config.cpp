/*
 * Gathers the update settings from three sources and judges whether they are usable. Resolving
 * only picks and trims text; nothing is rejected at that point. The checks run when asked:
 * whyOff() goes from missing values to malformed ones and decodes the key through
 * publicKeyBytes(), so a bad key shows up there as a reason and not as a failure while loading.
 */
#include "core/config/update_config.h"

#include "core/config/launch_options.h"
#include "core/network/address_policy.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {
constexpr int kEd25519KeyBytes = 32;

// The key written as hex digits, two a byte. Checked by hand: a regular
// expression here would compile a pattern at every start.
bool isHexKey(const QByteArray &text)
{
    // For 32 bytes this means exactly 64 digits; a shorter or longer run is left to the Base64
    // branch.
    return text.size() == 2 * kEd25519KeyBytes && std::all_of(text.cbegin(), text.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

QString firstSet(const QStringList &arguments, const QString &option, const QProcessEnvironment &environment,
    const QString &variable, const QSettings &settings, const QString &key)
{
    // An option that is present wins even with an empty value, so "--update-key=" hides a key from
    // the environment or the settings file. An empty environment variable, in contrast, counts as
    // not set.
    if (auto value = launch_options::value(arguments, option))
        return value->trimmed();
    if (const QString value = environment.value(variable); !value.isEmpty())
        return value.trimmed();
    return settings.value(key).toString().trimmed();
}
} // namespace

UpdateConfig UpdateConfig::production(const QStringList &arguments)
{
    const QSettings settings;
    return resolve(arguments, QProcessEnvironment::systemEnvironment(), settings);
}

UpdateConfig UpdateConfig::resolve(
    const QStringList &arguments, const QProcessEnvironment &environment, const QSettings &settings)
{
    UpdateConfig config;
    config.manifestUrl = firstSet(arguments, launch_options::updateManifest(), environment,
        QStringLiteral("QUORVELIN_UPDATE_MANIFEST"), settings, QStringLiteral("update/manifest_url"));
    config.publicKey = firstSet(arguments, launch_options::updateKey(), environment,
        QStringLiteral("QUORVELIN_UPDATE_KEY"), settings, QStringLiteral("update/public_key"));
    return config;
}

std::optional<QByteArray> UpdateConfig::publicKeyBytes() const
{
    const QByteArray text = publicKey.trimmed().toLatin1();
    QByteArray bytes;
    // Hex must be tried first: 64 hex digits are also well-formed Base64, but would decode to 48
    // bytes and fail the length check below.
    if (isHexKey(text)) {
        bytes = QByteArray::fromHex(text);
    } else {
        // Stops at the first bad character; the default decoding would skip it and could turn a
        // mistyped key into other bytes.
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        bytes = *decoded;
    }
    if (bytes.size() != kEd25519KeyBytes)
        return std::nullopt;
    return bytes;
}

std::optional<QString> UpdateConfig::whyOff() const
{
    if (manifestUrl.isEmpty())
        return QStringLiteral("no manifest address is set");
    if (publicKey.isEmpty())
        return QStringLiteral("no update public key is set");
    if (!publicKeyBytes())
        return QStringLiteral("the update public key is not a 32-byte Ed25519 key");
    if (!isAllowedAddress(QUrl(manifestUrl)))
        return QStringLiteral("the manifest address must use https");
    return std::nullopt;
}

bool UpdateConfig::isAllowedAddress(const QUrl &url)
{
    // An address with a user name or password in it is refused whatever its scheme.
    return url.userInfo().isEmpty() && isHttpsOrLoopback(url);
}
