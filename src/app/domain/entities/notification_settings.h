#pragma once

#include <QJsonObject>
#include <QString>

// How much of a scope's traffic notifies. Wire values are compared exactly;
// anything unknown (a lower-case value too) reads as allMessages.
enum class NotificationLevel { allMessages, mentionsOnly, nothing };

QString notificationLevelWireValue(NotificationLevel level);
NotificationLevel notificationLevelFromWire(const QString &value);

// The effective notification settings of one scope (the account, a space or a
// conversation). For now only the level that applies after inheritance.
class NotificationSettings
{
public:
    struct Fields
    {
        NotificationLevel level = NotificationLevel::allMessages;
    };

    NotificationSettings() = default;
    explicit NotificationSettings(Fields fields);

    // Absent keys take their defaults; a value of the wrong JSON type throws json::TypeError.
    static NotificationSettings fromJson(const QJsonObject &json);

    NotificationLevel level() const { return _f.level; }

    bool operator==(const NotificationSettings &other) const { return _f.level == other._f.level; }

private:
    Fields _f;
};
