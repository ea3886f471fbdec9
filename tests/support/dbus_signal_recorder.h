#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <vector>

// Every signal of one interface and name that a connection hears, in order.
class DBusSignalRecorder : public QObject
{
    Q_OBJECT
public:
    DBusSignalRecorder(QDBusConnection connection, const QString &interface, const QString &name)
    {
        subscribed = connection.connect(QString(), QString(), interface, name, this, SLOT(record(QDBusMessage)));
    }

    bool subscribed = false;
    std::vector<QDBusMessage> messages;

public slots:
    void record(const QDBusMessage &message) { messages.push_back(message); }
};
