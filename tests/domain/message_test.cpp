/*
 * Checks the Message record from reading to writing: defaults, alternative key spellings, copies
 * with changes, derived values and the JSON it produces. Message::fromJson treats its fields by
 * two policies: strict ones throw json::TypeError and fail the whole message, lenient ones fall
 * back to none or empty. Nested records are read in the same call, so their strict fields fail the
 * outer message as well; the embedded parent is the exception and is merely dropped. A missing
 * sending time is taken from the clock, so tests that look at that default hold a
 * ScopedVirtualClock.
 */
#include "core/json/json_read.h"
#include "domain/entities/message.h"
#include "domain/events/message_events.h"

#include "virtual_clock.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {
// Takes the object by value, so the table row it came from is unchanged. Only the outer id is set;
// an embedded parent keeps whatever id it has or lacks.
QJsonObject messageWithId(QJsonObject json)
{
    json.insert("message_id", "m1");
    return json;
}

// Times and error text stay unset, as the summary cases vary only the recipient and the status.
DeliveryStatus deliveryOf(const QString &recipient, MessageStatus status)
{
    return DeliveryStatus(DeliveryStatus::Fields { .recipientId = recipient, .status = status });
}
} // namespace

// Absent and empty are different for the author's name: a missing key gives "Unknown", while an
// empty text is kept as empty.
TEST(MessageTest, AbsentKeysTakeDefaults)
{
    // Has to exist before the parse. The default sending time is read from this clock, and the
    // exact comparison with now() below holds only if the clock does not advance in between.
    ScopedVirtualClock time;
    const Message message = Message::fromJson({});
    EXPECT_EQ(message.id(), "");
    EXPECT_EQ(message.conversationId(), "");
    EXPECT_EQ(message.msgIndex(), 0);
    EXPECT_EQ(message.authorName(), "Unknown");
    EXPECT_EQ(message.status(), MessageStatus::pending);
    EXPECT_EQ(message.sentAt(), time.clock.now());
    EXPECT_EQ(message.sentAt().timeSpec(), Qt::LocalTime);
    // None, a null pointer and an empty list are separate outcomes here: an absent list of
    // delivery statuses is none, while absent mentions are an empty list.
    EXPECT_EQ(message.parentMessageId(), std::nullopt);
    EXPECT_EQ(message.parentMessage(), nullptr);
    EXPECT_EQ(message.thread(), std::nullopt);
    EXPECT_EQ(message.deliveryStatuses(), std::nullopt);
    EXPECT_FALSE(message.deliveryStatus());
    EXPECT_TRUE(message.mentions().isEmpty());
    EXPECT_FALSE(message.hasAttachments());
    EXPECT_FALSE(message.hasText());
    EXPECT_EQ(Message::fromJson({ { "author_name", "" } }).authorName(), "");
}

// The accepted range is 0 to 999999999, and values outside it are moved to the nearer end: -5
// gives 0 and 1000000000 gives 999999999. 1e15 does not fit into a 32-bit int, so the limit must
// be applied before the value is narrowed. 42.0 counts as whole, and null is treated as an absent
// key.
TEST(MessageTest, IndexIsClampedAndMustBeAWholeNumber)
{
    const std::vector<std::pair<QJsonValue, int>> cases {
        { -5, 0 },
        { 1000000000, 999999999 },
        { 1e15, 999999999 },
        { 42.0, 42 },
        { QJsonValue::Null, 0 },
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(json::textForm(value).toStdString());
        EXPECT_EQ(Message::fromJson({ { "msg_index", value } }).msgIndex(), expected);
    }
}

// Each row is wrong in one place, and that place may be deep inside: a numeric file_name in one
// attachment or a text count in one reaction is enough to lose the whole message. Numbers given as
// text are not converted, and neither 1 nor "no" passes for a bool. The flat reply_count stands
// beside a thread_id because that id is what makes a thread summary be read from the flat keys.
TEST(MessageTest, ValueOfTheWrongKindFailsTheWholeParse)
{
    const std::vector<QJsonObject> bad {
        { { "msg_index", "12" } },
        { { "msg_index", 5.5 } },
        { { "message_id", 12 } },
        { { "conversation_id", 3 } },
        { { "thread_id", 3 } }, // read as the conversation when there is no conversation id
        { { "author_name", QJsonArray {} } },
        { { "author_is_deleted", "no" } },
        { { "status", 1 } },
        { { "reaction_count", 1.5 } },
        { { "reaction_count", "1" } },
        { { "is_system", 1 } },
        { { "author_type", 3 } },
        { { "mention_details", QJsonArray { QJsonObject {}, "u1" } } },
        { { "delivery_statuses", QJsonArray { 5 } } },
        { { "delivery_status", "read" } },
        { { "deliveryStatus", QJsonArray {} } },
        { { "thread_id", "t1" }, { "reply_count", 2.5 } },
        { { "thread", QJsonObject { { "reply_count", "2" } } } },
        { { "attachments", QJsonArray { QJsonObject { { "file_name", 9 } } } } },
        { { "reactions", QJsonArray { QJsonObject { { "count", "2" } } } } },
    };
    for (const QJsonObject &json : bad) {
        SCOPED_TRACE(compactJson(json));
        EXPECT_THROW(Message::fromJson(json), json::TypeError);
    }
}

// A list field holding something other than a list is treated as absent, yet a bad entry inside a
// proper list can still throw: delivery_statuses as an object gives none here, while [5] is fatal
// in the test above. Anyone changing one policy should check both tests.
TEST(MessageTest, LenientFieldsFallBackInsteadOfFailing)
{
    const Message message = Message::fromJson({
        { "bot_metadata_json", QJsonObject { { "version", 1 } } },
        { "severity", 3 },
        { "system_data", QJsonArray { 1 } },
        { "mentions", "u1" },
        { "mention_details", "all" },
        { "delivery_statuses", QJsonObject {} },
        { "reactions", QJsonObject {} },
        { "attachments", "f1" },
        { "thread", "t1" },
        { "sent_at", "not a date" },
        { "edited_at", 12345 },
    });
    EXPECT_EQ(message.botMetadataJson(), std::nullopt);
    EXPECT_EQ(message.severity(), std::nullopt);
    EXPECT_EQ(message.systemData(), std::nullopt);
    EXPECT_TRUE(message.mentions().isEmpty());
    EXPECT_TRUE(message.mentionDetails().isEmpty());
    EXPECT_EQ(message.deliveryStatuses(), std::nullopt);
    EXPECT_TRUE(message.reactions().isEmpty());
    EXPECT_FALSE(message.hasAttachments());
    EXPECT_EQ(message.thread(), std::nullopt);
    // The sending time is not optional, so unreadable text still has to yield a valid time; the
    // editing time can simply be none.
    EXPECT_TRUE(message.sentAt().isValid());
    EXPECT_EQ(message.editedAt(), std::nullopt);

    // Entries are handled differently from list to list. Mentions are turned into text, so 7 and
    // null become "7" and "null" and none is lost, whereas reactions skip the entry that is not an
    // object.
    const Message lists = Message::fromJson({ { "mentions", QJsonArray { "u1", 7, QJsonValue::Null } },
        { "reactions", QJsonArray { 5, QJsonObject { { "reaction_key", "like" } } } },
        { "system_data", QJsonObject { { "_retryDisabled", true } } } });
    EXPECT_EQ(lists.mentions(), (QStringList { "u1", "7", "null" }));
    ASSERT_EQ(lists.reactions().size(), 1);
    EXPECT_EQ(lists.reactions()[0].reactionKey(), "like");
    EXPECT_EQ(lists.systemData(), (QJsonObject { { "_retryDisabled", true } }));
}

// Keys are tried in a fixed order and null counts as absent, so a null conversation_id lets
// thread_id through. For times, sent_at is preferred to createdAt even when both can be read.
TEST(MessageTest, FirstPresentKeyWinsForConversationAndTimes)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        QString conversationId;
        QDateTime sentAt;
    };
    // 10:20:30.123 UTC, which is the same instant as 13:20:30.123 at +03:00. The seconds value
    // 1709634030.9 is 10:20:30 on that day with its fraction dropped, so that row expects this
    // time less 123 ms.
    const QDateTime at(QDate(2024, 3, 5), QTime(10, 20, 30, 123), QTimeZone::utc());
    const std::vector<Case> cases {
        { "conversation id wins",
            { { "conversation_id", "c1" }, { "thread_id", "t1" }, { "sent_at", "2024-03-05T10:20:30.123Z" } }, "c1",
            at },
        { "null conversation id falls to thread id",
            { { "conversation_id", QJsonValue::Null }, { "thread_id", "t1" },
                { "sentAt", "2024-03-05T13:20:30.123456+03:00" } },
            "t1", at },
        { "created_at as seconds", { { "created_at", QJsonObject { { "seconds", 1709634030.9 } } } }, "",
            at.addMSecs(-123) },
        { "sent_at before createdAt",
            { { "createdAt", "2020-01-01T00:00:00Z" }, { "sent_at", "2024-03-05T10:20:30.123Z" } }, "", at },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message message = Message::fromJson(c.json);
        EXPECT_EQ(message.conversationId(), c.conversationId);
        EXPECT_EQ(message.sentAt(), c.sentAt);
        EXPECT_EQ(message.sentAt().timeSpec(), Qt::LocalTime);
    }
}

// The parent's id and the embedded parent message are settled separately. The first id key present
// decides, and if it is empty or there is none, the id is taken from the embedded object. For the
// object, the first key that is not null decides even if its value is unusable: a text in
// parent_preview hides a good parent_message, leaving no embedded message and, without an explicit
// id, no parent id either.
TEST(MessageTest, ParentIdAndParentMessage)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        std::optional<QString> parentId;
        std::optional<QString> parentMessageId; // of the embedded parent
    };
    // In the reply_to row the link is m7 but the embedded message has an empty id, because "id"
    // serves only the link and a message reads its own id from message_id. In the last row the bad
    // msg_index costs the embedded message, while m9 is still kept as the link.
    const std::vector<Case> cases {
        { "number id as text", { { "parent_message_id", 42 } }, "42", std::nullopt },
        { "later id keys", { { "parent_msg_id", "m3" } }, "m3", std::nullopt },
        { "first present id key decides", { { "parent_id", "m2" }, { "parent_msg_id", "m3" } }, "m2", std::nullopt },
        { "empty id falls to the object's id",
            { { "parent_message_id", "" }, { "reply_to", QJsonObject { { "id", "m7" }, { "text", "hi" } } } }, "m7",
            "" },
        { "object's message_id first", { { "parent", QJsonObject { { "message_id", "m8" }, { "id", "x" } } } }, "m8",
            "m8" },
        { "first present object decides",
            { { "parent_preview", "m1" }, { "parent_message", QJsonObject { { "message_id", "m9" } } } }, std::nullopt,
            std::nullopt },
        { "explicit id beside a text preview",
            { { "parent_id", "m4" }, { "parent_preview", "m1" },
                { "parent_message", QJsonObject { { "message_id", "m9" } } } },
            "m4", std::nullopt },
        { "null preview is skipped",
            { { "parent_preview", QJsonValue::Null }, { "parent_message", QJsonObject { { "message_id", "m9" } } } },
            "m9", "m9" },
        { "bad parent is dropped, not fatal",
            { { "parent_message", QJsonObject { { "message_id", "m9" }, { "msg_index", "x" } } } }, "m9",
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message message = Message::fromJson(messageWithId(c.json));
        EXPECT_EQ(message.parentMessageId(), c.parentId);
        // No expected id means that there must be no embedded message at all; an embedded message
        // without an id is expected as an empty text.
        if (c.parentMessageId) {
            ASSERT_NE(message.parentMessage(), nullptr);
            EXPECT_EQ(message.parentMessage()->id(), *c.parentMessageId);
        } else {
            EXPECT_EQ(message.parentMessage(), nullptr);
        }
    }

    // Nesting is one level deep: the parent's own parent keys are dropped.
    const Message nested = Message::fromJson({ { "parent_message",
        QJsonObject { { "message_id", "p1" }, { "reply_to", QJsonObject { { "message_id", "p0" } } } } } });
    ASSERT_NE(nested.parentMessage(), nullptr);
    EXPECT_EQ(nested.parentMessage()->parentMessageId(), std::nullopt);
    EXPECT_EQ(nested.parentMessage()->parentMessage(), nullptr);
}

// A thread object is used when there is one; otherwise the summary is put together from flat keys
// around a thread id. The same thread_id also serves as the conversation id if that is missing,
// which is why t1 turns up in both places.
TEST(MessageTest, ThreadSummaryFromObjectOrFlatKeys)
{
    const Message flat = Message::fromJson({ { "thread_id", "t1" }, { "text", "Hi" } });
    EXPECT_EQ(flat.conversationId(), "t1");
    ASSERT_TRUE(flat.thread());
    EXPECT_EQ(flat.thread()->threadId(), "t1");
    EXPECT_EQ(flat.thread()->title(), "Hi");
    EXPECT_EQ(flat.thread()->replyCount(), 0);
    // Minus one marks an index that was not given, distinct from the explicit 0 in the next
    // message.
    EXPECT_EQ(flat.thread()->lastReadIndex(), -1);
    EXPECT_EQ(flat.thread()->unreadCount(), 0);
    EXPECT_FALSE(flat.thread()->isPinned());

    // Snake case and camel case spellings may be mixed within one object. With a conversation_id
    // present, the thread id no longer affects the conversation.
    const Message keyed = Message::fromJson(
        { { "conversation_id", "c1" }, { "threadId", "t2" }, { "threadTitle", "Plan" }, { "replyCount", 3 },
            { "thread_last_read_index", 0 }, { "lastAuthorId", "u9" }, { "thread_last_author_avatar_url", "a.png" } });
    ASSERT_TRUE(keyed.thread());
    EXPECT_EQ(keyed.conversationId(), "c1");
    EXPECT_EQ(keyed.thread()->title(), "Plan");
    EXPECT_EQ(keyed.thread()->replyCount(), 3);
    EXPECT_EQ(keyed.thread()->lastReadIndex(), 0);
    EXPECT_EQ(keyed.thread()->lastAuthorId(), "u9");
    EXPECT_EQ(keyed.thread()->lastAuthorAvatarUrl(), "a.png");

    // The title is taken from its own key, then from the message text as with "Hi" above, and
    // finally from this fixed word. An empty thread id counts as no thread.
    EXPECT_EQ(Message::fromJson({ { "thread_id", "t3" } }).thread()->title(), "Thread");
    EXPECT_EQ(Message::fromJson({ { "thread_id", "" } }).thread(), std::nullopt);

    // The object's id t4 beats the flat one, and its reply count of 10000 comes through unreduced.
    const Message summary = Message::fromJson({ { "thread_id", "flat" },
        { "thread", QJsonObject { { "thread_id", "t4" }, { "reply_count", 10000 }, { "is_pinned", true } } } });
    ASSERT_TRUE(summary.thread());
    EXPECT_EQ(summary.thread()->threadId(), "t4");
    EXPECT_EQ(summary.thread()->replyCount(), 10000);
    EXPECT_TRUE(summary.thread()->isPinned());
}

// Two kinds of field meet in Changes. For text, an empty optional means "keep". For severity and
// botMetadataJson, a FieldUpdate separates three states: not mentioned keeps the old value, a
// value replaces it, and clear(), nullopt or an empty optional removes it. Passing on an optional
// that happens to be empty therefore erases these two fields but leaves the text alone.
TEST(MessageTest, CopyKeepsUnlessGivenAndClearsBotFieldsOnlyWhenAsked)
{
    const Message original = Message::fromJson({ { "message_id", "m1" }, { "text", "hello" },
        { "bot_metadata_json", "{\"version\":1}" }, { "severity", "warning" }, { "status", "sent" } });

    // With nothing mentioned, the FieldUpdate members must start out as "keep", or each unrelated
    // copy would lose the bot fields.
    const Message same = original.copyWith({});
    EXPECT_EQ(same.text(), "hello");
    EXPECT_EQ(same.botMetadataJson(), "{\"version\":1}");
    EXPECT_EQ(same.severity(), "warning");

    struct Case
    {
        const char *name;
        Message::Changes changes;
        QString text;
        std::optional<QString> botMetadataJson;
        std::optional<QString> severity;
    };
    const std::vector<Case> cases {
        { "text none keeps", { .text = std::nullopt }, "hello", "{\"version\":1}", "warning" },
        { "severity cleared", { .severity = FieldUpdate<QString>::clear() }, "hello", "{\"version\":1}", std::nullopt },
        { "severity none clears", { .severity = std::nullopt }, "hello", "{\"version\":1}", std::nullopt },
        { "bot metadata set", { .botMetadataJson = QString("{}") }, "hello", "{}", "warning" },
        { "bot metadata from an empty optional clears", { .botMetadataJson = std::optional<QString>() }, "hello",
            std::nullopt, "warning" },
        { "text replaced", { .text = "bye" }, "bye", "{\"version\":1}", "warning" },
    };
    // Every row starts from the same original, so no change leaks from one case into the next, and
    // the status that no row mentions must still be sent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Message copy = original.copyWith(c.changes);
        EXPECT_EQ(copy.text(), c.text);
        EXPECT_EQ(copy.botMetadataJson(), c.botMetadataJson);
        EXPECT_EQ(copy.severity(), c.severity);
        EXPECT_EQ(copy.status(), MessageStatus::sent);
        EXPECT_EQ(copy, original); // same id
        // The kept epoch of the sending time is the copy's own.
        EXPECT_EQ(copy.sentAtMsecs(), copy.sentAt().toMSecsSinceEpoch());
    }

    // Designated initialisers have to follow the order in which Changes declares its members.
    const Message edited = original.copyWith({ .editedAt = QDateTime::fromSecsSinceEpoch(5),
        .isDeleted = true,
        .reactionCount = 2,
        .status = MessageStatus::failed });
    EXPECT_EQ(edited.editedAt(), QDateTime::fromSecsSinceEpoch(5));
    EXPECT_TRUE(edited.isDeleted());
    EXPECT_EQ(edited.reactionCount(), 2);
    EXPECT_EQ(edited.status(), MessageStatus::failed);
    // The copy got the new status; the source message is not modified.
    EXPECT_EQ(original.status(), MessageStatus::sent);
}

// Precedence, highest first: the message's own read status, then any failed recipient, then any
// read recipient, then the own status again. Entries of the author are skipped, so the author's
// own "read" does not count as someone having read the message. A recipient's "delivered" or
// "pending" does not change the result: with u2 delivered, a sent message stays sent.
TEST(MessageTest, DeliverySummaryLooksOnlyAtOtherRecipients)
{
    struct Case
    {
        const char *name;
        MessageStatus status;
        std::optional<QList<DeliveryStatus>> statuses;
        MessageStatus expected;
    };
    const std::vector<Case> cases {
        { "no list", MessageStatus::sent, std::nullopt, MessageStatus::sent },
        { "empty list", MessageStatus::delivered, QList<DeliveryStatus> {}, MessageStatus::delivered },
        { "author's own entry ignored", MessageStatus::sent,
            QList { deliveryOf("me", MessageStatus::read), deliveryOf("u2", MessageStatus::delivered) },
            MessageStatus::sent },
        { "only the author", MessageStatus::pending, QList { deliveryOf("me", MessageStatus::read) },
            MessageStatus::pending },
        { "any failed wins", MessageStatus::sent,
            QList { deliveryOf("u2", MessageStatus::delivered), deliveryOf("u3", MessageStatus::failed),
                deliveryOf("u4", MessageStatus::read) },
            MessageStatus::failed },
        { "any read", MessageStatus::sent,
            QList { deliveryOf("u2", MessageStatus::pending), deliveryOf("u3", MessageStatus::read) },
            MessageStatus::read },
        { "all pending keep the own status", MessageStatus::delivered,
            QList { deliveryOf("u2", MessageStatus::pending) }, MessageStatus::delivered },
        { "own read beats everything", MessageStatus::read, QList { deliveryOf("u2", MessageStatus::failed) },
            MessageStatus::read },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Message::Fields f;
        f.id = "m1";
        // Must match the recipient "me" used in the table, since entries are recognised as the
        // author's own by this id.
        f.authorId = "me";
        f.status = c.status;
        f.deliveryStatuses = c.statuses;
        EXPECT_EQ(Message(f).deliveryStatusSummary(), c.expected);
    }
}

// A person is mentioned either through the plain id list, as u1 is, or through a detail of type
// user, as u2 is. The tag whose target is u3 does not mention a user u3. The empty first name is
// left out of the display name without a stray space, and text made only of white space counts as
// no text.
TEST(MessageTest, DerivedValues)
{
    const Message message = Message::fromJson({ { "mentions", QJsonArray { "u1" } },
        { "mention_details",
            QJsonArray { QJsonObject { { "type", "user" }, { "target_id", "u2" } },
                QJsonObject { { "type", "tag" }, { "target_id", "u3" } } } },
        { "author_type", "bot" }, { "author_subtype", "webhook" }, { "author_name", "hook" },
        { "author_first_name", "" }, { "author_last_name", "Lee" }, { "text", "  \n" } });
    EXPECT_TRUE(message.isMentioned("u1"));
    EXPECT_TRUE(message.isMentioned("u2"));
    EXPECT_FALSE(message.isMentioned("u3"));
    EXPECT_TRUE(message.isBotMessage());
    EXPECT_TRUE(message.isWebhookMessage());
    EXPECT_FALSE(message.isGuestMessage());
    EXPECT_EQ(message.authorDisplayName(), "Lee");
    EXPECT_FALSE(message.hasText());

    // These two types address everyone, so the id asked about does not have to appear anywhere and
    // the target may be empty.
    for (const char *everyone : { "all", "here" }) {
        const Message broadcast = Message::fromJson(
            { { "mention_details", QJsonArray { QJsonObject { { "type", everyone }, { "target_id", "" } } } } });
        EXPECT_TRUE(broadcast.isMentioned("anyone")) << everyone;
    }
    EXPECT_EQ(Message::fromJson({ { "author_name", "ann" } }).authorDisplayName(), "ann");
    EXPECT_EQ(Message::fromJson({ { "author_type", "guest" } }).isGuestMessage(), true);
    // The subtype alone is not enough; the webhook message above also has the author type bot.
    EXPECT_EQ(Message::fromJson({ { "author_subtype", "webhook" } }).isWebhookMessage(), false);
}

// Twelve keys are written even for a nearly empty message, and the rest appear only when they hold
// something. The parent id belongs to the twelve and is written as null when there is none, so a
// reader has to expect null there and not a missing key.
TEST(MessageTest, WritesOptionalKeysOnlyWhenSetAndReadsItselfBack)
{
    ScopedVirtualClock time;
    const QJsonObject minimal = Message::fromJson({ { "message_id", "m1" } }).toJson();
    const QStringList keys = minimal.keys();
    // Comparing sets ignores the order of the keys but still catches an extra one as well as a
    // lost one.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
        (QSet<QString> { "message_id", "conversation_id", "msg_index", "author_id", "author_name", "text", "mentions",
            "mention_details", "parent_message_id", "sent_at", "status", "is_deleted" }));
    EXPECT_TRUE(minimal.value("parent_message_id").isNull());
    // The virtual clock's time, in local form with milliseconds and no zone suffix, unlike the UTC
    // form with a Z that DeliveryStatus writes. Such a text is read back as local time, so it
    // keeps its instant only within the same time zone.
    EXPECT_EQ(minimal.value("sent_at"), "2026-12-14T12:00:00.000");

    // A meme attachment is written back with just its own two keys; nothing from the file
    // attachments is added to it.
    const QJsonObject memeOnly = Message::fromJson(
        { { "attachments", QJsonArray { QJsonObject { { "type", "meme" }, { "item_id", "g1" } } } } })
                                     .toJson();
    EXPECT_EQ(memeOnly.value("attachments"), (QJsonArray { QJsonObject { { "type", "meme" }, { "item_id", "g1" } } }));

    // Each value is already in the form that toJson produces, as the comparison is exact: times
    // have three millisecond digits and no zone, and several nested records go through their own
    // toJson so that their written defaults are included. A newly written key of Message belongs
    // here, and in the minimal set above if it is written unconditionally.
    const QJsonObject full {
        { "message_id", "m2" },
        { "conversation_id", "c1" },
        { "space_id", "s1" },
        { "msg_index", 17 },
        { "author_id", "u1" },
        { "author_name", "ann" },
        { "author_first_name", "Ann" },
        { "author_last_name", "Lee" },
        { "author_avatar_url", "https://a/u1.png" },
        { "author_is_deleted", true },
        { "text", "**hi** @bob" },
        { "mentions", QJsonArray { "u2" } },
        { "mention_details",
            QJsonArray { QJsonObject { { "type", "user" }, { "target_id", "u2" }, { "display_name", "@bob" } } } },
        { "parent_message_id", "m1" },
        { "sent_at", "2024-03-05T13:20:30.000" },
        { "status", "delivered" },
        { "is_deleted", false },
        { "edited_at", "2024-03-05T13:25:00.000" },
        { "modified_at", "2024-03-05T13:26:00.000" },
        { "delivery_statuses", QJsonArray { QJsonObject { { "recipient_id", "u2" }, { "status", "read" } } } },
        { "delivery_status", QJsonObject { { "recipient_id", "u2" }, { "status", "read" } } },
        { "parent_message",
            Message::fromJson({ { "message_id", "m1" }, { "sent_at", "2024-03-05T13:00:00" } }).toJson() },
        { "thread", ThreadInfo::fromJson({ { "thread_id", "m2" }, { "reply_count", 3 } }).toJson() },
        { "attachments",
            QJsonArray { FileAttachment::fromJson({ { "file_id", "f1" } }).toJson(),
                QJsonObject { { "type", "meme" }, { "item_id", "g1" } } } },
        { "reaction_count", 2 },
        { "reactions",
            QJsonArray { ReactionSummary::fromJson({ { "reaction_key", "like" }, { "count", 2 } }).toJson() } },
        { "author_type", "bot" },
        { "author_subtype", "webhook" },
        { "bot_metadata_json", "{}" },
        { "severity", "error" },
        { "is_system", true },
        { "system_type", "member_joined" },
        { "system_data", QJsonObject { { "user_id", "u3" } } },
    };
    const Message message = Message::fromJson(full);
    // Fails for a lost key as well as an added one, and prints the whole result, since a bare
    // mismatch would not show which key differs.
    EXPECT_EQ(message.toJson(), full) << compactJson(message.toJson());
    // Reading the written form once more must change nothing, so storing and loading a message
    // repeatedly does not make it drift.
    EXPECT_EQ(Message::fromJson(message.toJson()).toJson(), full);
    EXPECT_EQ(message.toString(), "Message(id: m2, author: ann, index: 17)");
    EXPECT_EQ(textForm(MessageReadEvent { "c1", 17 }), "MessageReadEvent(conversationId: c1, index: 17)");
}
