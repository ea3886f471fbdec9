#pragma once

#include <QString>
#include <QStringList>

namespace local_server {

class Backend;
class LocalServer;

// Commands typed on the server's standard input (or written there by a test):
// each line is one command, answered with lines to print.
class ConsoleCommands
{
public:
    struct Result
    {
        QStringList lines;
        bool quit = false;
    };

    ConsoleCommands(Backend &backend, LocalServer &server);

    Result run(const QString &line);
    static QStringList help();

private:
    Backend &_backend;
    LocalServer &_server;
};

} // namespace local_server
