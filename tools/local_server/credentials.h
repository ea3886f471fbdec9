#pragma once

#include <QByteArray>
#include <QString>

// Secrets of the local server. Passwords are kept as a salted SHA-256 and
// tokens as their SHA-256 only, so neither the state file nor a log line ever
// holds one that works.
namespace local_server::credentials {

// 32 random bytes in base64url, from the system's random source.
QString newToken();
// `prefix` followed by 16 random hex digits.
QString newId(const QString &prefix);
// Four random digits, leading zeros kept.
QString newCode();
QByteArray newSalt();

QString passwordHash(const QString &password, const QByteArray &salt);
bool passwordMatches(const QString &password, const QByteArray &salt, const QString &hash);
QString tokenHash(const QString &token);

} // namespace local_server::credentials
