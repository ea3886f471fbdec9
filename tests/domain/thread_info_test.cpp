/*
 * Checks that thread summaries survive the trip from JSON to ThreadInfo and back, and that thread
 * events print as expected. JSON objects go through ThreadInfo::fromJson, and the result is judged
 * by its accessors, by toJson, by equality and by hash. Dates are also tested on their own through
 * parseDateTime, which accepts both a text and an object with seconds. The tests share nothing but
 * the stateless helper threadUtc, so they can run in any order.
 */
#include "core/json/json_read.h"
#include "domain/entities/thread_info.h"
#include "domain/events/thread_events.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTimeZone>

namespace {
// Fixed to 5 March 2024, the day used by the date texts below and the day on which 1709634030
// falls.
QDateTime threadUtc(int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 5), QTime(h, mi, s, ms), QTimeZone::utc());
}
} // namespace

TEST(ThreadInfoTest, ReadsCountersUnclampedAndLastReadIndexDefaultsToMinusOne)
{
    struct Case
    {
        QJsonObject json;
        int replyCount;
        int unreadCount;
        int lastReadIndex;
    };
    // A null is read like a missing key, so both give -1, while a stored 0 stays 0 and is not
    // mistaken for the default. JSON numbers are doubles, so 7.0 passes as the whole number 7.
    const std::vector<Case> cases {
        { {}, 0, 0, -1 },
        { { { "last_read_index", QJsonValue::Null } }, 0, 0, -1 },
        { { { "last_read_index", 0 } }, 0, 0, 0 },
        { { { "reply_count", 10000 }, { "unread_count", 12000 }, { "last_read_index", 1234567 } }, 10000, 12000,
            1234567 },
        { { { "reply_count", 7.0 } }, 7, 0, -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const ThreadInfo thread = ThreadInfo::fromJson(c.json);
        EXPECT_EQ(thread.replyCount(), c.replyCount);
        EXPECT_EQ(thread.unreadCount(), c.unreadCount);
        EXPECT_EQ(thread.lastReadIndex(), c.lastReadIndex);
    }
}

TEST(ThreadInfoTest, ValueOfTheWrongKindFailsTheParse)
{
    // Each object holds one bad key, so a throw can come from that key alone. Nothing is
    // converted: "5" does not become 5, 5.5 is not cut to 5 and true does not become 1. The same
    // strictness reaches into the seconds of a date object.
    const std::vector<QJsonObject> bad {
        { { "reply_count", "5" } },
        { { "unread_count", 5.5 } },
        { { "last_read_index", true } },
        { { "thread_id", 12 } },
        { { "is_pinned", "true" } },
        { { "pinned_by", QJsonObject {} } },
        { { "pinned_at", QJsonObject { { "seconds", 1.5 } } } },
        { { "updated_at", QJsonObject { { "seconds", "1709634030" } } } },
    };
    for (const QJsonObject &json : bad) {
        SCOPED_TRACE(compactJson(json));
        // The loop variable json does not hide the namespace here, because lookup of a name before
        // :: considers just namespaces and types.
        EXPECT_THROW(ThreadInfo::fromJson(json), json::TypeError);
    }
}

TEST(ThreadInfoTest, DateReaderKeepsTheZoneTheTextNames)
{
    struct Case
    {
        const char *name;
        QJsonValue value;
        std::optional<QDateTime> expected;
        // Compared just for rows that yield a date; in the nullopt rows the value is a filler.
        Qt::TimeSpec spec;
    };
    // Texts with a zone end up in UTC: 12:20:30+02:00 minus two hours is 10:20:30. Fractions are
    // cut to milliseconds, so .123456 becomes 123, and nanos are dropped. 1709634030 is 19787 full
    // days plus 37230 seconds, which is 10:20:30. A bare number is no date, since seconds count
    // only inside an object.
    const std::vector<Case> cases {
        { "text ending in Z stays UTC", "2024-03-05T10:20:30Z", threadUtc(10, 20, 30), Qt::UTC },
        { "six-digit fraction", "2024-03-05T10:20:30.123456Z", threadUtc(10, 20, 30, 123), Qt::UTC },
        { "offset gives UTC", "2024-03-05T12:20:30+02:00", threadUtc(10, 20, 30), Qt::UTC },
        { "no zone stays local", "2024-03-05T10:20:30", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::LocalTime),
            Qt::LocalTime },
        { "whole seconds", QJsonObject { { "seconds", 1709634030 }, { "nanos", 5 } }, threadUtc(10, 20, 30), Qt::UTC },
        { "seconds as 5.0-like double", QJsonObject { { "seconds", 1709634030.0 } }, threadUtc(10, 20, 30), Qt::UTC },
        { "seconds null", QJsonObject { { "seconds", QJsonValue::Null } }, std::nullopt, Qt::UTC },
        { "no seconds", QJsonObject { { "nanos", 1 } }, std::nullopt, Qt::UTC },
        { "no date", "soon", std::nullopt, Qt::UTC },
        { "a number", 1709634030, std::nullopt, Qt::UTC },
        { "null", QJsonValue::Null, std::nullopt, Qt::UTC },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QDateTime> parsed = ThreadInfo::parseDateTime(c.value);
        ASSERT_EQ(parsed, c.expected);
        if (parsed) {
            // QDateTime equality compares instants, so a date in the wrong zone form would still
            // pass the check above; the spec has to be compared separately.
            EXPECT_EQ(parsed->timeSpec(), c.spec);
        }
    }
    // A text and the same instant in whole seconds give equal summaries.
    const ThreadInfo fromText
        = ThreadInfo::fromJson({ { "thread_id", "t1" }, { "pinned_at", "2024-03-05T10:20:30Z" } });
    const ThreadInfo fromSeconds
        = ThreadInfo::fromJson({ { "thread_id", "t1" }, { "pinned_at", QJsonObject { { "seconds", 1709634030 } } } });
    EXPECT_EQ(fromText, fromSeconds);
    // Equal objects must hash alike, or QHash and QSet would treat them as different keys.
    EXPECT_EQ(qHash(fromText), qHash(fromSeconds));
}

TEST(ThreadInfoTest, WritesEveryKeyAndRoundTrips)
{
    // Thirteen is the number of keys in the full object below: unset fields are written too, not
    // left out.
    const QJsonObject bare = ThreadInfo::fromJson({ { "thread_id", "t1" } }).toJson();
    EXPECT_EQ(bare.size(), 13);
    EXPECT_EQ(bare.value("is_pinned"), QJsonValue(false));
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the key was written.
    EXPECT_TRUE(bare.value("pinned_by").isNull());
    EXPECT_TRUE(bare.value("pinned_at").isNull());
    EXPECT_EQ(bare.value("last_read_index"), QJsonValue(-1));

    // The dates carry three fraction digits and a Z because toJson writes them that way. The text
    // 2024-03-05T10:20:30Z names the same instant but would make the comparison of the two objects
    // fail.
    const QJsonObject full {
        { "thread_id", "t1" },
        { "title", "Release" },
        { "reply_count", 4 },
        { "unread_count", 2 },
        { "last_read_index", 9 },
        { "last_author_id", "u2" },
        { "last_author_avatar_url", "https://a/u2.png" },
        { "is_pinned", true },
        { "pinned_by", "u1" },
        { "pinned_at", "2024-03-05T10:20:30.000Z" },
        { "parent_conversation_id", "c1" },
        { "parent_conversation_name", "general" },
        { "updated_at", "2024-03-05T10:25:00.000Z" },
    };
    const ThreadInfo thread = ThreadInfo::fromJson(full);
    EXPECT_EQ(thread.toJson(), full);
    EXPECT_EQ(ThreadInfo::fromJson(thread.toJson()), thread);

    // Any field takes part in equality.
    EXPECT_NE(thread, thread.copyWith({ .unreadCount = 3 }));
    ThreadInfo::Fields other = thread.fields();
    other.parentConversationName = std::nullopt;
    EXPECT_NE(thread, ThreadInfo(other));
}

TEST(ThreadInfoTest, CopyReplacesOnlyGivenFields)
{
    const ThreadInfo thread = ThreadInfo::fromJson({ { "thread_id", "t1" }, { "title", "A" }, { "reply_count", 1 },
        { "last_author_id", "u1" }, { "is_pinned", true } });
    EXPECT_EQ(thread.copyWith({}), thread);
    // The values all differ from the ones in the source, so a field that was not copied would
    // show. The index goes from -1 to 0, which fails if a given zero is treated as not given.
    const ThreadInfo copy = thread.copyWith(
        { .title = "B", .replyCount = 2, .unreadCount = 1, .lastReadIndex = 0, .lastAuthorId = "u2" });
    EXPECT_EQ(copy.title(), "B");
    EXPECT_EQ(copy.replyCount(), 2);
    EXPECT_EQ(copy.unreadCount(), 1);
    EXPECT_EQ(copy.lastReadIndex(), 0);
    EXPECT_EQ(copy.lastAuthorId(), "u2");
    // Fields left out of the change keep their old values.
    EXPECT_EQ(copy.threadId(), "t1");
    EXPECT_TRUE(copy.isPinned());
}

TEST(ThreadInfoTest, EventsDescribeThemselves)
{
    // An absent parent prints as the word null, and the remaining threads print as a count: t2 and
    // t3 give 2.
    EXPECT_EQ(textForm(ThreadOpenedEvent { "t1", "c1" }), "ThreadOpenedEvent(threadId: t1, parent: c1)");
    EXPECT_EQ(textForm(ThreadOpenedEvent { "t1", std::nullopt }), "ThreadOpenedEvent(threadId: t1, parent: null)");
    EXPECT_EQ(textForm(ThreadUnreadClearedEvent { "c1", "t1", { "t2", "t3" } }),
        "ThreadUnreadClearedEvent(conv: c1, thread: t1, remaining: 2)");
}
