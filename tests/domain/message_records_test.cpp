/*
 * Checks the small records that belong to a message: delivery states, mentions and reactions, as
 * they are read from JSON, compared and written back. Two reading policies meet here. Lenient
 * fields fall back quietly when a value is unusable, while strict ones throw json::TypeError for a
 * value of the wrong kind and take a default only when the key is absent. Equality leaves fields
 * out in several of these records, so two equal objects may still hold different data.
 */
#include "core/json/json_read.h"
#include "domain/entities/delivery_status.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/mention_target.h"
#include "domain/entities/message_status.h"
#include "domain/entities/reaction_preset.h"
#include "domain/entities/reaction_summary.h"

#include "record_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

// An unknown name such as "seen", an empty text and no text at all end up as pending; none of them
// is an error.
TEST(MessageStatusTest, ReadsNamesIgnoringCase)
{
    const std::vector<std::pair<std::optional<QString>, MessageStatus>> cases {
        { "READ", MessageStatus::read },
        { "Delivered", MessageStatus::delivered },
        { "failed", MessageStatus::failed },
        { "sent", MessageStatus::sent },
        { "seen", MessageStatus::pending },
        { "", MessageStatus::pending },
        { std::nullopt, MessageStatus::pending },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.value_or("<none>").toStdString());
        EXPECT_EQ(message_status::fromString(text), expected);
    }
    // The printed form carries the type's name, unlike the bare "pending" that
    // DeliveryStatus::toJson writes.
    EXPECT_EQ(toString(MessageStatus::delivered), "MessageStatus.delivered");
}

// A time can be given as ISO text or as an object with seconds. Anything else, here the number
// 12345 and the word "yesterday", reads as no time without disturbing the other fields.
TEST(DeliveryStatusTest, TimesAreLenientOtherFieldsStrict)
{
    const DeliveryStatus status = DeliveryStatus::fromJson({ { "recipient_id", "u2" }, { "status", "READ" },
        { "sent_at", "2024-03-05T10:00:00.123456Z" }, { "read_at", 12345 }, { "delivered_at", "yesterday" },
        { "failed_at", QJsonObject { { "seconds", 60 } } } });
    EXPECT_EQ(status.recipientId(), "u2");
    EXPECT_TRUE(status.isRead());
    EXPECT_FALSE(status.isFailed());
    EXPECT_EQ(status.readAt(), std::nullopt);
    EXPECT_EQ(status.deliveredAt(), std::nullopt);
    ASSERT_TRUE(status.sentAt());
    EXPECT_EQ(status.sentAt()->timeSpec(), Qt::LocalTime);
    // Digits beyond the millisecond are cut, so .123456 becomes 123. QDateTime compares instants,
    // which is why a local time can equal this UTC one in whatever zone the test runs.
    EXPECT_EQ(*status.sentAt(), QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 123), QTimeZone::utc()));
    EXPECT_EQ(status.failedAt(), QDateTime::fromSecsSinceEpoch(60));

    // Each object holds a single bad field and an empty object parses, so the exception can only
    // come from that field.
    for (const QJsonObject &bad :
        std::vector<QJsonObject> { { { "recipient_id", 7 } }, { { "status", 2 } }, { { "error_message", false } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(DeliveryStatus::fromJson(bad), json::TypeError);
    }

    const DeliveryStatus empty = DeliveryStatus::fromJson({});
    EXPECT_EQ(empty.status(), MessageStatus::pending);
    // Unset times and an unset error message are left out of the output, not written as null.
    EXPECT_EQ(empty.toJson(), (QJsonObject { { "recipient_id", "" }, { "status", "pending" } }));
}

// Recipient and status decide equality: a and b are equal although their delivery times and error
// messages differ.
TEST(DeliveryStatusTest, EqualityIgnoresTimesAndCopyStampsOnlyGivenValues)
{
    const QDateTime t1(QDate(2024, 3, 5), QTime(10, 0), QTimeZone::utc());
    const QDateTime t2 = t1.addSecs(60);
    const DeliveryStatus a(
        DeliveryStatus::Fields { .recipientId = "u2", .status = MessageStatus::delivered, .deliveredAt = t1 });
    const DeliveryStatus b(DeliveryStatus::Fields {
        .recipientId = "u2", .status = MessageStatus::delivered, .deliveredAt = t2, .errorMessage = "x" });
    EXPECT_EQ(a, b);
    EXPECT_NE(a, a.copyWith(MessageStatus::read));

    const DeliveryStatus sent(DeliveryStatus::Fields {
        .recipientId = "u2", .status = MessageStatus::sent, .sentAt = t1, .errorMessage = "old" });
    // The second argument replaces only what it sets. readAt becomes t2, sentAt and the error text
    // carry over, and deliveredAt stays empty: moving to read does not fill in the delivery step
    // that was skipped.
    const DeliveryStatus read = sent.copyWith(MessageStatus::read, { .readAt = t2 });
    EXPECT_EQ(read.status(), MessageStatus::read);
    EXPECT_EQ(read.readAt(), t2);
    EXPECT_EQ(read.sentAt(), t1);
    EXPECT_EQ(read.errorMessage(), "old"); // none given: kept
    EXPECT_EQ(read.deliveredAt(), std::nullopt);

    const QJsonObject json = read.toJson();
    // Times are written in UTC with three millisecond digits and a Z; t2 is 60 seconds after t1,
    // hence 10:01.
    EXPECT_EQ(json.value("sent_at"), "2024-03-05T10:00:00.000Z");
    EXPECT_EQ(json.value("read_at"), "2024-03-05T10:01:00.000Z");
    EXPECT_FALSE(json.contains("delivered_at"));
    EXPECT_EQ(json.value("error_message"), "old");
    EXPECT_EQ(read.toString(), "DeliveryStatus(recipient: u2, status: MessageStatus.read)");
}

// b has no type, which defaults to "user", and a different display name, yet it equals a. The
// hashes must agree too, or equal mentions would be kept as separate entries in a QSet or QHash.
TEST(MentionDetailTest, EqualByTypeAndTargetOnly)
{
    const MentionDetail a
        = MentionDetail::fromJson({ { "type", "user" }, { "target_id", "u1" }, { "display_name", "@ann" } });
    const MentionDetail b = MentionDetail::fromJson({ { "target_id", "u1" }, { "display_name", "@Ann L" } });
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, MentionDetail("tag", "u1", "@ann"));
    EXPECT_EQ(MentionDetail::fromJson({}).toJson(),
        (QJsonObject { { "type", "user" }, { "target_id", "" }, { "display_name", "" } }));
    EXPECT_THROW(MentionDetail::fromJson({ { "target_id", 5 } }), json::TypeError);
}

// Each field walks its own list of keys and takes the first text that is not blank, trimmed: " b1
// " gives b1. Numbers and blank texts are passed over, not rejected. A missing display name takes
// the name, so the last row ends with "core" for both.
TEST(MentionTargetTest, ReadsFirstNonBlankTextOfEachKeyList)
{
    struct Case
    {
        QJsonObject json;
        QString type, id, name, displayName;
    };
    const std::vector<Case> cases {
        { { { "id", "   " }, { "user_id", "u1" } }, "user", "u1", "", "" },
        { { { "name", 5 }, { "username", "ann" } }, "user", "", "ann", "ann" },
        { { { "member_type", "bot" }, { "bot_id", " b1 " }, { "handle", "helper" }, { "displayName", "Helper" } },
            "bot", "b1", "helper", "Helper" },
        { { { "type", "" }, { "target_id", "t1" }, { "display_name", 3 }, { "name", "core" } }, "user", "t1", "core",
            "core" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        const MentionTarget target = MentionTarget::fromJson(c.json);
        EXPECT_EQ(target.type(), c.type);
        EXPECT_EQ(target.id(), c.id);
        EXPECT_EQ(target.name(), c.name);
        EXPECT_EQ(target.displayName(), c.displayName);
    }
    // The avatar address follows the strict policy instead: it is kept untrimmed, and a number
    // throws.
    EXPECT_EQ(MentionTarget::fromJson({ { "avatar_url", " a " } }).avatarUrl(), " a ");
    EXPECT_THROW(MentionTarget::fromJson({ { "avatar_url", 1 } }), json::TypeError);
    EXPECT_EQ(MentionTarget::fromJson({ { "id", "u1" }, { "name", "a" } }),
        MentionTarget::fromJson({ { "id", "u1" }, { "name", "b" } }));
}

// The name comes first, but the order after it depends on the type. Without a name, the user u1
// falls to the display name "Dev One" before the id, while the tag t9 takes its id before "Core".
// Surrounding spaces and a leading @ are removed, so "@dev " gives dev.
TEST(MentionTargetTest, NameToInsertAfterTheAt)
{
    struct Case
    {
        MentionTarget::Fields fields;
        QString mentionName;
        // The mention name with a single @ put in front, also when that name is empty.
        QString mentionDisplayName;
    };
    const std::vector<Case> cases {
        { { .type = "user", .id = "u1", .name = "@dev ", .displayName = "Dev" }, "dev", "@dev" },
        { { .type = "tag", .id = "t9", .name = "", .displayName = "Core" }, "t9", "@t9" },
        { { .type = "tag", .id = " ", .name = "", .displayName = "@Core" }, "Core", "@Core" },
        { { .type = "special", .id = "here", .name = "", .displayName = "" }, "here", "@here" },
        { { .type = "user", .id = "u1", .name = "", .displayName = "Dev One" }, "Dev One", "@Dev One" },
        { { .type = "user", .id = "@u1", .name = "", .displayName = "" }, "u1", "@u1" },
        { { .type = "user", .id = "", .name = "", .displayName = "" }, "", "@" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields.name.toStdString() + "/" + c.fields.id.toStdString());
        const MentionTarget target(c.fields);
        EXPECT_EQ(target.mentionName(), c.mentionName);
        EXPECT_EQ(target.mentionDisplayName(), c.mentionDisplayName);
    }
}

// One bad user fails the whole summary: a numeric first_name inside the list throws just like a
// count given as text. The count is not capped at 9999 either. In comparisons the user list is
// ignored, but reactedByMe is not.
TEST(ReactionRecordsTest, SummaryReadsUsersStrictlyAndComparesWithoutThem)
{
    const ReactionSummary bare = ReactionSummary::fromJson({ { "reaction_key", "like" }, { "count", 10000 } });
    EXPECT_TRUE(bare.users().isEmpty());
    EXPECT_EQ(bare.count(), 10000);
    EXPECT_FALSE(bare.reactedByMe());

    for (const QJsonObject &bad : std::vector<QJsonObject> { { { "users", QJsonObject { { "user_id", "u1" } } } },
             { { "users", QJsonArray { "u1" } } }, { { "count", 1.5 } }, { { "count", "2" } },
             { { "reacted_by_me", 1 } }, { { "users", QJsonArray { QJsonObject { { "first_name", 3 } } } } } }) {
        SCOPED_TRACE(compactJson(bad));
        EXPECT_THROW(ReactionSummary::fromJson(bad), json::TypeError);
    }

    const QJsonObject full { { "reaction_key", "like" }, { "reaction_value", "👍" }, { "count", 2 },
        { "reacted_by_me", true },
        { "users",
            QJsonArray { QJsonObject {
                             { "user_id", "u1" }, { "username", "ann" }, { "first_name", "Ann" }, { "last_name", "" } },
                QJsonObject { { "user_id", "u2" }, { "username", "bob" } } } } };
    const ReactionSummary summary = ReactionSummary::fromJson(full);
    // The empty last_name is written back, and the names u2 never had stay absent, so empty and
    // absent remain distinct through a round trip.
    EXPECT_EQ(summary.toJson(), full);
    ASSERT_EQ(summary.users().size(), 2);
    EXPECT_EQ(summary.users()[0].displayName(), "Ann");
    EXPECT_EQ(summary.users()[1].displayName(), "bob");
    // A copy of the fields, so clearing the users leaves summary as it was.
    ReactionSummary::Fields fewerUsers = summary.fields();
    fewerUsers.users.clear();
    EXPECT_EQ(summary, ReactionSummary(fewerUsers));
    ReactionSummary::Fields notMine = summary.fields();
    notMine.reactedByMe = false;
    EXPECT_NE(summary, ReactionSummary(notMine));
    EXPECT_EQ(summary.toString(), "ReactionSummary(key: like, value: 👍, count: 2, byMe: true)");
}

// First and last name are joined when both are filled; the username serves only when neither is.
// The test is for empty, not blank: a first name of one space is shown as that space, not replaced
// by ann.
TEST(ReactionRecordsTest, UserDisplayNameAndPresetDefaults)
{
    struct Case
    {
        QJsonObject json;
        QString displayName;
    };
    const std::vector<Case> cases {
        { { { "username", "ann" }, { "first_name", "Ann" }, { "last_name", "Lee" } }, "Ann Lee" },
        { { { "username", "ann" }, { "first_name", "" }, { "last_name", "Lee" } }, "Lee" },
        { { { "username", "ann" }, { "first_name", " " } }, " " },
        { { { "username", "ann" } }, "ann" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(compactJson(c.json));
        EXPECT_EQ(ReactionUser::fromJson(c.json).displayName(), c.displayName);
    }
    const ReactionPreset preset = ReactionPreset::fromJson({ { "reaction_key", "fire" } });
    EXPECT_TRUE(preset.isActive());
    EXPECT_FALSE(preset.isDefault());
    // Defaults are written out in full, in contrast to the optional keys of a delivery status.
    EXPECT_EQ(preset.toJson(),
        (QJsonObject { { "reaction_key", "fire" }, { "reaction_value", "" }, { "label", "" }, { "is_default", false },
            { "is_active", true } }));
    // Presets with different labels still compare equal.
    EXPECT_EQ(preset, ReactionPreset::fromJson({ { "reaction_key", "fire" }, { "label", "other" } }));
    EXPECT_THROW(ReactionPreset::fromJson({ { "is_active", "no" } }), json::TypeError);
}
