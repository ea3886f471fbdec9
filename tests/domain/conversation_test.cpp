/*
 * Checks how conversation records are read from JSON, written back, copied, compared and turned
 * into text. The tests feed small JSON objects to the fromJson functions and compare the getters,
 * fields or toJson output with expected values, often row by row from a table. Reading is lenient
 * about missing or null values and out-of-range numbers, but a value of the wrong JSON kind throws
 * json::TypeError. Tests whose result depends on the current time first install a virtual clock,
 * which must stay alive for the whole check.
 */
#include "core/json/json_read.h"
#include "domain/entities/conversation.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/conversation_sync_item.h"
#include "domain/entities/deleted_conversation.h"
#include "domain/events/conversation_events.h"

#include "virtual_clock.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

TEST(ConversationTest, CountersAndIndexesAreClamped)
{
    struct Case
    {
        QString key;
        QJsonValue value;
        int expected;
    };
    // Counters are limited to 0..9999 and indexes to 0..999999, so 1234567 becomes 999999 as an
    // index while 10000 becomes 9999 as a counter. The 1e12 row does not fit in an int, so the
    // limit has to be applied before narrowing. JSON has one number type, which is why 5.0 is as
    // good as 5.
    const std::vector<Case> cases {
        { "unread_count", -3, 0 },
        { "unread_count", 12000, 9999 },
        { "unread_count", 5.0, 5 },
        { "unread_count", QJsonValue::Null, 0 },
        { "mention_count", 1e12, 9999 },
        { "reply_count", 10000, 9999 },
        { "reaction_count", 9999, 9999 },
        { "last_message_index", 1234567, 999999 },
        { "last_read_index", -1, 0 },
        { "reply_cursor_msg_index", 999999, 999999 },
        { "reaction_cursor_msg_index", 1000000, 999999 },
        { "attention_cursor_msg_index", 42, 42 },
    };
    const auto read = [](const Conversation &c, const QString &key) -> int {
        const QHash<QString, int> values { { "unread_count", c.unreadCount() }, { "mention_count", c.mentionCount() },
            { "reply_count", c.replyCount() }, { "reaction_count", c.reactionCount() },
            { "last_message_index", c.lastMessageIndex() }, { "last_read_index", c.lastReadIndex() },
            { "reply_cursor_msg_index", c.replyCursorMsgIndex() },
            { "reaction_cursor_msg_index", c.reactionCursorMsgIndex() },
            { "attention_cursor_msg_index", c.attentionCursorMsgIndex() } };
        // The fallback lies outside both clamped ranges, so a mistyped key in the table fails the
        // test instead of passing as a legitimate 0.
        return values.value(key, -100);
    };
    for (const Case &c : cases) {
        const QJsonObject json { { c.key, c.value } };
        SCOPED_TRACE(compactJson(json));
        EXPECT_EQ(read(Conversation::fromJson(json), c.key), c.expected);
        // A missing key gives the same 0 as the explicit null in the table.
        EXPECT_EQ(read(Conversation::fromJson({}), c.key), 0);
    }
}

TEST(ConversationTest, ValueOfTheWrongKindFailsTheWholeRecord)
{
    // Whole numbers pass but fractions do not: 5.0 is accepted above, 5.5 is refused here rather
    // than rounded. Strings and booleans are not converted either. The last two rows show that an
    // error inside the nested runtime fails the whole conversation instead of just dropping the
    // runtime.
    const std::vector<QJsonObject> bad {
        { { "unread_count", "5" } },
        { { "unread_count", 5.5 } },
        { { "last_read_index", 0.5 } },
        { { "attention_cursor_msg_index", true } },
        { { "conversation_id", 5 } },
        { { "thread_id", 5 } },
        { { "name", QJsonArray {} } },
        { { "type", 1 } },
        { { "is_public", "true" } },
        { { "parent_id", 9 } },
        { { "voice_runtime", "active" } },
        { { "voice_runtime", QJsonObject { { "participants_count", 2.5 } } } },
        { { "voice_runtime", QJsonObject { { "preview", QJsonArray { "u1" } } } } },
    };
    for (const QJsonObject &json : bad) {
        SCOPED_TRACE(compactJson(json));
        EXPECT_THROW(Conversation::fromJson(json), json::TypeError);
    }
}

TEST(ConversationTest, IdTypeNameAndCreationTime)
{
    // Missing and unreadable creation times fall back to the current time, so the clock has to
    // stand still for the equality checks below to hold.
    ScopedVirtualClock time;
    EXPECT_EQ(Conversation::fromJson({ { "thread_id", "t1" } }).id(), "t1");
    // conversation_id wins over thread_id when both are given; a null one counts as missing and
    // lets thread_id through, as the next check shows.
    EXPECT_EQ(Conversation::fromJson({ { "conversation_id", "c1" }, { "thread_id", "t1" } }).id(), "c1");
    EXPECT_EQ(Conversation::fromJson({ { "conversation_id", QJsonValue::Null }, { "thread_id", "t1" } }).id(), "t1");
    EXPECT_EQ(Conversation::fromJson({}).id(), "");

    // Matching ignores letter case, and an unknown, empty or null type becomes chat instead of an
    // error. Only a value that is not a string, such as the 1 in the previous test, is refused.
    const std::vector<std::pair<QJsonValue, ConversationType>> types {
        { "CHANNEL", ConversationType::channel },
        { "Voice", ConversationType::voice },
        { "thread", ConversationType::thread },
        { "dm", ConversationType::chat },
        { "", ConversationType::chat },
        { QJsonValue::Null, ConversationType::chat },
    };
    for (const auto &[value, type] : types) {
        SCOPED_TRACE(json::textForm(value).toStdString());
        EXPECT_EQ(Conversation::fromJson({ { "type", value } }).type(), type);
    }
    EXPECT_EQ(toString(ConversationType::voice), "ConversationType.voice");

    // The default name replaces a missing key only; an empty string sent on purpose is kept.
    EXPECT_EQ(Conversation::fromJson({}).name(), "Unnamed");
    EXPECT_EQ(Conversation::fromJson({ { "name", "" } }).name(), "");

    EXPECT_EQ(Conversation::fromJson({}).createdAt(), time.clock.now());
    EXPECT_EQ(Conversation::fromJson({ { "created_at", "garbage" } }).createdAt(), time.clock.now());
    // The camel-case key is accepted as well. Times keep milliseconds, so .123456 is cut to 123.
    const Conversation camel = Conversation::fromJson({ { "createdAt", "2024-03-05T10:20:30.123456Z" } });
    EXPECT_EQ(camel.createdAt(), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 123), QTimeZone::utc()));
    // QDateTime equality compares instants, so the check above would also pass for a UTC value.
    // This one pins the conversion to local time.
    EXPECT_EQ(camel.createdAt().timeSpec(), Qt::LocalTime);
}

TEST(ConversationTest, WritesEveryKeyAndTheRuntimeOnlyWhenPresent)
{
    const QJsonObject plain
        = Conversation::fromJson({ { "conversation_id", "c1" }, { "voice_runtime", QJsonValue::Null },
                                     { "created_at", "2024-03-05T10:20:30Z" } })
              .toJson();
    // A null runtime is left out of the output, whereas a missing parent is written as an explicit
    // null.
    EXPECT_FALSE(plain.contains("voice_runtime"));
    EXPECT_TRUE(plain.value("parent_id").isNull());
    // Times are written in local time without an offset. 10:20:30Z turning into 13:20:30 means the
    // test must run in a zone three hours ahead of UTC on that date.
    EXPECT_EQ(plain.value("created_at"), "2024-03-05T13:20:30.000");
    // The full object below has 18 keys; without voice_runtime 17 remain, so no other key may be
    // dropped when its value is a default.
    EXPECT_EQ(plain.size(), 17);

    // Each number from 1 to 9 is used once among the counters and indexes, so two swapped fields
    // would break the round trip. The creation time is already in the offset-free form that toJson
    // writes and comes back unshifted.
    const QJsonObject voice {
        { "conversation_id", "v1" },
        { "space_id", "s1" },
        { "name", "Стендап" },
        { "type", "voice" },
        { "is_public", true },
        { "is_direct", false },
        { "parent_id", "c0" },
        { "created_at", "2024-03-05T13:20:30.000" },
        { "unread_count", 1 },
        { "mention_count", 2 },
        { "last_message_index", 3 },
        { "last_read_index", 4 },
        { "reply_count", 5 },
        { "reaction_count", 6 },
        { "reply_cursor_msg_index", 7 },
        { "reaction_cursor_msg_index", 8 },
        { "attention_cursor_msg_index", 9 },
        { "voice_runtime",
            QJsonObject { { "active", true }, { "room_id", "r1" }, { "participants_count", 2 }, { "speakers_count", 1 },
                { "screen_shares_count", 0 },
                { "preview", QJsonArray { QJsonObject { { "user_id", "u1" }, { "username", "ann" } } } },
                { "profile", "podcast" } } },
    };
    const Conversation conversation = Conversation::fromJson(voice);
    EXPECT_EQ(conversation.toJson(), voice) << compactJson(conversation.toJson());
    EXPECT_EQ(conversation.toString(), "Conversation(id: v1, name: Стендап, unread: 1)");
}

// For a counter, std::nullopt means keep the old value, but for voiceRuntime it means remove it,
// because there leaving the field out is a separate state. Callers must not pass an empty optional
// for the runtime when they want it untouched.
TEST(ConversationTest, CopyKeepsOmittedFieldsAndClearsTheRuntimeOnlyWhenAsked)
{
    const Conversation voice = Conversation::fromJson({ { "conversation_id", "v1" }, { "unread_count", 3 },
        { "reply_cursor_msg_index", 11 }, { "voice_runtime", QJsonObject { { "active", true } } } });
    struct Case
    {
        const char *name;
        Conversation::Changes changes;
        int unread;
        bool hasRuntime;
        bool active;
    };
    // A default-constructed runtime is not active, which tells the replaced runtime apart from the
    // active one in the source.
    VoiceRuntime idle;
    // Limits belong to reading JSON, not to copying: 20000 stays 20000 here, although fromJson
    // would have given 9999.
    const std::vector<Case> cases {
        { "nothing given", {}, 3, true, true },
        { "unread none keeps", { .unreadCount = std::nullopt }, 3, true, true },
        { "not clamped", { .unreadCount = 20000 }, 20000, true, true },
        { "runtime none clears", { .voiceRuntime = std::nullopt }, 3, false, false },
        { "runtime cleared", { .voiceRuntime = FieldUpdate<VoiceRuntime>::clear() }, 3, false, false },
        { "runtime replaced", { .voiceRuntime = idle }, 3, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Conversation copy = voice.copyWith(c.changes);
        EXPECT_EQ(copy.unreadCount(), c.unread);
        // This has to stop the test on a mismatch, since the next step dereferences the optional.
        ASSERT_EQ(copy.voiceRuntime().has_value(), c.hasRuntime);
        if (c.hasRuntime) {
            EXPECT_EQ(copy.voiceRuntime()->active(), c.active);
        }
        // No row sets this cursor, so each copy must carry it over from the source.
        EXPECT_EQ(copy.replyCursorMsgIndex(), 11);
    }
    // Designated initializers must follow the declaration order of the fields in Changes, so
    // reordering that struct breaks this call.
    const Conversation renamed = voice.copyWith({ .name = "new",
        .mentionCount = 1,
        .lastMessageIndex = 2,
        .lastReadIndex = 3,
        .replyCount = 4,
        .reactionCount = 5,
        .attentionCursorMsgIndex = 6 });
    EXPECT_EQ(renamed.name(), "new");
    EXPECT_EQ(renamed.attentionCursorMsgIndex(), 6);
    EXPECT_EQ(renamed, voice); // same id, whatever the counters
    // Equal objects must hash alike, or lookups in QHash and QSet would miss them. The hash
    // therefore may not take in the name or the counters.
    EXPECT_EQ(qHash(renamed), qHash(voice));
}

TEST(ConversationMemberTest, DefaultsDisplayNameAndEquality)
{
    struct Case
    {
        QJsonObject json;
        QString role;
        QString memberType;
        QString displayName;
    };
    // An empty role is kept while an empty member_type falls back to user. The display name joins
    // the non-empty name parts with one space and uses the username when both are empty. Nothing
    // is trimmed, so " Ann" and "Lee " give " Ann Lee ".
    const std::vector<Case> cases {
        { { { "username", "ann" } }, "member", "user", "ann" },
        { { { "username", "ann" }, { "role", "" }, { "member_type", "" } }, "", "user", "ann" },
        { { { "username", "ann" }, { "first_name", "Ann" }, { "last_name", "" } }, "member", "user", "Ann" },
        { { { "username", "ann" }, { "first_name", "" }, { "last_name", "" }, { "member_type", "bot" } }, "member",
            "bot", "ann" },
        { { { "username", "ann" }, { "first_name", " Ann" }, { "last_name", "Lee " } }, "member", "user", " Ann Lee " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const ConversationMember member = ConversationMember::fromJson(c.json);
        EXPECT_EQ(member.role(), c.role);
        EXPECT_EQ(member.memberType(), c.memberType);
        EXPECT_EQ(member.displayName(), c.displayName);
        EXPECT_EQ(member.isBot(), c.memberType == "bot");
    }
    const ConversationMember admin
        = ConversationMember::fromJson({ { "user_id", "u1" }, { "username", "ann" }, { "role", "admin" } });
    // A different timezone leaves two members equal, while a different role makes them unequal, so
    // a role change can be noticed by comparison.
    EXPECT_EQ(admin,
        ConversationMember::fromJson(
            { { "user_id", "u1" }, { "username", "ann" }, { "role", "admin" }, { "timezone", "UTC" } }));
    EXPECT_NE(admin, ConversationMember::fromJson({ { "user_id", "u1" }, { "username", "ann" } }));
    // Missing first and last names are left out of the output, but a missing avatar and timezone
    // are written as empty strings.
    EXPECT_EQ(admin.toJson(),
        (QJsonObject { { "user_id", "u1" }, { "username", "ann" }, { "role", "admin" }, { "avatar_url", "" },
            { "timezone", "" }, { "member_type", "user" } }));
    EXPECT_THROW(ConversationMember::fromJson({ { "first_name", 1 } }), json::TypeError);
}

TEST(ConversationSyncItemTest, SkipsNonObjectEntriesAndReadsMetadata)
{
    // Each list holds one entry that is not an object, "u1" and 5. Those are skipped without an
    // error, so one member and one message remain.
    const ConversationSyncItem item = ConversationSyncItem::fromJson(
        { { "conversation_id", "c1" }, { "metadata", QJsonObject { { "name", "renamed" } } },
            { "members", QJsonArray { "u1", QJsonObject { { "user_id", "u2" } } } },
            { "messages", QJsonArray { 5, QJsonObject { { "message_id", "m1" } } } } });
    ASSERT_TRUE(item.metadata);
    EXPECT_EQ(item.metadata->name, "renamed");
    EXPECT_EQ(item.metadata->avatarUrl, std::nullopt);
    ASSERT_TRUE(item.members);
    ASSERT_EQ(item.members->size(), 1);
    EXPECT_EQ(item.members->first().userId(), "u2");
    ASSERT_EQ(item.messages.size(), 1);
    EXPECT_EQ(item.messages.first().id(), "m1");

    // Missing metadata and members stay distinguishable from received ones as std::nullopt,
    // whereas missing messages simply become an empty list.
    const ConversationSyncItem bare = ConversationSyncItem::fromJson({});
    EXPECT_EQ(bare.metadata, std::nullopt);
    EXPECT_EQ(bare.members, std::nullopt);
    EXPECT_TRUE(bare.messages.isEmpty());

    // Skipping applies only to entries of a list. A container of the wrong kind throws, and so
    // does an object entry with a badly typed field, like the text msg_index in the last row.
    for (const QJsonObject &bad :
        std::vector<QJsonObject> { { { "messages", QJsonObject {} } }, { { "metadata", "x" } }, { { "members", 1 } },
            { { "messages", QJsonArray { QJsonObject { { "msg_index", "1" } } } } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(ConversationSyncItem::fromJson(bad), json::TypeError);
    }
}

TEST(DeletedConversationTest, ReadsOptionalFieldsAndIsoTime)
{
    // The optional flags have three states: is_direct is a received false, while is_public was
    // never sent and stays std::nullopt. A missing type is an empty string instead.
    const DeletedConversation deleted = DeletedConversation::fromJson(
        { { "conversation_id", "c1" }, { "is_direct", false }, { "deleted_at", "2024-03-05T10:20:30.123456Z" } });
    EXPECT_EQ(deleted.conversationId, "c1");
    EXPECT_EQ(deleted.spaceId, std::nullopt);
    EXPECT_EQ(deleted.type, "");
    EXPECT_EQ(deleted.isDirect, false);
    EXPECT_EQ(deleted.isPublic, std::nullopt);
    EXPECT_EQ(deleted.deletedAt, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 123), QTimeZone::utc()));
    // Unlike a conversation's creation time, unreadable text here gives no time at all rather than
    // the current one. A number is still a type error.
    EXPECT_EQ(DeletedConversation::fromJson({ { "deleted_at", "later" } }).deletedAt, std::nullopt);
    EXPECT_THROW(DeletedConversation::fromJson({ { "deleted_at", 12 } }), json::TypeError);
    EXPECT_THROW(DeletedConversation::fromJson({ { "is_public", "yes" } }), json::TypeError);
}

TEST(ConversationEventsTest, DescribeThemselves)
{
    const Conversation c1 = Conversation::fromJson({ { "conversation_id", "c1" } });
    // The count is the length of the list, not the number of distinct conversations, so the same
    // one twice gives 2.
    EXPECT_EQ(
        textForm(ConversationsLoadedEvent { "s1", { c1, c1 } }), "ConversationsLoadedEvent(spaceId: s1, count: 2)");
    // changed counts the sync items and total counts the list of ids, so one item and three ids
    // give 1 and 3.
    EXPECT_EQ(textForm(ConversationsSyncedEvent { "s1", { ConversationSyncItem {} }, { "a", "b", "c" } }),
        "ConversationsSyncedEvent(spaceId: s1, changed: 1, total: 3)");
    EXPECT_EQ(textForm(ConversationUpdatedEvent { c1 }), "ConversationUpdatedEvent(id: c1)");
    EXPECT_EQ(textForm(ConversationDeletedEvent { "c1", "" }), "ConversationDeletedEvent(id: c1, spaceId: )");
    EXPECT_EQ(textForm(DirectChatsLoadedEvent { "s1", {} }), "DirectChatsLoadedEvent(spaceId: s1, count: 0)");
    EXPECT_EQ(textForm(DirectChatCreatedByCallEvent { "c9", "s1" }),
        "DirectChatCreatedByCallEvent(conversationId: c9, spaceId: s1)");
}
