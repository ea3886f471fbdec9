#pragma once

#include "core/time/clock.h"

#include <QString>
#include <QStringList>

// Rotating log file. Lines are buffered in memory and appended in one write
// per flush (every 2 s on the process clock); the current file is moved aside
// once it reaches 5 MiB, keeping one rotated file. Every file error is
// swallowed: logging never fails its caller.
class FileLogSink
{
public:
    static constexpr qint64 maxFileSize = 5 * 1024 * 1024;
    static constexpr int maxFiles = 2;
    static constexpr qint64 flushIntervalMs = 2000;

    explicit FileLogSink(QString directory);
    ~FileLogSink();
    FileLogSink(const FileLogSink &) = delete;
    FileLogSink &operator=(const FileLogSink &) = delete;

    const QString &directory() const { return _directory; }
    const QString &currentFilePath() const { return _currentFilePath; }
    QString rotatedFilePath() const;
    bool isClosed() const { return _closed; }

    void write(const QString &line);
    void flush();
    void close();
    void clear();
    QStringList allLogPaths() const;

private:
    void rotateIfNeeded();

    QString _directory;
    QString _buffer;
    Timer _flushTimer;
    QString _currentFilePath;
    bool _closed = false;
};
