#include "data/update/update_signature.h"

#include <sodium.h>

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
    if (sodium_init() < 0)
        return false;
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData()))
        == 0;
}

} // namespace update_signature
