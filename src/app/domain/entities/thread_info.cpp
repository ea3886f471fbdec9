/*
 * Reads, writes, copies and hashes the summary of a thread. The state sits in one Fields value:
 * fromJson and copyWith fill a local Fields and move it into a new ThreadInfo, so an existing
 * object is not altered by either. Dates come in through parseDateTime, which accepts two JSON
 * shapes, and go out as text through optionalDate. The hash has to stay in step with the equality
 * of Fields.
 */
#include "domain/entities/thread_info.h"

#include "core/json/json_read.h"
#include "core/utils/date_time_parser.h"

#include <QTimeZone>

#include <limits>

namespace {
// A missing value becomes an explicit JSON null, so the key stays present in the output.
QJsonValue optionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalDate(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(DateTimeParser::toIsoString(*value)) : QJsonValue(QJsonValue::Null);
}
} // namespace

ThreadInfo::ThreadInfo(Fields fields)
    : _f(std::move(fields))
{
}

// The JSON type picks the reader: text goes to the ISO parser, an object is searched for
// "seconds", and null, numbers, booleans and arrays give none. For example { "seconds": 60 } gives
// 1970-01-01 00:01:00 UTC.
std::optional<QDateTime> ThreadInfo::parseDateTime(const QJsonValue &value)
{
    if (value.isString())
        return DateTimeParser::parseIso(value.toString());
    if (value.isObject()) {
        const std::optional<qint64> seconds = json::optionalWholeNumber(value.toObject(), QStringLiteral("seconds"));
        if (!seconds)
            return std::nullopt;
        const QDateTime time = QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
        // A count of seconds too large for QDateTime gives an invalid time, which must not leave
        // here as a set optional.
        if (!time.isValid())
            return std::nullopt;
        return time;
    }
    return std::nullopt;
}

ThreadInfo ThreadInfo::fromJson(const QJsonObject &json)
{
    Fields f;
    f.threadId = json::string(json, QStringLiteral("thread_id"));
    f.title = json::string(json, QStringLiteral("title"));
    f.replyCount = json::wholeNumber(json, QStringLiteral("reply_count"));
    f.unreadCount = json::wholeNumber(json, QStringLiteral("unread_count"));
    // The fallback is -1, the same as the Fields default for nothing read; a fallback of 0 would
    // name an index instead.
    f.lastReadIndex = json::wholeNumber(json, QStringLiteral("last_read_index"), -1);
    f.lastAuthorId = json::optionalString(json, QStringLiteral("last_author_id"));
    f.lastAuthorAvatarUrl = json::optionalString(json, QStringLiteral("last_author_avatar_url"));
    f.isPinned = json::boolean(json, QStringLiteral("is_pinned"), false);
    f.pinnedBy = json::optionalString(json, QStringLiteral("pinned_by"));
    f.pinnedAt = parseDateTime(json.value(QStringLiteral("pinned_at")));
    f.parentConversationId = json::optionalString(json, QStringLiteral("parent_conversation_id"));
    f.parentConversationName = json::optionalString(json, QStringLiteral("parent_conversation_name"));
    f.updatedAt = parseDateTime(json.value(QStringLiteral("updated_at")));
    return ThreadInfo(std::move(f));
}

QJsonObject ThreadInfo::toJson() const
{
    return QJsonObject {
        { QStringLiteral("thread_id"), _f.threadId },
        { QStringLiteral("title"), _f.title },
        { QStringLiteral("reply_count"), _f.replyCount },
        { QStringLiteral("unread_count"), _f.unreadCount },
        { QStringLiteral("last_read_index"), _f.lastReadIndex },
        { QStringLiteral("last_author_id"), optionalText(_f.lastAuthorId) },
        { QStringLiteral("last_author_avatar_url"), optionalText(_f.lastAuthorAvatarUrl) },
        { QStringLiteral("is_pinned"), _f.isPinned },
        { QStringLiteral("pinned_by"), optionalText(_f.pinnedBy) },
        { QStringLiteral("pinned_at"), optionalDate(_f.pinnedAt) },
        { QStringLiteral("parent_conversation_id"), optionalText(_f.parentConversationId) },
        { QStringLiteral("parent_conversation_name"), optionalText(_f.parentConversationName) },
        { QStringLiteral("updated_at"), optionalDate(_f.updatedAt) },
    };
}

// Starts from a full copy, so fields that Changes does not offer, such as the id, the pin and the
// dates, carry over untouched.
ThreadInfo ThreadInfo::copyWith(const Changes &changes) const
{
    Fields f = _f;
    if (changes.title)
        f.title = *changes.title;
    if (changes.replyCount)
        f.replyCount = *changes.replyCount;
    if (changes.unreadCount)
        f.unreadCount = *changes.unreadCount;
    if (changes.lastReadIndex)
        f.lastReadIndex = *changes.lastReadIndex;
    // None already means "keep" here, so this call can replace the last author but cannot clear
    // it.
    if (changes.lastAuthorId)
        f.lastAuthorId = changes.lastAuthorId;
    return ThreadInfo(std::move(f));
}

QString ThreadInfo::toString() const
{
    return QStringLiteral("ThreadInfo(threadId: %1, replies: %2, unread: %3)")
        .arg(_f.threadId)
        .arg(_f.replyCount)
        .arg(_f.unreadCount);
}

// Objects that compare equal must hash equal, so a field added to Fields with a looser equality
// needs matching care here. An absent text and an empty one share a hash although they compare
// unequal; that costs a collision, not a wrong match.
size_t qHash(const ThreadInfo &thread, size_t seed)
{
    const ThreadInfo::Fields &f = thread.fields();
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    // QDateTime compares by instant, so the hash uses the instant too: 12:00+03:00 and 09:00Z are
    // equal and both give the same milliseconds. The smallest qint64 stands for none, which keeps
    // it apart from the epoch, whose value is 0.
    const auto millis = [](const std::optional<QDateTime> &value) {
        return value ? value->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    return qHashMulti(seed, f.threadId, f.title, f.replyCount, f.unreadCount, f.lastReadIndex, text(f.lastAuthorId),
        text(f.lastAuthorAvatarUrl), f.isPinned, text(f.pinnedBy), millis(f.pinnedAt), text(f.parentConversationId),
        text(f.parentConversationName), millis(f.updatedAt));
}
