#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// The content of one file to upload: a file on disk, read as it is sent so
// that it is never held whole, or bytes already in memory (a pasted or an
// edited image). Copies share the bytes.
class UploadSource
{
public:
    UploadSource() = default;
    // Bytes in memory convert on their own: every caller that holds them
    // already passes them this way.
    UploadSource(QByteArray bytes); // NOLINT(google-explicit-constructor)
    // The file's size is taken now; the upload sends that many bytes.
    static UploadSource fromFile(QString path);

    bool isFile() const { return !_path.isEmpty(); }
    // Empty for bytes in memory.
    const QString &path() const { return _path; }
    // Empty for a file.
    const QByteArray &bytes() const { return _bytes; }
    qint64 size() const { return _size; }

    // The content from its start, open for reading; null when the file
    // cannot be opened.
    std::unique_ptr<QIODevice> open() const;
    // Up to `count` bytes from the start (a type's signature); empty when
    // the file cannot be read.
    QByteArray head(qint64 count) const;

private:
    QString _path;
    QByteArray _bytes;
    qint64 _size = 0;
};
