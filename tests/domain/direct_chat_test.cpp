/*
 * Checks how direct chats and their companions are read from JSON, named, copied and turned into
 * conversations. Counter limits and type errors follow the same pattern as for conversations,
 * while a null companion gets defaults. The companion's display name is worked out from several
 * optional fields and becomes the name of the resulting conversation. The last test checks that
 * space members and users also have direction control characters removed from their shown names.
 */
#include "core/json/json_read.h"
#include "domain/entities/direct_chat.h"
#include "domain/entities/space_member.h"
#include "domain/entities/user.h"

#include "virtual_clock.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

TEST(DirectChatTest, ReadsClampedCountersAndAnEmptyCompanionWhenAbsent)
{
    // A null companion still yields a usable object, so callers can ask for its name without
    // checking for its presence first.
    const DirectChat bare = DirectChat::fromJson({ { "id", "d1" }, { "companion", QJsonValue::Null } });
    EXPECT_EQ(bare.companion().id(), "");
    EXPECT_EQ(bare.companion().nickname(), "Unknown");
    EXPECT_EQ(bare.companion().memberType(), "user");
    EXPECT_FALSE(bare.companion().isDeleted());
    EXPECT_EQ(bare.companion().displayName(), "Unknown");
    EXPECT_FALSE(bare.lastMessage());

    // The same limits apply as for conversations: 10000 becomes 9999, -2 becomes 0 and 1234567
    // becomes 999999. The unknown key in the message does not stop it from being read.
    const DirectChat chat = DirectChat::fromJson({ { "id", "d1" }, { "reply_count", 10000 }, { "unread_count", -2 },
        { "reaction_count", 4.0 }, { "attention_cursor_msg_index", 1234567 },
        { "last_message", QJsonObject { { "message_id", "m1" }, { "odd", QJsonArray { 1 } } } } });
    EXPECT_EQ(chat.replyCount(), 9999);
    EXPECT_EQ(chat.unreadCount(), 0);
    EXPECT_EQ(chat.reactionCount(), 4);
    EXPECT_EQ(chat.attentionCursorMsgIndex(), 999999);
    ASSERT_TRUE(chat.lastMessage());
    EXPECT_EQ(chat.lastMessage()->id(), "m1");
    // A newest message that does not read as one is left out; the chat still reads.
    const DirectChat unreadable
        = DirectChat::fromJson({ { "id", "d1" }, { "last_message", QJsonObject { { "message_id", 7 } } } });
    EXPECT_EQ(unreadable.id(), "d1");
    EXPECT_FALSE(unreadable.lastMessage());

    // The leniency for last_message covers only an object whose contents cannot be read. Text in
    // its place still throws, and a bad field inside the companion fails the whole chat.
    for (const QJsonObject &bad : std::vector<QJsonObject> { { { "unread_count", "5" } }, { { "reply_count", 5.5 } },
             { { "companion", "u1" } }, { { "last_message", "hi" } }, { { "id", 3 } },
             { { "companion", QJsonObject { { "is_deleted", "yes" } } } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(DirectChat::fromJson(bad), json::TypeError);
    }
}

TEST(DirectChatTest, CompanionIdAndDisplayName)
{
    struct Case
    {
        QJsonObject json;
        QString id;
        QString displayName;
    };
    // The first non-empty choice wins: display_name, full_name, first and last name joined,
    // nickname, then Unknown. An empty display_name with full_name "Ann Lee" thus gives "Ann Lee",
    // not "A". For the id, id comes before user_id and null counts as missing. Isolates and
    // direction marks are removed along with overrides.
    const std::vector<Case> cases {
        { { { "user_id", "u1" } }, "u1", "Unknown" },
        { { { "id", "u2" }, { "user_id", "u1" } }, "u2", "Unknown" },
        { { { "id", QJsonValue::Null }, { "user_id", "u1" } }, "u1", "Unknown" },
        { { { "display_name", "Boss" }, { "full_name", "Ann Lee" }, { "first_name", "Ann" } }, "", "Boss" },
        { { { "display_name", "" }, { "full_name", "Ann Lee" }, { "first_name", "A" } }, "", "Ann Lee" },
        { { { "full_name", "" }, { "first_name", "Ann" } }, "", "Ann" },
        { { { "first_name", "" }, { "last_name", "Lee" }, { "nickname", "al" } }, "", "Lee" },
        { { { "first_name", "Ann" }, { "last_name", "Lee" } }, "", "Ann Lee" },
        { { { "nickname", "al" } }, "", "al" },
        // An override would turn the name and what follows it around on screen.
        { { { "display_name", "Anna\u202Enimda" } }, "", "Annanimda" },
        { { { "first_name", "\u2067Ann\u2069" }, { "last_name", "Lee\u200F" } }, "", "Ann Lee" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const DirectChatCompanion companion = DirectChatCompanion::fromJson(c.json);
        EXPECT_EQ(companion.id(), c.id);
        EXPECT_EQ(companion.displayName(), c.displayName);
    }
}

TEST(DirectChatTest, CompanionWritesOptionalKeysOnlyWhenSet)
{
    // A false is_deleted is not written at all, while a missing avatar is written as null.
    const DirectChatCompanion alive = DirectChatCompanion::fromJson({ { "id", "u1" }, { "is_deleted", false } });
    EXPECT_EQ(alive.toJson(),
        (QJsonObject { { "id", "u1" }, { "nickname", "Unknown" }, { "avatar_url", QJsonValue::Null },
            { "member_type", "user" } }));
    // Called without arguments, copyWith returns a companion marked as deleted, not a plain
    // duplicate. The source object stays unchanged.
    const DirectChatCompanion gone = alive.copyWith();
    EXPECT_TRUE(gone.isDeleted());
    EXPECT_FALSE(alive.isDeleted());
    EXPECT_EQ(gone.toJson().value("is_deleted"), true);

    // With all nine keys set, the output must equal the input, so none of the optional keys may
    // get lost.
    const QJsonObject full { { "id", "u1" }, { "nickname", "al" }, { "first_name", "Ann" }, { "last_name", "Lee" },
        { "full_name", "Ann Lee" }, { "avatar_url", "a.png" }, { "is_deleted", true }, { "member_type", "bot" },
        { "display_name", "Helper" } };
    const DirectChatCompanion bot = DirectChatCompanion::fromJson(full);
    EXPECT_EQ(bot.toJson(), full);
    EXPECT_TRUE(bot.isBot());
}

TEST(DirectChatTest, CopyAndConversationForm)
{
    // The conversion stamps the conversation with the current time, so the clock must be fixed
    // before the creation times are compared.
    ScopedVirtualClock time;
    const DirectChat chat = DirectChat::fromJson({ { "id", "d1" }, { "space_id", "s1" }, { "unread_count", 2 },
        { "reply_count", 1 }, { "reaction_count", 3 }, { "attention_cursor_msg_index", 40 },
        { "companion", QJsonObject { { "id", "u2" }, { "first_name", "Bob" } } } });

    const DirectChat same = chat.copyWith({ .unreadCount = std::nullopt });
    EXPECT_EQ(same.unreadCount(), 2);
    Message::Fields newest;
    newest.id = QStringLiteral("m2");
    // As with conversations, a copy does not limit the counter. The companion and id are not
    // mentioned and must survive.
    const DirectChat bumped = chat.copyWith({ .unreadCount = 20000, .lastMessage = Message(std::move(newest)) });
    EXPECT_EQ(bumped.unreadCount(), 20000);
    EXPECT_EQ(bumped.lastMessage()->id(), "m2");
    EXPECT_EQ(bumped.companion().displayName(), "Bob");
    EXPECT_EQ(bumped.id(), "d1");

    const Conversation first = chat.toConversation();
    EXPECT_EQ(first.id(), "d1");
    EXPECT_EQ(first.spaceId(), "s1");
    // The name comes from the companion's display name, here its first name, because the chat JSON
    // has no name of its own.
    EXPECT_EQ(first.name(), "Bob");
    EXPECT_EQ(first.type(), ConversationType::chat);
    EXPECT_TRUE(first.isDirect());
    EXPECT_FALSE(first.isPublic());
    EXPECT_EQ(first.parentId(), std::nullopt);
    EXPECT_EQ(first.unreadCount(), 2);
    EXPECT_EQ(first.replyCount(), 1);
    EXPECT_EQ(first.reactionCount(), 3);
    EXPECT_EQ(first.attentionCursorMsgIndex(), 40);
    // The chat JSON supplies no mention count, read index or voice runtime, so these take their
    // empty values in the conversation.
    EXPECT_EQ(first.mentionCount(), 0);
    EXPECT_EQ(first.lastReadIndex(), 0);
    EXPECT_EQ(first.voiceRuntime(), std::nullopt);
    EXPECT_EQ(first.createdAt(), time.clock.now());

    // Moving the clock gives the second conversion a later creation time, yet both remain equal
    // because conversations are compared by id.
    time.clock.advance(1000);
    const Conversation second = chat.toConversation();
    EXPECT_EQ(first, second);
    EXPECT_NE(first.createdAt(), second.createdAt());
}

TEST(DirectChatTest, MemberAndUserNamesAreShownWithoutBidirectionalControls)
{
    EXPECT_EQ(SpaceMember::fromJson({ { "user_id", "u1" }, { "display_name", "\u202Enimda" } }).displayName(), "nimda");
    EXPECT_EQ(SpaceMember::fromJson({ { "user_id", "u1" }, { "username", "al\u202Dx" } }).displayName(), "alx");
    // The capital B shows that the first name was used and cleaned, since the username alone would
    // have given "bob".
    EXPECT_EQ(User::fromJson({ { "id", "u1" }, { "username", "bob" }, { "first_name", "Bo\u202Eb" } }).displayName(),
        "Bob");
}
