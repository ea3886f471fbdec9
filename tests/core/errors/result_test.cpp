/*
 * Checks that a Result holds either a value or an error, and that each side reads sensibly when
 * the other is asked for. Success and failure are built through the static factories, then read
 * through data(), error(), errorPtr() and toString(). Asking a success for its error is a
 * programming mistake and throws.
 */
#include "core/errors/result.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ResultTest, SuccessAndFailureForms)
{
    const auto ok = Result<int>::success(42);
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_FALSE(ok.isFailure());
    EXPECT_EQ(ok.data(), 42);
    // errorPtr() is the form that may be called on a success: it gives null where error() would
    // throw.
    EXPECT_EQ(ok.errorPtr(), nullptr);

    const auto failed = Result<int>::failure(ValidationException(QStringLiteral("bad")));
    EXPECT_TRUE(failed.isFailure());
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_FALSE(failed.data().has_value());
    EXPECT_EQ(failed.error().className(), QStringLiteral("ValidationException"));
    EXPECT_EQ(failed.error().message(), QStringLiteral("bad"));
}

TEST(ResultTest, FailureKeepsTheErrorKind)
{
    const auto failed = VoidResult::failure(ServerException::fromStatusCode(502));
    // The cast works only if the failure kept the whole ServerException, status included, and not
    // just its base part. The ASSERT guards the dereference that follows.
    const auto *server = dynamic_cast<const ServerException *>(&failed.error());
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->statusCode(), 502);
}

TEST(ResultTest, ErrorOfASuccessFailsWithTheFixedText)
{
    try {
        (void)VoidResult::success(Unit {}).error();
        FAIL() << "error() returned on success";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "Cannot get error from successful Result. Check isFailure first.");
    }
    EXPECT_THROW((void)Result<QString>::success(QString()).error(), std::logic_error);
}

TEST(ResultTest, TextForms)
{
    // Item has a toString() and Opaque has none, so the pair covers both ways of printing a value
    // of class type: its own text, or the fixed word Instance.
    struct Item
    {
        QString toString() const { return QStringLiteral("Item(7)"); }
    };
    struct Opaque
    {
    };
    EXPECT_EQ(Result<int>::success(42).toString(), QStringLiteral("Result.success(42)"));
    EXPECT_EQ(Result<QString>::success(QStringLiteral("hi")).toString(), QStringLiteral("Result.success(hi)"));
    // Unit carries no information, so a successful VoidResult prints null in place of a value.
    EXPECT_EQ(VoidResult::success(Unit {}).toString(), QStringLiteral("Result.success(null)"));
    EXPECT_EQ(Result<Item>::success(Item {}).toString(), QStringLiteral("Result.success(Item(7))"));
    EXPECT_EQ(Result<Opaque>::success(Opaque {}).toString(), QStringLiteral("Result.success(Instance)"));
    EXPECT_EQ(Result<int>::failure(ValidationException(QStringLiteral("bad"))).toString(),
        QStringLiteral("Result.failure(ValidationException: bad)"));
    EXPECT_EQ(Result<int>::failure(ServerException::fromStatusCode(500)).toString(),
        QStringLiteral("Result.failure(ServerException: Internal server error (status: 500))"));
}
