#pragma once

#include <QObject>

class QSocketNotifier;

namespace local_server {

// Reads lines from a file descriptor (standard input) on the event loop.
// The end of input only stops reading: a server started in the background
// with nothing on its standard input keeps running.
class LineReader : public QObject
{
    Q_OBJECT
public:
    explicit LineReader(int fd, QObject *parent = nullptr);

signals:
    void lineRead(const QString &line);

private:
    void readAvailable();

    int _fd;
    QSocketNotifier *_notifier;
    QByteArray _buffer;
};

} // namespace local_server
