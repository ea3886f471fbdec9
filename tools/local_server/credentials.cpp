/*
 * Makes the random tokens, ids, codes and salts, and the SHA-256 digests kept in place of
 * passwords and tokens. Randomness comes from the system generator, and both kinds of digest pass
 * through one helper that returns 64 hex digits.
 */
#include "local_server/credentials.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace local_server::credentials {

namespace {
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system();
    // The buffer starts uninitialised, so the loop must write each byte; bounded(256) yields 0 to
    // 255.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(random->bounded(256));
    return bytes;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
} // namespace

QString newToken()
{
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newId(const QString &prefix)
{
    return prefix + QString::fromLatin1(randomBytes(8).toHex());
}

QString newCode()
{
    // Width 4 with '0' as fill keeps the length fixed: 42 becomes "0042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QLatin1Char('0'));
}

QByteArray newSalt()
{
    return randomBytes(16);
}

QString passwordHash(const QString &password, const QByteArray &salt)
{
    return sha256Hex(salt + password.toUtf8());
}

bool passwordMatches(const QString &password, const QByteArray &salt, const QString &hash)
{
    // An account seeded without a password cannot sign in until it sets one.
    if (hash.isEmpty())
        return false;
    return passwordHash(password, salt) == hash;
}

QString tokenHash(const QString &token)
{
    return sha256Hex(token.toUtf8());
}

} // namespace local_server::credentials
