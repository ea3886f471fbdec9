#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Whether a user is online, and when they were last seen.
class UserPresence
{
public:
    UserPresence() = default;
    UserPresence(QString userId, bool online, std::optional<QDateTime> lastSeen = std::nullopt);

    // "user_id", "online", "last_seen" (ISO 8601; a text that does not parse
    // reads as none). A value of the wrong JSON type throws json::TypeError.
    static UserPresence fromJson(const QJsonObject &json);

    const QString &userId() const { return _userId; }
    bool online() const { return _online; }
    // In UTC when the server's text carried a zone, else as written.
    const std::optional<QDateTime> &lastSeen() const { return _lastSeen; }

    // "В сети", "Только что", "5 мин назад", ... measured on the process clock.
    QString lastSeenText() const;
    QString lastSeenText(const QDateTime &now) const;

    QString toString() const;

    bool operator==(const UserPresence &other) const = default;

private:
    QString _userId;
    bool _online = false;
    std::optional<QDateTime> _lastSeen;
};
