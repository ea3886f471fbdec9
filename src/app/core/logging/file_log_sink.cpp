/*
 * Gathers log lines in memory and appends them to a file on a repeating timer, moving the file
 * aside once it has grown too large. close() stops the timer and writes what is left.
 */
#include "core/logging/file_log_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The path is built from the member, since the parameter has been moved from; this needs
// _directory declared before _currentFilePath.
FileLogSink::FileLogSink(QString directory)
    : _directory(std::move(directory))
    , _currentFilePath(_directory + QStringLiteral("/quorvelin.log"))
{
    QDir().mkpath(_directory);
    _flushTimer.setSingleShot(false);
    _flushTimer.setInterval(flushIntervalMs);
    QObject::connect(&_flushTimer, &Timer::timeout, &_flushTimer, [this] { flush(); });
    _flushTimer.start();
}

FileLogSink::~FileLogSink()
{
    _flushTimer.stop();
}

QString FileLogSink::rotatedFilePath() const
{
    return _currentFilePath + QStringLiteral(".1");
}

void FileLogSink::write(const QString &line)
{
    if (_closed)
        return;
    _buffer += line;
    _buffer += QLatin1Char('\n');
}

void FileLogSink::flush()
{
    if (_buffer.isEmpty())
        return;
    // Taken before any file work: lines written meanwhile wait for the next flush.
    const QByteArray bytes = std::exchange(_buffer, QString()).toUtf8();
    QFile file(_currentFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const qint64 written = file.write(bytes);
    file.close();
    if (written != bytes.size())
        return;
    // Checked after the write, so a file may pass the limit by part of one batch.
    rotateIfNeeded();
}

void FileLogSink::rotateIfNeeded()
{
    if (QFileInfo(_currentFilePath).size() < maxFileSize)
        return;
    const QString rotated = rotatedFilePath();
    // QFile::rename does not overwrite, so the older file must go first. If it cannot, appending
    // continues.
    if (QFile::exists(rotated) && !QFile::remove(rotated))
        return;
    QFile::rename(_currentFilePath, rotated);
}

void FileLogSink::close()
{
    // Set before the flush: write() refuses new lines, while flush() ignores the flag.
    _closed = true;
    _flushTimer.stop();
    flush();
}

void FileLogSink::clear()
{
    _buffer.clear();
    QFile::remove(_currentFilePath);
    QFile::remove(rotatedFilePath());
}

QStringList FileLogSink::allLogPaths() const
{
    QStringList paths { _currentFilePath };
    if (QFile::exists(rotatedFilePath()))
        paths << rotatedFilePath();
    return paths;
}
