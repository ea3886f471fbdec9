/*
 * Reads, writes, prints and compares notification settings together with the do-not-disturb state
 * and weekly schedule nested in them. Parsing runs from the outside in:
 * NotificationSettings::fromJson() calls DndState::fromJson(), which calls
 * DndSchedule::fromJson(), and an exception at the innermost level abandons the whole parse. Each
 * reader starts from a default Fields, overwrites it key by key and moves it into the object.
 * Writing follows the same nesting, and the enum converters at the top translate between wire text
 * and enumerators in both directions.
 */
#include "domain/entities/notification_settings.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QJsonArray>

namespace {
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString timeText(const std::optional<QDateTime> &time)
{
    // A missing time prints as the word null; this text is for toString(), while the JSON writers
    // leave the key out.
    return time ? time->toString(Qt::ISODateWithMs) : QStringLiteral("null");
}
} // namespace

QString notificationLevelWireValue(NotificationLevel level)
{
    switch (level) {
    case NotificationLevel::mentionsOnly:
        return QStringLiteral("MENTIONS_ONLY");
    case NotificationLevel::nothing:
        return QStringLiteral("NOTHING");
    case NotificationLevel::allMessages:
        // The default level shares the return after the switch with values outside the enum. There
        // is no default label, so compilers that check enum switches can report a newly added
        // level that has no case.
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

QString notificationLevelName(NotificationLevel level)
{
    // These names follow the enumerators, not the wire: mentionsOnly here is "MENTIONS_ONLY" in
    // JSON. notificationLevelFromWire() would read the text made here as allMessages.
    switch (level) {
    case NotificationLevel::mentionsOnly:
        return QStringLiteral("mentionsOnly");
    case NotificationLevel::nothing:
        return QStringLiteral("nothing");
    case NotificationLevel::allMessages:
        break;
    }
    return QStringLiteral("allMessages");
}

QString callRingPolicyWireValue(CallRingPolicy policy)
{
    switch (policy) {
    case CallRingPolicy::whenNotDnd:
        return QStringLiteral("WHEN_NOT_DND");
    case CallRingPolicy::never:
        return QStringLiteral("NEVER");
    case CallRingPolicy::always:
        // As with the levels, the value that unknown text is read as is also the one written when
        // no case returns.
        break;
    }
    return QStringLiteral("ALWAYS");
}

CallRingPolicy callRingPolicyFromWire(const QString &value)
{
    if (value == QLatin1String("WHEN_NOT_DND"))
        return CallRingPolicy::whenNotDnd;
    if (value == QLatin1String("NEVER"))
        return CallRingPolicy::never;
    return CallRingPolicy::always;
}

DndSchedule::DndSchedule(Fields fields)
    : _f(std::move(fields))
{
}

DndSchedule DndSchedule::fromJson(const QJsonObject &json)
{
    Fields f;
    f.enabled = json::boolean(json, QStringLiteral("enabled"), false);
    // The fallback is the value already in f, so the defaults live in Fields alone. With no
    // start_time and an end_time of "07:30" the schedule runs from "22:00" to "07:30".
    f.startTime = json::stringOrNone(json, QStringLiteral("start_time")).value_or(f.startTime);
    f.endTime = json::stringOrNone(json, QStringLiteral("end_time")).value_or(f.endTime);
    const QJsonArray days = json::optionalArray(json, QStringLiteral("weekdays")).value_or(QJsonArray());
    for (const QJsonValue &day : days) {
        // The check comes before toInt() because toInt() quietly returns 0 for a value it cannot
        // convert, which would then pass for a real weekday. With [1, 2.5] the 1 is appended, then
        // 2.5 throws and no schedule is returned.
        if (!json::isWholeNumber(day))
            throw json::TypeError(QStringLiteral("weekdays"), QStringLiteral("whole number"), day);
        // Order and duplicates are kept as received, and no range is checked here.
        f.weekdays.append(day.toInt());
    }
    f.timezone = json::stringOrNone(json, QStringLiteral("timezone")).value_or(f.timezone);
    f.allowMentions = json::boolean(json, QStringLiteral("allow_mentions"), false);
    f.allowCalls = json::boolean(json, QStringLiteral("allow_calls"), false);
    return DndSchedule(std::move(f));
}

QJsonObject DndSchedule::toJson() const
{
    QJsonArray days;
    for (const int day : _f.weekdays)
        days.append(day);
    // The schedule writes its full set of keys, defaults included, unlike DndState, which leaves
    // out what it does not have.
    return {
        { QStringLiteral("enabled"), _f.enabled },
        { QStringLiteral("start_time"), _f.startTime },
        { QStringLiteral("end_time"), _f.endTime },
        { QStringLiteral("weekdays"), days },
        { QStringLiteral("timezone"), _f.timezone },
        { QStringLiteral("allow_mentions"), _f.allowMentions },
        { QStringLiteral("allow_calls"), _f.allowCalls },
    };
}

QString DndSchedule::toString() const
{
    return QStringLiteral("DndSchedule(enabled: %1, %2-%3, timezone: %4)")
        .arg(yesNo(_f.enabled), _f.startTime, _f.endTime, _f.timezone);
}

bool DndSchedule::operator==(const DndSchedule &other) const
{
    // Weekdays compare as lists, so [1, 2] and [2, 1] make two schedules unequal even though they
    // name the same days.
    return _f.enabled == other._f.enabled && _f.startTime == other._f.startTime && _f.endTime == other._f.endTime
        && _f.weekdays == other._f.weekdays && _f.timezone == other._f.timezone
        && _f.allowMentions == other._f.allowMentions && _f.allowCalls == other._f.allowCalls;
}

DndState::DndState(Fields fields)
    : _f(std::move(fields))
{
}

DndState DndState::fromJson(const QJsonObject &json)
{
    Fields f;
    f.enabled = json::boolean(json, QStringLiteral("enabled"), false);
    f.indefinite = json::boolean(json, QStringLiteral("indefinite"), false);
    // No fallback here: a missing timezone stays none, whereas the schedule's own timezone falls
    // back to "UTC".
    f.timezone = json::stringOrNone(json, QStringLiteral("timezone"));
    f.until = DateTimeParser::parseNullable(json.value(QStringLiteral("until")));
    // Without a schedule object the field stays none, which is not equal to a default DndSchedule
    // and is left out again by toJson().
    if (const std::optional<QJsonObject> schedule = json::objectIfAny(json, QStringLiteral("schedule")))
        f.schedule = DndSchedule::fromJson(*schedule);
    return DndState(std::move(f));
}

QJsonObject DndState::toJson() const
{
    QJsonObject json { { QStringLiteral("enabled"), _f.enabled }, { QStringLiteral("indefinite"), _f.indefinite } };
    // The optional members are added one by one so that a missing one has no key at all, which
    // fromJson() reads back as none.
    if (_f.timezone)
        json.insert(QStringLiteral("timezone"), *_f.timezone);
    if (_f.until)
        json.insert(QStringLiteral("until"), _f.until->toString(Qt::ISODateWithMs));
    if (_f.schedule)
        json.insert(QStringLiteral("schedule"), _f.schedule->toJson());
    return json;
}

QString DndState::toString() const
{
    // Timezone and schedule are not printed, so states that differ only there look the same in
    // this text.
    return QStringLiteral("DndState(enabled: %1, indefinite: %2, until: %3)")
        .arg(yesNo(_f.enabled), yesNo(_f.indefinite), timeText(_f.until));
}

bool DndState::operator==(const DndState &other) const
{
    // Optionals are equal when both are empty or both hold equal values; for schedule this ends in
    // DndSchedule::operator==.
    return _f.enabled == other._f.enabled && _f.indefinite == other._f.indefinite && _f.timezone == other._f.timezone
        && _f.until == other._f.until && _f.schedule == other._f.schedule;
}

NotificationSettings::NotificationSettings(Fields fields)
    : _f(std::move(fields))
{
}

NotificationSettings NotificationSettings::fromJson(const QJsonObject &json)
{
    Fields f;
    // The effective level sits at the top of the object and the conversation's own one inside
    // "conversation". With effective_level "NOTHING" and an empty conversation object, level
    // becomes nothing and conversationLevel stays none.
    f.level = notificationLevelFromWire(json::string(json, QStringLiteral("effective_level")));
    if (const std::optional<QJsonObject> conversation = json::objectIfAny(json, QStringLiteral("conversation"))) {
        // An explicit null keeps the key: it reads as the default level.
        if (conversation->contains(QStringLiteral("level")))
            f.conversationLevel = notificationLevelFromWire(json::string(*conversation, QStringLiteral("level")));
    }
    f.muted = json::boolean(json, QStringLiteral("muted"), false);
    f.mutedUntil = DateTimeParser::parseNullable(json.value(QStringLiteral("muted_until")));
    f.suppressMentionsWhenMuted = json::boolean(json, QStringLiteral("suppress_mentions_when_muted"), false);
    // Previews and ringing on all devices are on unless the JSON turns them off; the other
    // booleans read here start as false. These fallbacks repeat the initialisers in Fields and
    // must change together with them.
    f.previewEnabled = json::boolean(json, QStringLiteral("preview_enabled"), true);
    f.callRingPolicy = callRingPolicyFromWire(json::string(json, QStringLiteral("call_ring_policy")));
    f.allowBreakDnd = json::boolean(json, QStringLiteral("allow_break_dnd"), false);
    f.ringAllDevices = json::boolean(json, QStringLiteral("ring_all_devices"), true);
    // Without a dnd object the default DndState remains, which is disabled.
    if (const std::optional<QJsonObject> dnd = json::objectIfAny(json, QStringLiteral("dnd")))
        f.dnd = DndState::fromJson(*dnd);
    return NotificationSettings(std::move(f));
}

QJsonObject NotificationSettings::toJson() const
{
    // The dnd object is written even when the state is a default one, so a reader finds it with
    // enabled set to false.
    QJsonObject json {
        { QStringLiteral("effective_level"), notificationLevelWireValue(_f.level) },
        { QStringLiteral("muted"), _f.muted },
        { QStringLiteral("suppress_mentions_when_muted"), _f.suppressMentionsWhenMuted },
        { QStringLiteral("preview_enabled"), _f.previewEnabled },
        { QStringLiteral("call_ring_policy"), callRingPolicyWireValue(_f.callRingPolicy) },
        { QStringLiteral("allow_break_dnd"), _f.allowBreakDnd },
        { QStringLiteral("ring_all_devices"), _f.ringAllDevices },
        { QStringLiteral("dnd"), _f.dnd.toJson() },
    };
    if (_f.mutedUntil)
        json.insert(QStringLiteral("muted_until"), _f.mutedUntil->toString(Qt::ISODateWithMs));
    return json;
}

QString NotificationSettings::toString() const
{
    return QStringLiteral("NotificationSettings(level: NotificationLevel.%1, muted: %2, dnd: %3)")
        .arg(notificationLevelName(_f.level), yesNo(_f.muted), _f.dnd.toString());
}

bool NotificationSettings::operator==(const NotificationSettings &other) const
{
    // conversationLevel takes part although toJson() leaves it out, so settings that carry an
    // override do not equal their own copy after toJson() and fromJson().
    return _f.level == other._f.level && _f.conversationLevel == other._f.conversationLevel
        && _f.muted == other._f.muted && _f.mutedUntil == other._f.mutedUntil
        && _f.suppressMentionsWhenMuted == other._f.suppressMentionsWhenMuted
        && _f.previewEnabled == other._f.previewEnabled && _f.callRingPolicy == other._f.callRingPolicy
        && _f.allowBreakDnd == other._f.allowBreakDnd && _f.ringAllDevices == other._f.ringAllDevices
        && _f.dnd == other._f.dnd;
}
