#include "domain/entities/notification_settings.h"

#include "core/json/json_read.h"

QString notificationLevelWireValue(NotificationLevel level)
{
    switch (level) {
    case NotificationLevel::mentionsOnly:
        return QStringLiteral("MENTIONS_ONLY");
    case NotificationLevel::nothing:
        return QStringLiteral("NOTHING");
    case NotificationLevel::allMessages:
        break;
    }
    return QStringLiteral("ALL_MESSAGES");
}

NotificationLevel notificationLevelFromWire(const QString &value)
{
    if (value == QLatin1String("MENTIONS_ONLY"))
        return NotificationLevel::mentionsOnly;
    if (value == QLatin1String("NOTHING"))
        return NotificationLevel::nothing;
    return NotificationLevel::allMessages;
}

NotificationSettings::NotificationSettings(Fields fields)
    : _f(fields)
{
}

NotificationSettings NotificationSettings::fromJson(const QJsonObject &json)
{
    Fields f;
    f.level = notificationLevelFromWire(json::string(json, QStringLiteral("effective_level")));
    return NotificationSettings(f);
}
