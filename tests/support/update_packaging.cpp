/*
 * Builds update fixtures for tests: keys and signatures through libsodium, gzip-compressed tar
 * files through libarchive, and the JSON manifest that describes them. Both archive writers open
 * their output through the same helper, send a header and then any body for each entry, and report
 * success only once the archive has closed without error. Size and hash for the manifest are read
 * back from the file on disk, so the archive has to be finished first.
 */
#include "update_packaging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace update_packaging {
namespace {
// Releases the writer on every early return. archive_write_free also closes an archive that is
// still open, but nobody sees the result here, so the writing functions close explicitly on
// success.
struct ArchiveWriterFree
{
    void operator()(archive *writer) const { archive_write_free(writer); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriterFree>;

struct EntryFree
{
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// Gives an empty pointer when the output cannot be opened; the half-configured writer is freed on
// the way out. Filter, format and options must be set before the open, and the option string
// addresses the gzip filter by name, so that filter has to be added first.
ArchiveWriter openTarGz(const QString &path)
{
    ArchiveWriter writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    // Speed over size: most test payloads do not compress anyway.
    archive_write_set_options(writer.get(), "gzip:compression-level=1");
    if (archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return nullptr;
    return writer;
}

// The tar header goes out before the body, so `size` must already be the exact number of bytes
// that follow, and 0 for an entry without a body. The fixed modification time keeps the header
// independent of when the test runs.
Entry makeEntry(const QString &path, mode_t type, int mode, qint64 size)
{
    Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), path.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), mode);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    return entry;
}

// xorshift64*: fast, and the same bytes on every run.
class PayloadBytes
{
public:
    // Each step yields eight bytes, lowest first, and the state carries over to the next call. A
    // size that is not a multiple of eight discards the rest of the last value: 13 bytes take two
    // steps, the second giving five.
    void fill(char *data, qint64 size)
    {
        for (qint64 i = 0; i < size; i += 8) {
            _state ^= _state >> 12;
            _state ^= _state << 25;
            _state ^= _state >> 27;
            const quint64 value = _state * 2685821657736338717ULL;
            for (qint64 b = 0; b < 8 && i + b < size; ++b)
                data[i + b] = static_cast<char>(value >> (8 * b));
        }
    }

private:
    // Must not be zero: shifts and xors would keep it zero, and so would every byte produced.
    quint64 _state = 0x9E3779B97F4A7C15ULL;
};
} // namespace

// Needs a key filled by generateSigningKey(): libsodium reads the full secret key length from the
// pointer and cannot notice a shorter buffer. The signature length is fixed, so it is not asked
// for.
QByteArray SigningKey::sign(const QByteArray &message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()), static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

SigningKey generateSigningKey()
{
    // sodium_init() returns 1 when the library is already set up, so making several keys in one
    // process works; only a negative result is a failure.
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    SigningKey key;
    // libsodium writes straight into these buffers, so they need their full size beforehand.
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
        reinterpret_cast<unsigned char *>(key.secretKey.data()));
    return key;
}

ArchiveEntry ArchiveEntry::file(QString path, QByteArray content, int mode)
{
    // The values are positional and follow the field order of ArchiveEntry, so reordering its
    // fields means changing all of these factories.
    return { std::move(path), Kind::file, std::move(content), mode, {} };
}

ArchiveEntry ArchiveEntry::directory(QString path)
{
    return { std::move(path), Kind::directory, {}, 0755, {} };
}

ArchiveEntry ArchiveEntry::symlink(QString path, QString target)
{
    return { std::move(path), Kind::symlink, {}, 0777, std::move(target) };
}

ArchiveEntry ArchiveEntry::hardlink(QString path, QString target)
{
    return { std::move(path), Kind::hardlink, {}, 0644, std::move(target) };
}

ArchiveEntry ArchiveEntry::fifo(QString path)
{
    return { std::move(path), Kind::fifo, {}, 0644, {} };
}

ArchiveEntry ArchiveEntry::characterDevice(QString path)
{
    return { std::move(path), Kind::characterDevice, {}, 0644, {} };
}

bool writeTarGz(const QString &path, const QList<ArchiveEntry> &entries)
{
    ArchiveWriter writer = openTarGz(path);
    if (!writer)
        return false;
    for (const ArchiveEntry &item : entries) {
        Entry entry;
        switch (item.kind) {
        case ArchiveEntry::Kind::file:
            entry = makeEntry(item.path, AE_IFREG, item.mode, item.content.size());
            break;
        case ArchiveEntry::Kind::directory:
            entry = makeEntry(item.path, AE_IFDIR, item.mode, 0);
            break;
        case ArchiveEntry::Kind::symlink:
            entry = makeEntry(item.path, AE_IFLNK, item.mode, 0);
            archive_entry_set_symlink(entry.get(), item.target.toUtf8().constData());
            break;
        case ArchiveEntry::Kind::hardlink:
            // A tar hard link names another path and carries no body here, so its size is 0 even
            // though its type is that of a regular file.
            entry = makeEntry(item.path, AE_IFREG, item.mode, 0);
            archive_entry_set_hardlink(entry.get(), item.target.toUtf8().constData());
            break;
        case ArchiveEntry::Kind::fifo:
            entry = makeEntry(item.path, AE_IFIFO, item.mode, 0);
            break;
        case ArchiveEntry::Kind::characterDevice:
            entry = makeEntry(item.path, AE_IFCHR, item.mode, 0);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        }
        // Anything but ARCHIVE_OK ends the write, warnings included. A partly written file may
        // then remain at `path`.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return false;
        // An empty file is complete with its header alone. archive_write_data returns the bytes
        // taken or a negative code, so one comparison catches short writes and errors alike.
        if (item.kind == ArchiveEntry::Kind::file && !item.content.isEmpty()
            && archive_write_data(writer.get(), item.content.constData(), item.content.size()) != item.content.size())
            return false;
    }
    // Closing writes the end of the tar and flushes the compressor, so a full disk may show up
    // only here.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

bool writeLargeTarGz(const QString &path, const QString &executable, const QString &payloadPath, qint64 payloadBytes)
{
    ArchiveWriter writer = openTarGz(path);
    if (!writer)
        return false;
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    Entry program = makeEntry(executable, AE_IFREG, 0755, script.size());
    if (archive_write_header(writer.get(), program.get()) != ARCHIVE_OK
        || archive_write_data(writer.get(), script.constData(), script.size()) != script.size())
        return false;
    Entry payload = makeEntry(payloadPath, AE_IFREG, 0644, payloadBytes);
    if (archive_write_header(writer.get(), payload.get()) != ARCHIVE_OK)
        return false;
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    PayloadBytes bytes;
    // For 2,500,000 bytes this writes two chunks of 1,048,576 and one of 402,848. The full chunk
    // size is a multiple of eight, so no generated bytes are lost between chunks and the payload
    // is one continuous stream.
    for (qint64 written = 0; written < payloadBytes;) {
        const qint64 size = std::min(kChunk, payloadBytes - written);
        bytes.fill(chunk.data(), size);
        if (archive_write_data(writer.get(), chunk.constData(), size) != size)
            return false;
        written += size;
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

QString sha256OfFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty string, which no real hash can be.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray manifestJson(const ManifestEntry &entry)
{
    QJsonObject platformEntry;
    platformEntry.insert(QStringLiteral("version"), entry.version);
    platformEntry.insert(QStringLiteral("build_number"), entry.buildNumber);
    platformEntry.insert(QStringLiteral("download_url"), entry.downloadUrl);
    // An unset size leaves the key out, while a size of 0 is still written. The double holds whole
    // sizes exactly up to 2^53.
    if (entry.fileSize)
        platformEntry.insert(QStringLiteral("file_size"), double(*entry.fileSize));
    platformEntry.insert(QStringLiteral("sha256"), entry.sha256);
    if (!entry.releaseNotes.isEmpty())
        platformEntry.insert(QStringLiteral("release_notes"), entry.releaseNotes);
    platformEntry.insert(QStringLiteral("mandatory"), entry.mandatory);
    return QJsonDocument(QJsonObject { { QStringLiteral("linux"), platformEntry } }).toJson(QJsonDocument::Compact);
}

ManifestEntry entryForArchive(const QString &archivePath, const QUrl &url)
{
    ManifestEntry entry;
    entry.downloadUrl = url.toString();
    entry.fileSize = QFile(archivePath).size();
    entry.sha256 = sha256OfFile(archivePath);
    return entry;
}

} // namespace update_packaging
