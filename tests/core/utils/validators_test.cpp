/*
 * Feeds optional field values to the form validators and compares the messages they return, where
 * nullopt means the value is accepted. The table tests share expectCases, which takes the
 * validator as a plain function pointer; the confirmation test builds its validator from a
 * callback instead. Absent and empty values are expected to give the same message. Where a value
 * breaks two rules, the tables also fix which one answers.
 */
#include "core/utils/validators.h"

#include <gtest/gtest.h>

namespace {
struct Case
{
    std::optional<QString> value;
    std::optional<QString> message;
};

// An absent value gets its own text in the report, because dereferencing an empty optional is
// undefined. EXPECT_EQ does not stop the loop, so one run reports each bad row.
void expectCases(const char *name, std::optional<QString> (*validator)(const std::optional<QString> &),
    const std::vector<Case> &cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(validator(c.value), c.message) << name << ": " << (c.value ? c.value->toStdString() : "<absent>");
}

QString repeat(const QString &unit, int times)
{
    return unit.repeated(times);
}
} // namespace

TEST(ValidatorsTest, Email)
{
    const QString required = QStringLiteral("Email обязателен");
    const QString invalid = QStringLiteral("Введите корректный адрес email");
    // The last domain label needs two letters: b.co passes, b.c and b.c0m fail. The row ending in
    // a newline matters because a regex `$` can also match just before a final newline.
    expectCases("email", &Validators::email,
        {
            { std::nullopt, required },
            { QString(), required },
            { QStringLiteral("first.last+tag-x_1%@mail-box.example.org"), std::nullopt },
            { QStringLiteral("a@b.co"), std::nullopt },
            { QStringLiteral("a@b.c"), invalid },
            { QStringLiteral("a@b.c0m"), invalid },
            { QStringLiteral("a@b.com1"), invalid },
            { QStringLiteral("plainaddress"), invalid },
            { QStringLiteral("@example.org"), invalid },
            { QStringLiteral("a b@example.org"), invalid },
            { QStringLiteral(" a@example.org"), invalid },
            { QStringLiteral("a@example.org\n"), invalid },
            { QStringLiteral("имя@example.org"), invalid },
        });
}

TEST(ValidatorsTest, Password)
{
    const QString required = QStringLiteral("Пароль обязателен");
    const QString tooShort = QStringLiteral("Пароль должен содержать не менее 8 символов");
    // Length is counted in UTF-16 units. The Cyrillic row has 7 units but 13 UTF-8 bytes, so a
    // byte count would accept it; three emoji and a letter make 3 * 2 + 1 = 7. Eight spaces pass,
    // so the value is not trimmed.
    expectCases("password", &Validators::password,
        {
            { std::nullopt, required },
            { QString(), required },
            { QStringLiteral("1234567"), tooShort },
            { QStringLiteral("12345678"), std::nullopt },
            { QStringLiteral("        "), std::nullopt },
            { QStringLiteral("пароль!"), tooShort },
            // Four emoji are eight UTF-16 units.
            { repeat(QStringLiteral("\U0001F511"), 4), std::nullopt },
            { repeat(QStringLiteral("\U0001F511"), 3) + QStringLiteral("a"), tooShort },
        });
}

TEST(ValidatorsTest, Username)
{
    const QString required = QStringLiteral("Никнейм обязателен");
    const QString tooShort = QStringLiteral("Никнейм должен содержать не менее 3 символов");
    const QString tooLong = QStringLiteral("Никнейм должен быть менее 50 символов");
    const QString badChars = QStringLiteral("Никнейм может содержать только латинские буквы, цифры и _");
    // Length is judged before characters: "a-" is reported as too short and 51 Cyrillic letters as
    // too long, though both also hold forbidden characters. The emoji row is 2 + 1 = 3 units,
    // enough to reach the character check.
    expectCases("username", &Validators::username,
        {
            { std::nullopt, required },
            { QString(), required },
            { QStringLiteral("ab"), tooShort },
            { QStringLiteral("a-"), tooShort },
            { QStringLiteral("abc"), std::nullopt },
            { QStringLiteral("User_42"), std::nullopt },
            { repeat(QStringLiteral("a"), 50), std::nullopt },
            { repeat(QStringLiteral("a"), 51), tooLong },
            { repeat(QStringLiteral("я"), 51), tooLong },
            { QStringLiteral("john-doe"), badChars },
            { QStringLiteral("иван"), badChars },
            { QStringLiteral("john doe"), badChars },
            { QStringLiteral("john\n"), badChars },
            { QStringLiteral("\U0001F600a"), badChars },
        });
}

TEST(ValidatorsTest, SpaceSlug)
{
    const QString required = QStringLiteral("Slug обязателен");
    const QString tooLong = QStringLiteral("Slug должен быть менее 64 символов");
    const QString badChars = QStringLiteral("Slug может содержать только строчные буквы, цифры и подчёркивание");
    // Length again comes first, so 65 capitals get the length message. One letter is enough.
    expectCases("spaceSlug", &Validators::spaceSlug,
        {
            { std::nullopt, required },
            { QString(), required },
            { QStringLiteral("a"), std::nullopt },
            { QStringLiteral("team_42"), std::nullopt },
            { repeat(QStringLiteral("s"), 64), std::nullopt },
            { repeat(QStringLiteral("s"), 65), tooLong },
            { repeat(QStringLiteral("S"), 65), tooLong },
            { QStringLiteral("Team"), badChars },
            { QStringLiteral("my-team"), badChars },
            { QStringLiteral("команда"), badChars },
            { QStringLiteral("team\n"), badChars },
        });
}

TEST(ValidatorsTest, ConfirmationComparesWithPasswordAtValidationTime)
{
    QString passwordField = QStringLiteral("first-secret");
    // The lambda captures the field by reference, so each call compares with the current password.
    // A copy taken here would go on accepting the first one after the change below.
    const auto confirm = Validators::passwordConfirmWithController([&passwordField] { return passwordField; });

    EXPECT_EQ(confirm(std::nullopt), QStringLiteral("Подтвердите пароль"));
    EXPECT_EQ(confirm(QString()), QStringLiteral("Подтвердите пароль"));
    EXPECT_EQ(confirm(QStringLiteral("first-secret")), std::nullopt);

    passwordField = QStringLiteral("second-secret");
    EXPECT_EQ(confirm(QStringLiteral("first-secret")), QStringLiteral("Пароли не совпадают"));
    EXPECT_EQ(confirm(QStringLiteral("second-secret")), std::nullopt);
    EXPECT_EQ(confirm(QStringLiteral("Second-secret")), QStringLiteral("Пароли не совпадают"));
}
