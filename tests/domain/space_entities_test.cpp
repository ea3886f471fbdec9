/*
 * Checks the records around a space: the space and its limits, its members, its activity counters
 * and the text forms of its events. Records are built from JSON and their getters, equality,
 * hashes and written JSON are compared with expected values. Many space tests start from one
 * complete JSON object and change a single key, so a difference can be traced to that key. Spaces
 * and members are equal by id alone, so content needs its own checks. Creation times that cannot
 * be read fall back to the virtual clock, and the local times expected here hold only in the
 * Moscow zone.
 */
#include "core/json/json_read.h"
#include "domain/entities/space.h"
#include "domain/entities/space_activity_summary.h"
#include "domain/entities/space_member.h"
#include "domain/events/space_events.h"

#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {
// One compact line of JSON, used to name the failing input in a trace.
std::string dump(const QJsonObject &json)
{
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

// A complete space whose values differ from the defaults, so a key that was never read shows up.
// The type is public where the default is private, and invite links are off where the default is
// on.
QJsonObject fullSpaceJson()
{
    return QJsonObject {
        { "space_id", "s1" },
        { "name", "Design" },
        { "slug", "design" },
        { "description", "Team" },
        { "owner_id", "u1" },
        { "created_at", "2024-03-01T09:30:00Z" },
        { "space_type", "public" },
        { "avatar_url", "http://a/full.png" },
        { "avatar_urls", QJsonObject { { "large", "L" }, { "medium", "M" }, { "small", "S" } } },
        { "limits",
            QJsonObject { { "avatar_max_size", 1048576 }, { "chat_file_max_size", 1e9 },
                { "chat_attachment_max_count", 10 },
                { "allowed_mime_types", QJsonArray { "image/png", "image/jpeg" } } } },
        { "allow_invite_links", false },
    };
}
} // namespace

TEST(SpaceRecordTest, AbsentAndNullKeysTakeTheDefaults)
{
    // Keeps time under the test's control, so the fallback creation time can be compared exactly
    // with the clock's present.
    ScopedVirtualClock time;
    const std::vector<QJsonObject> inputs {
        QJsonObject {},
        QJsonObject { { "space_id", QJsonValue::Null }, { "name", QJsonValue::Null },
            { "space_type", QJsonValue::Null }, { "allow_invite_links", QJsonValue::Null },
            { "limits", QJsonValue::Null }, { "avatar_urls", QJsonValue::Null }, { "created_at", QJsonValue::Null } },
        // Not objects: read as absent rather than failing.
        QJsonObject { { "avatar_urls", "http://x" }, { "limits", QJsonArray { 1 } } },
    };
    for (const QJsonObject &json : inputs) {
        SCOPED_TRACE(dump(json));
        const Space space = Space::fromJson(json);
        EXPECT_EQ(space.spaceId(), "");
        EXPECT_EQ(space.name(), "Unnamed Space");
        EXPECT_EQ(space.slug(), "");
        EXPECT_EQ(space.spaceType(), "private");
        EXPECT_FALSE(space.hasAvatar());
        EXPECT_FALSE(space.limits().has_value());
        EXPECT_TRUE(space.allowInviteLinks());
        EXPECT_EQ(space.createdAt(), time.clock.now());
    }
}

TEST(SpaceRecordTest, ReadsEveryField)
{
    const Space space = Space::fromJson(fullSpaceJson());
    EXPECT_EQ(space.spaceId(), "s1");
    EXPECT_EQ(space.name(), "Design");
    EXPECT_EQ(space.slug(), "design");
    EXPECT_EQ(space.description(), "Team");
    EXPECT_EQ(space.ownerId(), "u1");
    EXPECT_EQ(space.spaceType(), "public");
    EXPECT_EQ(space.avatarUrls().medium(), "M");
    EXPECT_FALSE(space.allowInviteLinks());
    // 09:30 UTC is 12:30 in Moscow.
    EXPECT_EQ(space.createdAt().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(space.createdAt().time(), QTime(12, 30));
    // Ends the test here if the limits are missing, because the next lines dereference the
    // optional.
    ASSERT_TRUE(space.limits());
    EXPECT_EQ(space.limits()->avatarMaxSize(), 1048576);
    EXPECT_EQ(space.limits()->chatFileMaxSize(), 1000000000);
    EXPECT_EQ(space.limits()->chatAttachmentMaxCount(), 10);
    EXPECT_EQ(space.limits()->allowedMimeTypes(), (QStringList { "image/png", "image/jpeg" }));
}

TEST(SpaceRecordTest, ValueOfTheWrongTypeFailsTheParse)
{
    // A limits or avatar_urls value that is not an object is ignored, as the defaults test shows,
    // but once it is an object the values inside it are checked. The flag given as the text
    // "false" is refused too, not converted.
    const std::vector<QJsonObject> bad {
        { { "space_id", 12 } },
        { { "name", 5 } },
        { { "allow_invite_links", "false" } },
        { { "limits", QJsonObject { { "avatar_max_size", "big" } } } },
        { { "limits", QJsonObject { { "allowed_mime_types", "image/png" } } } },
        { { "limits", QJsonObject { { "chat_max_attachments", true } } } },
        { { "avatar_urls", QJsonObject { { "large", 1 } } } },
    };
    for (const QJsonObject &json : bad) {
        SCOPED_TRACE(dump(json));
        // Also accepts exceptions derived from PlainException, so the exact kind is not fixed
        // here.
        EXPECT_THROW(Space::fromJson(json), PlainException);
    }
}

TEST(SpaceRecordTest, LimitsTakeTheFirstAttachmentCountKeyPresent)
{
    struct Case
    {
        QJsonObject json;
        std::optional<qint64> expected;
    };
    // chat_max_attachments is the last resort: its 5 loses to 3 and to 4 under the other two keys.
    // A null counts as not present, so the search goes on and finds 7. A fraction is dropped, 6.8
    // giving 6.
    const std::vector<Case> cases {
        { { { "chat_max_attachments", 5 } }, 5 },
        { { { "chat_max_attachments", 5 }, { "chat_attachment_max_count", 3 } }, 3 },
        { { { "chat_max_attachments", 5 }, { "chat_attachments_max_count", 4 } }, 4 },
        { { { "chat_attachment_max_count", QJsonValue::Null }, { "chat_max_attachments", 7 } }, 7 },
        { { { "chat_attachment_max_count", 6.8 } }, 6 },
        { {}, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.json));
        EXPECT_EQ(SpaceLimits::fromJson(c.json).chatAttachmentMaxCount(), c.expected);
    }
}

TEST(SpaceRecordTest, MimeTypesAreTakenInTheirTextForm)
{
    // Items that are not text are converted rather than dropped or refused, so the number 5
    // becomes "5". This leniency covers the items only, as a plain text in place of the list fails
    // the parse.
    const SpaceLimits limits = SpaceLimits::fromJson(
        { { "allowed_mime_types", QJsonArray { "image/png", 5, true } }, { "avatar_max_size", 2.5 } });
    EXPECT_EQ(limits.allowedMimeTypes(), (QStringList { "image/png", "5", "true" }));
    EXPECT_EQ(limits.avatarMaxSize(), 2);
    EXPECT_TRUE(SpaceLimits::fromJson({}).allowedMimeTypes().isEmpty());
}

TEST(SpaceRecordTest, EqualityFollowsTheIdWhileSnapshotsCompareVisibleFields)
{
    const Space base = Space::fromJson(fullSpaceJson());
    // Builds a fresh space from the full JSON with one key replaced, so whatever differs from base
    // comes from that key.
    auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject json = fullSpaceJson();
        json.insert(key, value);
        return Space::fromJson(json);
    };

    const Space renamed = with("name", "Other");
    EXPECT_EQ(base, renamed);
    // Equal spaces must hash alike, or the set at the end of this test could keep both.
    EXPECT_EQ(qHash(base), qHash(renamed));
    EXPECT_FALSE(base.isSameSnapshot(renamed));

    // createdAt and limits are not part of the snapshot.
    EXPECT_TRUE(base.isSameSnapshot(with("created_at", "2020-01-01T00:00:00Z")));
    EXPECT_TRUE(base.isSameSnapshot(with("limits", QJsonObject { { "avatar_max_size", 1 } })));

    // Each value differs from the one in the full JSON, which is why the flag is true here.
    // Replacing avatar_urls swaps the whole object, so the large and medium addresses disappear as
    // well.
    for (const auto &[key, value] : std::vector<std::pair<QString, QJsonValue>> { { "slug", "x" },
             { "description", "x" }, { "owner_id", "x" }, { "space_type", "x" }, { "avatar_url", "x" },
             { "avatar_urls", QJsonObject { { "small", "x" } } }, { "allow_invite_links", true } }) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(base.isSameSnapshot(with(key, value)));
    }

    EXPECT_NE(base, with("space_id", "s2"));
    // Two snapshots of one space count as one entry, even though their names differ.
    QSet<Space> set { base, renamed };
    EXPECT_EQ(set.size(), 1);
}

TEST(SpaceRecordTest, CopyWithChangesOnlyTheGivenFields)
{
    const Space base = Space::fromJson(fullSpaceJson());

    // Fields not named in the initialiser stay unset, and unset means keep the old value.
    const Space allowed = base.copyWith({ .allowInviteLinks = true });
    EXPECT_TRUE(allowed.allowInviteLinks());
    EXPECT_EQ(allowed.avatarUrl(), base.avatarUrl());
    EXPECT_EQ(allowed.limits(), base.limits());
    EXPECT_EQ(allowed.createdAt(), base.createdAt());

    // An empty value counts as given, so clearing takes an explicit empty string and not an
    // omission. Both the single address and the set must be cleared, as either one would keep
    // hasAvatar true.
    const Space cleared = base.copyWith({ .avatarUrl = QString(), .avatarUrls = AvatarUrls() });
    EXPECT_FALSE(cleared.hasAvatar());
    // The false of the original is carried over and does not return to the default of true.
    EXPECT_FALSE(cleared.allowInviteLinks());
    EXPECT_EQ(cleared.name(), "Design");
}

TEST(SpaceRecordTest, HasAvatarWhenAnyAddressIsSet)
{
    struct Case
    {
        QJsonObject json;
        bool expected;
    };
    // One non-empty address of any size is enough. Keys that are present with empty text do not
    // count, as the second case shows.
    const std::vector<Case> cases {
        { {}, false },
        { { { "avatar_url", "" }, { "avatar_urls", QJsonObject { { "large", "" } } } }, false },
        { { { "avatar_url", "http://a" } }, true },
        { { { "avatar_urls", QJsonObject { { "small", "s" } } } }, true },
        { { { "avatar_urls", QJsonObject { { "medium", "m" } } } }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.json));
        EXPECT_EQ(Space::fromJson(c.json).hasAvatar(), c.expected);
    }
}

TEST(SpaceRecordTest, ToJsonRoundTripsAndWritesLimitsOnlyWhenPresent)
{
    const Space full = Space::fromJson(fullSpaceJson());
    const QJsonObject json = full.toJson();
    const Space again = Space::fromJson(json);
    // Comparing with == would prove only that the ids match. The snapshot covers the visible
    // fields, and the limits and creation time are compared separately because it leaves them out.
    EXPECT_TRUE(again.isSameSnapshot(full));
    EXPECT_EQ(again.limits(), full.limits());
    EXPECT_EQ(again.createdAt(), full.createdAt());
    EXPECT_EQ(json.value("avatar_urls").toObject().value("small").toString(), "S");

    const QJsonObject bare = Space::fromJson({ { "space_id", "s2" } }).toJson();
    EXPECT_FALSE(bare.contains("limits"));
    // The full JSON has eleven keys, and without limits ten remain. The other keys are written
    // even when the input named nothing but the id.
    EXPECT_EQ(bare.size(), 10);

    const QJsonObject limits = SpaceLimits::fromJson({ { "chat_file_max_size", 10 } }).toJson();
    // The type list is written even when empty, while number limits that were not set are left
    // out. QJsonObject returns its keys sorted, so the expected order is alphabetical.
    EXPECT_EQ(limits.keys(), (QStringList { "allowed_mime_types", "chat_file_max_size" }));
}

TEST(SpaceRecordTest, CreatedAtAcceptsServerTimeForms)
{
    ScopedVirtualClock time;
    struct Case
    {
        QJsonValue value;
        QDateTime expected;
    };
    // A time with an offset is converted: 07:08:09.250 at +02:00 is 05:08:09.250 UTC and
    // 08:08:09.250 in Moscow. Without an offset the text is taken as local time unchanged. Seconds
    // may come in an object and lose their fraction, so 1.9 gives 1. Unreadable text, an object
    // without seconds and a bare number all give the clock's present.
    const std::vector<Case> cases {
        { QJsonObject { { "seconds", 0 } }, QDateTime::fromSecsSinceEpoch(0, Qt::UTC).toLocalTime() },
        { QJsonObject { { "seconds", 1.9 } }, QDateTime::fromSecsSinceEpoch(1, Qt::UTC).toLocalTime() },
        { "2024-05-06T07:08:09.250+02:00", QDateTime(QDate(2024, 5, 6), QTime(8, 8, 9, 250), Qt::LocalTime) },
        { "2024-05-06 07:08:09", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime) },
        { "not a date", time.clock.now() },
        { QJsonObject { { "nanos", 5 } }, time.clock.now() },
        { 42, time.clock.now() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json::textForm(c.value).toStdString());
        const Space space = Space::fromJson({ { "created_at", c.value } });
        EXPECT_EQ(space.createdAt(), c.expected);
        // QDateTime equality compares moments, so a UTC value would pass the line above. This one
        // makes sure the result is in local time.
        EXPECT_EQ(space.createdAt().timeSpec(), Qt::LocalTime);
    }
}

TEST(SpaceMemberRecordTest, DefaultsAndDisplayName)
{
    struct Case
    {
        QJsonObject json;
        QString displayName;
        bool hasFullName;
    };
    // The name shown is display_name, then the first and last names joined by a space, then the
    // username, then "Unknown". An empty display_name is passed over, giving "Anna". Either part
    // alone makes hasFullName true, so a last name of "Lee" is enough.
    const std::vector<Case> cases {
        { {}, "Unknown", false },
        { { { "username", "ann" } }, "ann", false },
        { { { "username", "ann" }, { "display_name", "" }, { "first_name", "Anna" } }, "Anna", true },
        { { { "username", "ann" }, { "last_name", "Lee" } }, "Lee", true },
        { { { "username", "ann" }, { "first_name", "Anna" }, { "last_name", "Lee" } }, "Anna Lee", true },
        { { { "username", "ann" }, { "display_name", "Boss" }, { "first_name", "Anna" } }, "Boss", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.json));
        const SpaceMember member = SpaceMember::fromJson(c.json);
        EXPECT_EQ(member.displayName(), c.displayName);
        EXPECT_EQ(member.hasFullName(), c.hasFullName);
    }

    const SpaceMember empty = SpaceMember::fromJson({});
    EXPECT_EQ(empty.role(), "member");
    EXPECT_EQ(empty.memberType(), "user");
    EXPECT_FALSE(empty.isBot());
}

TEST(SpaceMemberRecordTest, MemberTypeDecidesBot)
{
    // Only the exact text "bot" marks a bot. "Bot" is kept as written but is not one, while empty
    // and null both become "user".
    const std::vector<std::pair<QJsonValue, std::pair<QString, bool>>> cases {
        { "", { "user", false } },
        { QJsonValue::Null, { "user", false } },
        { "bot", { "bot", true } },
        { "Bot", { "Bot", false } },
        { "user", { "user", false } },
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(json::textForm(value).toStdString());
        const SpaceMember member = SpaceMember::fromJson({ { "member_type", value } });
        EXPECT_EQ(member.memberType(), expected.first);
        EXPECT_EQ(member.isBot(), expected.second);
    }
    EXPECT_THROW(SpaceMember::fromJson({ { "role", 1 } }), PlainException);
}

TEST(SpaceMemberRecordTest, EqualityByUserIdAndJsonCarriesTheServerDisplayName)
{
    // The two share a user id and differ in username and display name, so their equality rests on
    // the id.
    const SpaceMember a = SpaceMember::fromJson({ { "user_id", "u1" }, { "username", "a" }, { "display_name", "A!" } });
    const SpaceMember b = SpaceMember::fromJson({ { "user_id", "u1" }, { "username", "b" } });
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    const QJsonObject json = a.toJson();
    EXPECT_EQ(json.size(), 10);
    // The written value is the display name as received. The record read back from it therefore
    // shows "A!" and not the username.
    EXPECT_EQ(json.value("display_name").toString(), "A!");
    EXPECT_EQ(SpaceMember::fromJson(json).displayName(), "A!");
}

TEST(SpaceActivitySummaryTest, CountersAreTruncatedButNotClamped)
{
    struct Case
    {
        QJsonObject json;
        int unread, mentions, attention, channels, participants;
    };
    // Truncation goes toward zero, so -1.5 gives -1 where rounding down would give -2, and 4.99
    // gives 4. Negative counts pass through and are not raised to zero.
    const std::vector<Case> cases {
        { {}, 0, 0, 0, 0, 0 },
        { { { "mention_count", 2.9 } }, 0, 2, 0, 0, 0 },
        { { { "unread_count", -1.5 }, { "attention_count", 3 } }, -1, 0, 3, 0, 0 },
        { { { "active_voice_channels", 1 }, { "active_voice_participants", 4.99 } }, 0, 0, 0, 1, 4 },
        { { { "unread_count", QJsonValue::Null } }, 0, 0, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.json));
        const SpaceActivitySummary summary = SpaceActivitySummary::fromJson(c.json);
        EXPECT_EQ(summary.unreadCount(), c.unread);
        EXPECT_EQ(summary.mentionCount(), c.mentions);
        EXPECT_EQ(summary.attentionCount(), c.attention);
        EXPECT_EQ(summary.activeVoiceChannels(), c.channels);
        EXPECT_EQ(summary.activeVoiceParticipants(), c.participants);
    }
    EXPECT_THROW(SpaceActivitySummary::fromJson({ { "unread_count", "3" } }), PlainException);
}

TEST(SpaceActivitySummaryTest, EqualWhenAllSixFieldsAre)
{
    const QJsonObject json { { "space_id", "s1" }, { "unread_count", 1 }, { "mention_count", 2 } };
    const SpaceActivitySummary a = SpaceActivitySummary::fromJson(json);
    EXPECT_EQ(a, SpaceActivitySummary::fromJson(a.toJson()));
    EXPECT_EQ(qHash(a), qHash(SpaceActivitySummary::fromJson(json)));
    // Changes one counter that the first JSON leaves out, so the two differ only by 0 against 1 in
    // that field.
    QJsonObject other = json;
    other.insert("active_voice_participants", 1);
    EXPECT_NE(a, SpaceActivitySummary::fromJson(other));
    EXPECT_EQ(a.toJson().size(), 6);
}

TEST(SpaceEventsTest, TextFormsNameTheClassAndCountLists)
{
    const Space space = Space::fromJson({ { "space_id", "s1" }, { "name", "Design" } });
    EXPECT_EQ(textForm(SpaceUpdatedEvent { space }), "SpaceUpdatedEvent(spaceId: s1, name: Design)");
    // The same space given twice counts as two, so the text reports the list's length and not the
    // number of distinct spaces.
    EXPECT_EQ(textForm(SpacesLoadedEvent { { space, space } }), "SpacesLoadedEvent(count: 2)");
    EXPECT_EQ(textForm(SpaceActivityUpdatedEvent {}), "SpaceActivityUpdatedEvent(count: 0)");
    // With no current space the text says null in place of an id.
    EXPECT_EQ(textForm(CurrentSpaceChangedEvent { std::nullopt }), "CurrentSpaceChangedEvent(spaceId: null)");
    // The name is read through what AppEvent::of returns, so the wrapped event must still report
    // its own class.
    EXPECT_EQ(AppEvent::of(InvitationsActivatedEvent { 2, { "a", "b" } })->className(), "InvitationsActivatedEvent");
}
