/*
 * Checks how the reply to an account deletion is read into an AccountDeleteResult and how its
 * error code is turned into yes-or-no answers. Reading is lenient in some places and strict in
 * others: bad times and stray list entries are passed over, while wrong types elsewhere make the
 * whole reply throw.
 */
#include "core/errors/plain_exception.h"
#include "domain/entities/account_delete_result.h"

#include <gtest/gtest.h>

#include <QJsonArray>

TEST(AuthAccountDeleteResultTest, EmptyPayloadReadsAsNothing)
{
    const AccountDeleteResult result = AccountDeleteResult::fromJson(QJsonObject{});
    EXPECT_FALSE(result.success());
    EXPECT_FALSE(result.scheduledFor());
    EXPECT_FALSE(result.restoreUntil());
    EXPECT_TRUE(result.blockingSpaces().isEmpty());
    EXPECT_FALSE(result.errorCode());
}

TEST(AuthAccountDeleteResultTest, ReadsTimesLenientlyAndSkipsNonObjectSpaces)
{
    // An unreadable time and an empty error_code both count as absent, and the text under error
    // does not stand in for the missing code.
    const AccountDeleteResult result = AccountDeleteResult::fromJson(QJsonObject{
        {"success", true},
        {"scheduled_for", "2026-12-20T10:00:00Z"},
        {"restore_until", "not a time"},
        {"error_code", ""},
        {"error", "ignored"},
        {"blocking_spaces",
         QJsonArray{QJsonObject{{"space_id", "s1"}, {"name", "Team"}, {"member_count", 3.0}}, "stray",
                    QJsonObject{{"space_id", "s2"}}, QJsonObject{{"member_count", 4.9}}}},
    });
    EXPECT_TRUE(result.success());
    ASSERT_TRUE(result.scheduledFor());
    EXPECT_EQ(result.scheduledFor()->toUTC(), QDateTime(QDate(2026, 12, 20), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(result.restoreUntil());
    EXPECT_FALSE(result.errorCode());
    // Four entries go in and three come out, because the bare text is dropped. The size is
    // asserted first, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(result.blockingSpaces().size(), 3);
    EXPECT_EQ(result.blockingSpaces()[0], BlockingSpace("s1", "Team", 3));
    // Missing fields of a space become an empty text and 0, so a space without a name is still
    // reported.
    EXPECT_EQ(result.blockingSpaces()[1], BlockingSpace("s2", "", 0));
    // The count is truncated: 4.9 gives 4.
    EXPECT_EQ(result.blockingSpaces()[2].memberCount(), 4);
    // A time of another type only counts as absent.
    EXPECT_FALSE(AccountDeleteResult::fromJson(QJsonObject{{"restore_until", 5}}).restoreUntil());
}

TEST(AuthAccountDeleteResultTest, ErrorCodeTests)
{
    struct Case
    {
        const char *code;
        bool invalidPassword, ownedSpaces, alreadyPending;
    };
    // Codes are compared with their case: the lower-case row matches none of the three. An unknown
    // code therefore leaves all the answers false, and callers need a branch for that.
    const std::vector<Case> cases{
        {"INVALID_PASSWORD", true, false, false},
        {"OWNED_SPACES_BLOCK", false, true, false},
        {"ACCOUNT_PENDING_DELETION", false, false, true},
        {"invalid_password", false, false, false},
    };
    for (const auto &c : cases) {
        const auto result = AccountDeleteResult::fromJson(QJsonObject{{"error_code", c.code}});
        EXPECT_EQ(result.isInvalidPassword(), c.invalidPassword) << c.code;
        EXPECT_EQ(result.isOwnedSpacesBlock(), c.ownedSpaces) << c.code;
        EXPECT_EQ(result.isAlreadyPending(), c.alreadyPending) << c.code;
    }
}

TEST(AuthAccountDeleteResultTest, WrongTypesMakeTheReplyUnreadable)
{
    // The type of error is checked even though its text is not used as the code. The last two rows
    // put the wrong type inside a space: one bad field there fails the whole reply, unlike an
    // entry that is not an object.
    const std::vector<QJsonObject> bad{
        {{"success", "yes"}},
        {{"blocking_spaces", QJsonObject{}}},
        {{"error_code", 7}},
        {{"error", false}},
        {{"blocking_spaces", QJsonArray{QJsonObject{{"name", 1}}}}},
        {{"blocking_spaces", QJsonArray{QJsonObject{{"member_count", "3"}}}}},
    };
    for (const auto &json : bad)
        EXPECT_THROW(AccountDeleteResult::fromJson(json), PlainException) << QJsonDocument(json).toJson().toStdString();
}
