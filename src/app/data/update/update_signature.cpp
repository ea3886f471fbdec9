#include "data/update/update_signature.h"

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include <QLibrary>

#include <sodium.h>

namespace {
// The two libsodium functions a check calls. The library is loaded when a
// signature is first checked instead of with the program: it was loaded and
// relocated at every start for something done once in a while.
struct SodiumLibrary
{
    decltype(&sodium_init) init = nullptr;
    decltype(&crypto_sign_verify_detached) verifyDetached = nullptr;
};

SodiumLibrary loadSodium()
{
    SodiumLibrary loaded;
    // libsodium.so.23, its name since version 1.0.15. Never unloaded.
    QLibrary library(QStringLiteral("sodium"), 23);
    if (!library.load()) {
        consolePrint(lcData(), QStringLiteral("UpdateSignature: cannot load libsodium: ") + library.errorString());
        return loaded;
    }
    loaded.init = reinterpret_cast<decltype(loaded.init)>(library.resolve("sodium_init"));
    loaded.verifyDetached
        = reinterpret_cast<decltype(loaded.verifyDetached)>(library.resolve("crypto_sign_verify_detached"));
    return loaded;
}

// The loaded library, initialised; nullptr when it cannot be used.
const SodiumLibrary *sodium()
{
    static const SodiumLibrary loaded = loadSodium();
    static const bool ready = loaded.init && loaded.verifyDetached && loaded.init() >= 0;
    return ready ? &loaded : nullptr;
}
} // namespace

namespace update_signature {

std::optional<QByteArray> parse(const QByteArray &file)
{
    if (file.size() == crypto_sign_BYTES)
        return file;
    const auto decoded = QByteArray::fromBase64Encoding(file.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() != crypto_sign_BYTES)
        return std::nullopt;
    return *decoded;
}

bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    const SodiumLibrary *library = sodium();
    if (!library)
        return false;
    return library->verifyDetached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

} // namespace update_signature
