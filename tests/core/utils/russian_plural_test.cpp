/*
 * Runs a table of counts through countWith and compares the whole text, number included, with the
 * expected Russian phrase.
 */
#include "core/utils/russian_plural.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(RussianPluralTest, EachCountTakesTheFormOfItsLastDigitsWhateverItsSign)
{
    struct Case
    {
        qint64 count;
        const char *text;
    };
    // The last digit alone does not decide: 21 takes the form of 1, but 11 and 111 take the form
    // of 5. The smallest qint64 has no positive counterpart, so negating it to drop the sign would
    // overflow.
    const std::vector<Case> cases {
        { 0, "0 ошибок" },
        { 1, "1 ошибка" },
        { 2, "2 ошибки" },
        { 4, "4 ошибки" },
        { 5, "5 ошибок" },
        { 11, "11 ошибок" },
        { 12, "12 ошибок" },
        { 14, "14 ошибок" },
        { 21, "21 ошибка" },
        { 22, "22 ошибки" },
        { 25, "25 ошибок" },
        { 101, "101 ошибка" },
        { 111, "111 ошибок" },
        { 1'000'002, "1000002 ошибки" },
        { -1, "-1 ошибка" },
        { -5, "-5 ошибок" },
        { -12, "-12 ошибок" },
        { std::numeric_limits<qint64>::max(), "9223372036854775807 ошибок" },
        { std::numeric_limits<qint64>::min(), "-9223372036854775808 ошибок" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(russian_plural::countWith(
                      c.count, QStringLiteral("ошибка"), QStringLiteral("ошибки"), QStringLiteral("ошибок")),
            QString::fromUtf8(c.text));
    }
}

} // namespace
