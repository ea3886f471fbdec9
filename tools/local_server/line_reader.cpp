/*
 * Collects bytes from a descriptor whenever it becomes readable and emits each complete line,
 * trimmed, keeping an unfinished tail for the next read.
 */
#include "local_server/line_reader.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace local_server {

LineReader::LineReader(int fd, QObject *parent)
    : QObject(parent)
    , _fd(fd)
    , _notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(_notifier, &QSocketNotifier::activated, this, &LineReader::readAvailable);
}

void LineReader::readAvailable()
{
    char chunk[4096];
    const ssize_t got = ::read(_fd, chunk, sizeof chunk);
    if (got <= 0) {
        // A descriptor at its end stays readable, so the notifier would fire endlessly; an
        // unterminated last line is still emitted.
        _notifier->setEnabled(false);
        if (!_buffer.isEmpty())
            emit lineRead(QString::fromUtf8(std::exchange(_buffer, {})).trimmed());
        return;
    }
    _buffer.append(chunk, got);
    qsizetype end;
    while ((end = _buffer.indexOf('\n')) >= 0) {
        const QByteArray line = _buffer.left(end);
        _buffer.remove(0, end + 1);
        emit lineRead(QString::fromUtf8(line).trimmed());
    }
}

} // namespace local_server

#include "moc_line_reader.cpp"
