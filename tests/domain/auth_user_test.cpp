#include "core/errors/plain_exception.h"
#include "domain/entities/user.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>

TEST(AuthUserTest, FromJsonAppliesDefaultsAndTreatsNullAsAbsent)
{
    const User empty = User::fromJson(QJsonObject{});
    EXPECT_EQ(empty.userId(), "");
    EXPECT_EQ(empty.username(), "Unknown");
    EXPECT_EQ(empty.email(), "");
    EXPECT_FALSE(empty.emailVerified());
    EXPECT_FALSE(empty.firstName());
    EXPECT_FALSE(empty.avatarUrls());
    EXPECT_FALSE(empty.isDeleted());

    const User nulls = User::fromJson(QJsonObject{{"username", QJsonValue::Null}, {"first_name", QJsonValue::Null},
                                                  {"avatar_urls", QJsonValue::Null}});
    EXPECT_EQ(nulls.username(), "Unknown");
    EXPECT_FALSE(nulls.firstName());
    EXPECT_FALSE(nulls.avatarUrls());

    const User full = User::fromJson(QJsonObject{
        {"user_id", "u1"}, {"username", "bob"}, {"email", "b@x.io"}, {"email_verified", true},
        {"first_name", "Bob"}, {"last_name", "Stone"}, {"timezone", "Europe/Moscow"}, {"avatar_url", "http://a"},
        {"avatar_urls", QJsonObject{{"large", "L"}, {"small", "S"}}}, {"is_deleted", true}});
    EXPECT_TRUE(full.emailVerified());
    EXPECT_EQ(full.timezone(), "Europe/Moscow");
    EXPECT_EQ(full.avatarUrls()->large(), "L");
    EXPECT_EQ(full.avatarUrls()->medium(), "");
    EXPECT_TRUE(full.isDeleted());
}

TEST(AuthUserTest, FromJsonRejectsValuesOfAnotherType)
{
    const std::vector<QJsonObject> bad{
        {{"username", 5}},
        {{"email_verified", "true"}},
        {{"avatar_urls", QJsonArray{"a"}}},
        {{"user_id", true}},
        {{"avatar_urls", QJsonObject{{"large", 1}}}},
        {{"is_deleted", "no"}},
    };
    for (const auto &json : bad) {
        SCOPED_TRACE(QJsonDocument(json).toJson().toStdString());
        EXPECT_THROW(User::fromJson(json), PlainException);
    }
}

TEST(AuthUserTest, DisplayNameJoinsUsableNames)
{
    struct Case
    {
        std::optional<QString> first, last;
        QString expected;
    };
    const std::vector<Case> cases{
        {QString("Ann"), QString("Lee"), "Ann Lee"},
        {QString("Ann"), QString(""), "Ann"},
        {std::nullopt, QString("Lee"), "Lee"},
        {QString(""), QString(""), "ann_l"},
        {std::nullopt, std::nullopt, "ann_l"},
        {QString(" "), std::nullopt, " "},
    };
    for (const auto &c : cases) {
        const User user("u", "ann_l", "a@b.c", false, c.first, c.last);
        EXPECT_EQ(user.displayName(), c.expected);
    }
}

TEST(AuthUserTest, AvatarForSizePicksTheVariantAndFallsBackToLarge)
{
    const AvatarUrls all("L", "M", "S");
    const AvatarUrls noSmall("L", "M", "");
    const AvatarUrls noMedium("L", "", "S");
    struct Case
    {
        const AvatarUrls *urls;
        double size;
        QString expected;
    };
    const std::vector<Case> cases{
        {&all, 48, "S"},       {&all, 48.5, "M"},    {&all, 128, "M"},   {&all, 129, "L"},
        {&noSmall, 32, "L"},   {&noMedium, 64, "L"}, {&all, std::nan(""), "L"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.urls->forSize(c.size), c.expected) << c.size;
    EXPECT_EQ(AvatarUrls().forSize(20), "");
}

TEST(AuthUserTest, UsersAreEqualByIdOnly)
{
    const User a("u1", "a", "a@x", false);
    const User b("u1", "b", "b@x", true);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.sameFields(b));
    EXPECT_EQ(User::fromJson({}), User::fromJson({})); // two empty ids
    EXPECT_FALSE(a == User("u2", "a", "a@x", false));
    QSet<User> set{a, b};
    EXPECT_EQ(set.size(), 1);
}

TEST(AuthUserTest, ToJsonWritesOptionalFieldsOnlyWhenPresent)
{
    const QJsonObject plain = User("u", "n", "e@x", false).toJson();
    EXPECT_EQ(plain.keys(), (QStringList{"email", "email_verified", "user_id", "username"}));
    const QJsonObject deleted = User("u", "n", "e@x", true, QString("F"), std::nullopt, std::nullopt, std::nullopt,
                                     AvatarUrls("L", "M", "S"), true)
                                    .toJson();
    EXPECT_EQ(deleted.value("is_deleted"), true);
    EXPECT_EQ(deleted.value("first_name"), "F");
    EXPECT_FALSE(deleted.contains("avatar_urls"));
    EXPECT_FALSE(deleted.contains("last_name"));
}

TEST(AuthUserTest, CopyWithTellsNotGivenFromCleared)
{
    const User user("u", "n", "e@x", true, QString("F"), QString("L"), QString("Europe/Moscow"), QString("http://a"));
    User::Changes keepAll;
    EXPECT_TRUE(user.copyWith(keepAll).sameFields(user));

    User::Changes changes;
    changes.email = QString("new@x");
    changes.firstName = std::optional<QString>(); // clear
    changes.timezone = std::optional<QString>(QString("Asia/Tokyo"));
    const User copy = user.copyWith(changes);
    EXPECT_EQ(copy.email(), "new@x");
    EXPECT_TRUE(copy.emailVerified());
    EXPECT_FALSE(copy.firstName());
    EXPECT_EQ(copy.lastName(), "L");
    EXPECT_EQ(copy.timezone(), "Asia/Tokyo");
    EXPECT_EQ(copy.userId(), "u");
    EXPECT_EQ(copy.toString(), "User(userId: u, username: n)");
}
