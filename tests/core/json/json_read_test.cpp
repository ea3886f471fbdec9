/*
 * Checks the helpers that read numbers and optional values out of JSON. Absent and null fields
 * count as missing and give nothing or a fallback, whereas a field of the wrong type throws
 * TypeError instead of being converted. Numbers too large for an int are clamped by the
 * whole-number readers, but refused by checkedCount.
 */
#include "core/json/json_read.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace {
std::string dump(const QJsonValue &value)
{
    return json::textForm(value).toStdString();
}
} // namespace

TEST(JsonWholeNumberTest, AcceptsWholeNumbersOnlyAndClamps)
{
    struct Case
    {
        QJsonValue value;
        std::optional<qint64> whole; // none: throws
        int clamped; // to 0..9999
    };
    const std::vector<Case> cases {
        { QJsonValue(QJsonValue::Undefined), std::nullopt, 0 },
        { QJsonValue(QJsonValue::Null), std::nullopt, 0 },
        { 5, 5, 5 },
        { 5.0, 5, 5 }, // JSON cannot tell 5.0 from 5
        { -3, -3, 0 },
        { 12000, 12000, 9999 },
        { 1e12, 1000000000000, 9999 },
        { -1e12, -1000000000000, 0 },
    };
    const QString key = QStringLiteral("n");
    for (const Case &c : cases) {
        SCOPED_TRACE(dump(c.value));
        QJsonObject object;
        // An undefined value stands for a missing key, so that row leaves the object empty.
        if (!c.value.isUndefined())
            object.insert(key, c.value);
        EXPECT_EQ(json::optionalWholeNumber(object, key), c.whole);
        // Clamping follows the type check: 12000 becomes 9999, -3 becomes 0, and a missing or null
        // field also gives 0, the lower bound in this call.
        EXPECT_EQ(json::clampedWholeNumber(object, key, 0, 9999), c.clamped);
    }
    // Without explicit bounds the result is still held within int: 1e12 does not fit and becomes
    // the largest int.
    EXPECT_EQ(json::wholeNumber(QJsonObject { { key, 1e12 } }, key), std::numeric_limits<int>::max());
    // The last argument is the fallback for a missing key.
    EXPECT_EQ(json::wholeNumber(QJsonObject {}, key, -1), -1);

    // Fractions are not rounded, and text, booleans and containers are not converted, even when
    // they hold a 5. Clamping does not excuse them either: all three readers throw.
    for (const QJsonValue &bad : { QJsonValue(5.5), QJsonValue(-0.25), QJsonValue(QStringLiteral("5")),
             QJsonValue(true), QJsonValue(QJsonArray { 5 }), QJsonValue(QJsonObject { { "n", 5 } }) }) {
        SCOPED_TRACE(dump(bad));
        const QJsonObject object { { key, bad } };
        EXPECT_THROW(json::optionalWholeNumber(object, key), json::TypeError);
        EXPECT_THROW(json::wholeNumber(object, key), json::TypeError);
        EXPECT_THROW(json::clampedWholeNumber(object, key, 0, 9999), json::TypeError);
    }
    // Kept outside the try block so that, if nothing is thrown, the text stays empty and the
    // comparison below fails.
    QString message;
    try {
        json::wholeNumber(QJsonObject { { key, 5.5 } }, key);
    } catch (const json::TypeError &e) {
        message = e.message();
    }
    EXPECT_EQ(message, "field \"n\": expected whole number, got number");
}

// The keys are tried in the order given. In the first call a is null and skipped, so b's string
// wins although c has a value too; with only x and a to try, nothing is found and the result is
// undefined.
TEST(JsonWholeNumberTest, FirstPresentSkipsAbsentAndNullKeys)
{
    const QJsonObject object { { "a", QJsonValue::Null }, { "b", "" }, { "c", 3 } };
    EXPECT_EQ(json::firstPresent(object, { "a", "b", "c" }), QJsonValue(""));
    EXPECT_EQ(json::firstPresent(object, { "x", "a", "c" }), QJsonValue(3));
    EXPECT_TRUE(json::firstPresent(object, { "x", "a" }).isUndefined());
    // A number where an array was expected gives no value here and does not throw.
    EXPECT_EQ(json::arrayIfAny(object, "c"), std::nullopt);
}

TEST(JsonCheckedCountTest, CountsOutsideZeroToIntMaxThrowNamingTheKey)
{
    // The same for all rows, so only the value under test decides the outcome.
    const QJsonValue got(1.0);
    struct Case
    {
        qint64 value;
        std::optional<int> count; // none: throws
    };
    // The upper edge is tested on both sides. The largest int is widened to qint64 before 1 is
    // added, as the sum would overflow in int.
    const std::vector<Case> cases {
        { 0, 0 },
        { 7, 7 },
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        { -5, std::nullopt },
        { qint64(std::numeric_limits<int>::max()) + 1, std::nullopt },
        { std::numeric_limits<qint64>::max(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        if (c.count) {
            EXPECT_EQ(json::checkedCount(c.value, QStringLiteral("total_votes"), got), *c.count);
            continue;
        }
        try {
            json::checkedCount(c.value, QStringLiteral("total_votes"), got);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "no throw";
        } catch (const json::TypeError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("total_votes"))) << error.message().toStdString();
        }
    }
}
