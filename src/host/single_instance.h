#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

// One running program per user session. The first launch listens on a local
// socket in a private folder of XDG_RUNTIME_DIR; a later launch hands its
// links to it and ends without opening a window. Only quorvelin: links pass,
// each at most `maxLinkBytes` long and at most `maxLinks` per launch; the rest
// of a command line is never forwarded.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype maxLinkBytes = 8 * 1024;
    static constexpr int maxLinks = 8;
    // A launch that has not finished its message by then is dropped.
    static constexpr qint64 readTimeoutMs = 5000;

    // A quorvelin: link of acceptable size without control characters.
    static bool isLink(const QString &text);
    // The links among a program's arguments (the first, the program, is skipped).
    static QStringList linksFromArguments(const QStringList &arguments);
    // "quorvelin" in XDG_RUNTIME_DIR; empty when the session has none.
    static QString defaultFolder();

    // Creates `folder` (mode 0700) when it is missing. A folder that is not
    // a directory of this user with mode 0700 is refused, and then this
    // launch neither forwards nor listens.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);

    bool isUsable() const { return _usable; }
    QString socketPath() const;

    // Hands the links to a running program; true when one took them.
    bool forwardToRunning(const QStringList &links);
    // Becomes the running program; false when the socket cannot be served.
    bool listen();
    // Stops serving, so that a program started now becomes the running one.
    void close();

signals:
    // Another launch asked for the window, with its links (maybe none).
    void linksReceived(const QStringList &links);

private:
    bool prepareFolder();
    void acceptConnections();
    void deliver(const QByteArray &message);

    QString _folder;
    bool _usable = false;
    QLocalServer *_server = nullptr;
};
