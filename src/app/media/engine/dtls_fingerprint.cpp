/*
 * Hashes the first certificate in a PEM text and compares it with the SHA-256 fingerprint among
 * the server's parameters.
 */
#include "media/engine/dtls_fingerprint.h"

#include <QCryptographicHash>

std::optional<QString> sha256Fingerprint(const QByteArray &pem)
{
    static const QByteArray begin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
    static const QByteArray end = QByteArrayLiteral("-----END CERTIFICATE-----");
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = from < 0 ? -1 : pem.indexOf(end, from);
    if (to < 0)
        return std::nullopt;
    // The strict decoding below fails on whitespace, so line breaks become spaces here and the
    // spaces are removed.
    const QByteArray body
        = pem.mid(from + begin.size(), to - from - begin.size()).simplified().replace(' ', QByteArray());
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(decoded.decoded, QCryptographicHash::Sha256);
    // Upper-case pairs joined by colons, such as 0A:FF. certificateMatches compares exactly, so
    // the expected value needs this same form.
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

bool certificateMatches(const QByteArray &pem, const DtlsParameters &server)
{
    const std::optional<DtlsFingerprint> expected = server.sha256();
    const std::optional<QString> actual = sha256Fingerprint(pem);
    return expected && actual && expected->value == *actual;
}
