#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// How much of a scope's traffic notifies. Wire values are compared exactly;
// anything unknown (a lower-case value too) reads as allMessages.
enum class NotificationLevel { allMessages, mentionsOnly, nothing };

QString notificationLevelWireValue(NotificationLevel level);
NotificationLevel notificationLevelFromWire(const QString &value);
QString notificationLevelName(NotificationLevel level);

// Whether calls ring; anything unknown reads as always.
enum class CallRingPolicy { always, whenNotDnd, never };

QString callRingPolicyWireValue(CallRingPolicy policy);
CallRingPolicy callRingPolicyFromWire(const QString &value);

// The weekly quiet hours as the server keeps them. The client only shows and
// compares them; whether DND is on now is the server's answer.
class DndSchedule
{
public:
    struct Fields
    {
        bool enabled = false;
        QString startTime = QStringLiteral("22:00");
        QString endTime = QStringLiteral("09:00");
        QList<int> weekdays {};
        QString timezone = QStringLiteral("UTC");
        bool allowMentions = false;
        bool allowCalls = false;
    };

    DndSchedule() = default;
    explicit DndSchedule(Fields fields);

    // A weekday that is not a whole number throws json::TypeError.
    static DndSchedule fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    QString toString() const;

    const Fields &fields() const { return _f; }
    bool operator==(const DndSchedule &other) const;

private:
    Fields _f;
};

// Do-not-disturb as the server computed it; only `enabled` drives anything.
class DndState
{
public:
    struct Fields
    {
        bool enabled = false;
        bool indefinite = false;
        std::optional<QString> timezone {};
        std::optional<QDateTime> until {}; // local time
        std::optional<DndSchedule> schedule {};
    };

    DndState() = default;
    explicit DndState(Fields fields);

    static DndState fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    QString toString() const;

    bool enabled() const { return _f.enabled; }
    bool indefinite() const { return _f.indefinite; }
    const std::optional<QDateTime> &until() const { return _f.until; }
    const std::optional<DndSchedule> &schedule() const { return _f.schedule; }

    bool operator==(const DndState &other) const;

private:
    Fields _f;
};

// The effective notification settings of one scope (the account, a space or a
// conversation): `level` after inheritance, `conversationLevel` the
// conversation's own override when it has one.
class NotificationSettings
{
public:
    struct Fields
    {
        NotificationLevel level = NotificationLevel::allMessages;
        std::optional<NotificationLevel> conversationLevel {};
        bool muted = false;
        std::optional<QDateTime> mutedUntil {}; // local time
        bool suppressMentionsWhenMuted = false;
        bool previewEnabled = true;
        CallRingPolicy callRingPolicy = CallRingPolicy::always;
        bool allowBreakDnd = false;
        bool ringAllDevices = true;
        DndState dnd {};
    };

    NotificationSettings() = default;
    explicit NotificationSettings(Fields fields);

    // Absent keys take their defaults; a value of the wrong JSON type throws json::TypeError.
    static NotificationSettings fromJson(const QJsonObject &json);
    // Without the conversation's own level.
    QJsonObject toJson() const;
    QString toString() const;

    NotificationLevel level() const { return _f.level; }
    const std::optional<NotificationLevel> &conversationLevel() const { return _f.conversationLevel; }
    bool muted() const { return _f.muted; }
    const std::optional<QDateTime> &mutedUntil() const { return _f.mutedUntil; }
    bool suppressMentionsWhenMuted() const { return _f.suppressMentionsWhenMuted; }
    bool previewEnabled() const { return _f.previewEnabled; }
    CallRingPolicy callRingPolicy() const { return _f.callRingPolicy; }
    bool allowBreakDnd() const { return _f.allowBreakDnd; }
    bool ringAllDevices() const { return _f.ringAllDevices; }
    const DndState &dnd() const { return _f.dnd; }

    bool operator==(const NotificationSettings &other) const;

private:
    Fields _f;
};
