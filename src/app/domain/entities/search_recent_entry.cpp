/*
 * Converts a remembered search to and from the JSON it is stored as, and compares two of them. The
 * reader and the writer share key names and type texts, so a change to one side needs the same
 * change on the other or stored entries lose that value.
 */
#include "domain/entities/search_recent_entry.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"

namespace {

// Matching is exact, and unknown or empty text counts as a plain query, so an unfamiliar type does
// not make the entry unreadable.
SearchRecentEntryType recentTypeOf(const QString &text)
{
    if (text == QLatin1String("message_result"))
        return SearchRecentEntryType::messageResult;
    if (text == QLatin1String("conversation_result"))
        return SearchRecentEntryType::conversationResult;
    return SearchRecentEntryType::query;
}

// Must stay the inverse of recentTypeOf(): a text that function doesn't know would come back as a
// query.
QString recentTypeText(SearchRecentEntryType type)
{
    switch (type) {
    case SearchRecentEntryType::messageResult:
        return QStringLiteral("message_result");
    case SearchRecentEntryType::conversationResult:
        return QStringLiteral("conversation_result");
    case SearchRecentEntryType::query:
        break;
    }
    return QStringLiteral("query");
}

// Writes an explicit null for an unset value, so the key is present either way.
QJsonValue recentOptionalText(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Local clock time without a zone, milliseconds always.
QString recentTimestampText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

SearchRecentEntry SearchRecentEntry::fromJson(const QJsonObject &json)
{
    Fields f;
    f.type = recentTypeOf(json::string(json, QStringLiteral("type")));
    f.spaceId = json::string(json, QStringLiteral("spaceId"));
    f.query = json::string(json, QStringLiteral("query"));
    f.conversationId = json::stringOrNone(json, QStringLiteral("conversationId"));
    f.messageId = json::stringOrNone(json, QStringLiteral("messageId"));
    f.label = json::string(json, QStringLiteral("label"));
    const std::optional<QString> stamp = json::stringOrNone(json, QStringLiteral("timestamp"));
    // An absent stamp and one that can't be parsed both end as an empty optional, and the next
    // line handles them together.
    std::optional<QDateTime> time = stamp ? DateTimeParser::parseIso(*stamp) : std::nullopt;
    f.timestamp = time ? time->toLocalTime() : Clock::instance().now();
    return SearchRecentEntry(std::move(f));
}

QJsonObject SearchRecentEntry::toJson() const
{
    // Insertion order is not kept by QJsonObject; readers go by key.
    QJsonObject json;
    json.insert(QStringLiteral("type"), recentTypeText(_f.type));
    json.insert(QStringLiteral("spaceId"), _f.spaceId);
    json.insert(QStringLiteral("query"), _f.query);
    json.insert(QStringLiteral("conversationId"), recentOptionalText(_f.conversationId));
    json.insert(QStringLiteral("messageId"), recentOptionalText(_f.messageId));
    json.insert(QStringLiteral("label"), _f.label);
    json.insert(QStringLiteral("timestamp"), recentTimestampText(_f.timestamp));
    return json;
}

// The timestamp takes part, so the same search made at two different moments gives unequal
// entries; finding repeats needs a comparison of its own.
bool SearchRecentEntry::operator==(const SearchRecentEntry &other) const
{
    return _f.type == other._f.type && _f.spaceId == other._f.spaceId && _f.query == other._f.query
        && _f.conversationId == other._f.conversationId && _f.messageId == other._f.messageId
        && _f.label == other._f.label && _f.timestamp == other._f.timestamp;
}
