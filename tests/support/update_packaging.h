#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// What a publisher of updates makes, made by the tests at run time: an
// Ed25519 key pair (never stored), signatures, tar.gz archives (hostile ones
// too) and the manifest that offers them.
namespace update_packaging {

struct SigningKey
{
    QByteArray publicKey;
    QByteArray secretKey;

    QString publicKeyBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
    // The 64-byte detached signature of `message`.
    QByteArray sign(const QByteArray &message) const;
};

// A fresh key pair.
SigningKey generateSigningKey();

// One entry of a test archive, written exactly as given (no checks).
struct ArchiveEntry
{
    enum class Kind { file, directory, symlink, hardlink, fifo, characterDevice };

    QString path;
    Kind kind = Kind::file;
    QByteArray content;
    int mode = 0644;
    // What a link points at.
    QString target;

    static ArchiveEntry file(QString path, QByteArray content, int mode = 0644);
    static ArchiveEntry directory(QString path);
    static ArchiveEntry symlink(QString path, QString target);
    static ArchiveEntry hardlink(QString path, QString target);
    static ArchiveEntry fifo(QString path);
    static ArchiveEntry characterDevice(QString path);
};

// Writes a gzip-compressed tar; false on failure.
bool writeTarGz(const QString &path, const QList<ArchiveEntry> &entries);
// Writes a gzip-compressed tar holding `executable` (a small script) and
// `payloadPath` of `payloadBytes` pseudo-random bytes, produced and written in
// chunks, so it never exists whole in memory.
bool writeLargeTarGz(const QString &path, const QString &executable, const QString &payloadPath, qint64 payloadBytes);

// Lower-case hexadecimal SHA-256 of a file, read in chunks.
QString sha256OfFile(const QString &path);

// The "linux" entry of a manifest.
struct ManifestEntry
{
    QString version = QStringLiteral("1.1.0");
    QString buildNumber = QStringLiteral("58");
    QString downloadUrl;
    std::optional<qint64> fileSize;
    QString sha256;
    QString releaseNotes;
    bool mandatory = false;
};

// A manifest offering `entry` for Linux, as compact JSON.
QByteArray manifestJson(const ManifestEntry &entry);
// The entry for the archive at `archivePath`, served at `url`.
ManifestEntry entryForArchive(const QString &archivePath, const QUrl &url);

} // namespace update_packaging
