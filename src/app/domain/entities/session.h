#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One device on which the account is signed in. Whether it is the device in
// use is the server's word ("is_current"); the client never guesses it from
// its own stored session id.
class Session
{
public:
    struct Fields
    {
        QString sessionId {};
        QString deviceName {};
        QString deviceType = QStringLiteral("unknown");
        QString ipAddress {};
        QString location {};
        QDateTime lastUsedAt {};
        bool isCurrent = false;
    };

    Session() = default;
    explicit Session(Fields fields);

    // Strict: a missing "session_id", "last_used_at" or "created_at", a time
    // that does not parse, or a value of the wrong JSON type throws.
    static Session fromJson(const QJsonObject &json);

    const QString &sessionId() const { return _f.sessionId; }
    const QString &deviceName() const { return _f.deviceName; }
    const QString &deviceType() const { return _f.deviceType; }
    const QString &ipAddress() const { return _f.ipAddress; }
    const QString &location() const { return _f.location; }
    // As the server sent it: a time in UTC stays in UTC.
    const QDateTime &lastUsedAt() const { return _f.lastUsedAt; }
    bool isCurrent() const { return _f.isCurrent; }

    bool operator==(const Session &other) const { return _f.sessionId == other._f.sessionId; }
    // Every field equal, not only the id.
    bool sameFields(const Session &other) const;

private:
    Fields _f;
};
