/*
 * Checks the Russian text for when a user was last seen, and how presence, mute and notification
 * records are read from JSON. The text depends on the current time, so the first test installs a
 * virtual clock that stands at kNow and places its last-seen times around that moment. The record
 * tests feed JSON to fromJson and look at the accessors; they need no virtual clock, because the
 * one text they ask for is given its time as an argument.
 */
#include "domain/entities/mute_state.h"
#include "domain/entities/notification_settings.h"
#include "domain/entities/user_presence.h"

#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Now: 14 December 2026, 12:00 in Moscow (09:00 UTC).
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime);

// Offline on purpose: an online user gets "В сети" whatever the time, which would hide the branch
// under test.
UserPresence seen(const QDateTime &lastSeen)
{
    return UserPresence(QStringLiteral("u-1"), false, lastSeen);
}

} // namespace

TEST(UserPresenceTest, LastSeenTextCoversEveryBranchOnTheProcessClock)
{
    ScopedVirtualClock time; // starts at kNow
    // The expected texts are worked out from kNow, while lastSeenText() without an argument reads
    // the process clock. If the two differed, the rows below would fail for the wrong reason.
    ASSERT_EQ(time.clock.now(), kNow);
    // In seconds, to suit addSecs; the clock's advance() further down takes milliseconds.
    const qint64 minute = 60, hour = 3600, day = 86400;
    // Many rows sit on either side of a step, such as 59 seconds and 1 minute, or 6 days 23 hours
    // and 7 days. Units are counted in full and rounded down: 90 minutes is 1 hour, and 29 days
    // are 4 weeks because 29 / 7 is 4.
    struct Case
    {
        const char *name;
        UserPresence presence;
        QString expected;
    };
    // From 30 days on the text is a date, with the year added when it is not the current one.
    // Years before 2020 count as no last-seen time. The year is taken from the UTC value: 31
    // December 2019, 23:00 UTC is already 02:00 on 1 January 2020 in Moscow, yet the row expects
    // "Не в сети".
    const std::vector<Case> cases {
        { "online, whatever the time", UserPresence(QStringLiteral("u-1"), true, kNow.addYears(-9)), "В сети" },
        { "no last-seen time", UserPresence(QStringLiteral("u-1"), false), "Не в сети" },
        { "59 seconds", seen(kNow.addSecs(-59)), "Только что" },
        { "in the future", seen(kNow.addSecs(3 * hour)), "Только что" },
        { "1 minute", seen(kNow.addSecs(-minute)), "1 мин назад" },
        { "59 minutes 59 seconds", seen(kNow.addSecs(-hour + 1)), "59 мин назад" },
        { "90 minutes", seen(kNow.addSecs(-90 * minute)), "1 ч назад" },
        { "23 hours 59 minutes", seen(kNow.addSecs(-day + minute)), "23 ч назад" },
        { "exactly a day", seen(kNow.addSecs(-day)), "Вчера" },
        { "a day and 23 hours", seen(kNow.addSecs(-2 * day + hour)), "Вчера" },
        { "2 days", seen(kNow.addSecs(-2 * day)), "2 дн назад" },
        { "6 days 23 hours", seen(kNow.addSecs(-7 * day + hour)), "6 дн назад" },
        { "7 days", seen(kNow.addSecs(-7 * day)), "Неделю назад" },
        { "8 days", seen(kNow.addSecs(-8 * day)), "Неделю назад" },
        { "14 days", seen(kNow.addSecs(-14 * day)), "2 нед назад" },
        { "29 days", seen(kNow.addSecs(-29 * day)), "4 нед назад" },
        { "30 days, this year", seen(QDateTime(QDate(2026, 11, 14), QTime(9, 0), Qt::UTC)), "14 ноя" },
        { "January this year", seen(QDateTime(QDate(2026, 1, 3), QTime(0, 0), Qt::UTC)), "3 янв" },
        { "last year", seen(QDateTime(QDate(2025, 5, 20), QTime(0, 0), Qt::UTC)), "20 май 2025" },
        { "2020, the earliest year shown", seen(QDateTime(QDate(2020, 12, 31), QTime(0, 0), Qt::UTC)), "31 дек 2020" },
        { "2019", seen(QDateTime(QDate(2019, 12, 31), QTime(23, 0), Qt::UTC)), "Не в сети" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.presence.lastSeenText(), c.expected);
    }

    // The text follows the clock.
    const UserPresence presence = seen(kNow.addSecs(-30));
    EXPECT_EQ(presence.lastSeenText(), QStringLiteral("Только что"));
    // 30 seconds plus 31 make 61, just past the first minute. The object is the same one as
    // before, so its text must be worked out at each call and not stored.
    time.clock.advance(31 * 1000);
    EXPECT_EQ(presence.lastSeenText(), QStringLiteral("1 мин назад"));
}

// Lenient means that a missing id or an unreadable date gives an empty value instead of an error.
// A value of the wrong JSON kind, like the text "yes" for muted, still throws.
TEST(UserPresenceTest, ServerRecordsReadLeniently)
{
    // A zone makes the date that of UTC: 00:30 in Moscow is still the day before there.
    const UserPresence zoned = UserPresence::fromJson(
        { { "user_id", "u-1" }, { "online", false }, { "last_seen", "2025-03-01T00:30:00.123456+03:00" } });
    ASSERT_TRUE(zoned.lastSeen());
    EXPECT_EQ(*zoned.lastSeen(), QDateTime(QDate(2025, 2, 28), QTime(21, 30, 0, 123), Qt::UTC));
    // The day shown is the UTC one, 28 February, although the text from the server says 1 March.
    // The year appears because kNow is in 2026.
    EXPECT_EQ(zoned.lastSeenText(kNow), QStringLiteral("28 фев 2025"));

    const UserPresence bare = UserPresence::fromJson({ { "online", true }, { "last_seen", "yesterday" } });
    EXPECT_EQ(bare.userId(), QString());
    EXPECT_FALSE(bare.lastSeen());
    EXPECT_EQ(bare.toString(), QStringLiteral("UserPresence(userId: , online: true, lastSeen: null)"));

    // Mutes: only "SPACE" is a space; absent fields take their defaults.
    const MuteState space = MuteState::fromJson(
        { { "scope", "SPACE" }, { "scope_id", "s-1" }, { "muted", true }, { "muted_until", "2026-12-14T10:05:00Z" } });
    EXPECT_EQ(space.scope(), MuteScope::space);
    EXPECT_EQ(space.mutedUntil(), QDateTime(QDate(2026, 12, 14), QTime(10, 5), Qt::UTC));
    EXPECT_EQ(MuteState::fromJson(space.toJson()), space);
    // Scope names are matched by case, so lower-case "space" falls back to a conversation mute.
    const MuteState other = MuteState::fromJson({ { "scope", "space" } });
    EXPECT_EQ(other.scope(), MuteScope::conversation);
    EXPECT_EQ(other.scopeId(), QString());
    EXPECT_FALSE(other.muted());
    EXPECT_FALSE(other.mutedUntil());
    EXPECT_THROW(MuteState::fromJson({ { "muted", "yes" } }), std::exception);
}

TEST(NotificationSettingsTest, LevelsAreReadByTheirExactWireValue)
{
    struct Case
    {
        const char *name;
        QJsonObject json;
        NotificationLevel level;
    };
    // An unknown or absent level falls back to allMessages, so a user is notified too much rather
    // than too little. The "level" key has no influence on the result.
    const std::vector<Case> cases {
        { "all messages", { { "effective_level", "ALL_MESSAGES" } }, NotificationLevel::allMessages },
        { "mentions only", { { "effective_level", "MENTIONS_ONLY" } }, NotificationLevel::mentionsOnly },
        { "nothing", { { "effective_level", "NOTHING" } }, NotificationLevel::nothing },
        { "lower case is unknown", { { "effective_level", "nothing" } }, NotificationLevel::allMessages },
        { "absent", {}, NotificationLevel::allMessages },
        { "the conversation's own level is not the effective one", { { "level", "NOTHING" } },
            NotificationLevel::allMessages },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationSettings::fromJson(c.json).level(), c.level);
    }
    // Writing and reading must be inverses. The list is typed out by hand, so a new level has to
    // be added here to be covered.
    for (NotificationLevel level :
        { NotificationLevel::allMessages, NotificationLevel::mentionsOnly, NotificationLevel::nothing })
        EXPECT_EQ(notificationLevelFromWire(notificationLevelWireValue(level)), level);
    // Unknown text falls back to the default, but a number is the wrong kind and throws.
    EXPECT_THROW(NotificationSettings::fromJson({ { "effective_level", 2 } }), std::exception);
}
