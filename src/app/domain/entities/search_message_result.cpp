/*
 * Reads message search replies: a page walks the "results" array, has each object it reaches
 * parsed into a hit, and keeps the hits that have both a message and a conversation id. Odd
 * entries are skipped, but a field of the wrong kind inside an entry throws, and nothing here
 * catches it, so the whole page fails.
 */
#include "domain/entities/search_message_result.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"
#include "domain/entities/person_name.h"

#include <QJsonArray>

#include <algorithm>
#include <climits>

SearchMessageResult SearchMessageResult::fromJson(const QJsonObject &json)
{
    SearchMessageResult r;
    r.messageId = json::string(json, QStringLiteral("message_id"));
    r.conversationId = json::string(json, QStringLiteral("conversation_id"));
    r.spaceId = json::string(json, QStringLiteral("space_id"));
    r.authorId = json::optionalString(json, QStringLiteral("author_id"));
    r.authorName = json::string(json, QStringLiteral("author_name"), QStringLiteral("Unknown"));
    r.authorFirstName = json::optionalString(json, QStringLiteral("author_first_name"));
    r.authorLastName = json::optionalString(json, QStringLiteral("author_last_name"));
    r.authorAvatarUrl = json::optionalString(json, QStringLiteral("author_avatar_url"));
    r.text = json::string(json, QStringLiteral("text"));
    r.msgIndex = json::optionalInteger(json, QStringLiteral("msg_index")).value_or(0);
    // A time that can't be parsed becomes the current time, so such a hit looks as if just sent.
    r.sentAt = DateTimeParser::parseNullable(json.value(QStringLiteral("sent_at")).toVariant())
                   .value_or(Clock::instance().now())
                   .toLocalTime();
    // Lenient: a list of something else is no list, and odd entries are skipped.
    const QJsonValue attachments = json.value(QStringLiteral("attachments"));
    if (attachments.isArray()) {
        for (const QJsonValue &entry : attachments.toArray()) {
            if (entry.isObject())
                r.attachments.append(FileAttachment::fromJson(entry.toObject()));
        }
    }
    return r;
}

QString SearchMessageResult::authorDisplayName() const
{
    return joinedPersonName(authorFirstName, authorLastName, authorName);
}

SearchMessagesPage SearchMessagesPage::fromJson(const QJsonObject &payload, int limit)
{
    SearchMessagesPage page;
    const std::optional<QJsonArray> results = json::optionalArray(payload, QStringLiteral("results"));
    if (results) {
        for (qsizetype i = 0; i < results->size(); ++i) {
            // The limit counts kept hits, not entries read. With limit 2 and five entries of which
            // the second is invalid, entries 0 and 2 are kept, the loop stops at i = 3 and leftOut
            // is 5 - 3 = 2; the invalid one is not counted.
            if (limit >= 0 && page.results.size() >= limit) {
                page.leftOut = static_cast<int>(std::min<qsizetype>(results->size() - i, INT_MAX));
                break;
            }
            const QJsonValue entry = results->at(i);
            if (!entry.isObject())
                continue;
            SearchMessageResult hit = SearchMessageResult::fromJson(entry.toObject());
            if (hit.isValid())
                page.results.append(std::move(hit));
        }
    }
    // Read even when "results" is absent or was cut short, so paging can go on.
    page.nextCursor = json::string(payload, QStringLiteral("next_cursor"));
    return page;
}
