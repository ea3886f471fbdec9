#include "core/errors/api_exception.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ApiExceptionTest, HttpRetryableForServerErrorsAndRateLimit)
{
    const std::vector<std::pair<int, bool>> cases { { 429, true }, { 500, true }, { 503, true }, { 599, true },
        { 400, false }, { 404, false }, { 499, false }, { 428, false } };
    for (const auto &[status, retryable] : cases)
        EXPECT_EQ(HttpApiException(QStringLiteral("x"), status).isRetryable(), retryable) << status;
}

TEST(ApiExceptionTest, RateLimitFromHeaders)
{
    struct Case
    {
        const char *name;
        QMap<QString, QString> headers;
        QString message;
        std::optional<Millis> retryAfter;
        std::optional<int> remaining;
    };
    const QString later = QStringLiteral("Too many requests. Please try again later.");
    const std::vector<Case> cases {
        { "lower-case names", { { "retry-after", "30" }, { "x-ratelimit-remaining", "3" } },
            "Too many requests. Retry after 30s.", 30s, 3 },
        { "canonical names", { { "Retry-After", "12" }, { "X-RateLimit-Remaining", "0" } },
            "Too many requests. Retry after 12s.", 12s, 0 },
        { "lower-case wins over canonical", { { "retry-after", "5" }, { "Retry-After", "60" } },
            "Too many requests. Retry after 5s.", 5s, std::nullopt },
        { "not a number", { { "retry-after", "soon" }, { "x-ratelimit-remaining", "many" } }, later, std::nullopt,
            std::nullopt },
        { "fraction is not an integer", { { "retry-after", "1.5" }, { "x-ratelimit-remaining", "2.0" } }, later,
            std::nullopt, std::nullopt },
        { "present but invalid lower-case hides canonical", { { "retry-after", "" }, { "Retry-After", "9" } }, later,
            std::nullopt, std::nullopt },
        { "no headers", {}, later, std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto e = RateLimitException::fromHeaders(c.headers);
        EXPECT_EQ(e.message(), c.message) << c.name;
        EXPECT_EQ(e.code(), QStringLiteral("429")) << c.name;
        EXPECT_EQ(e.retryAfter(), c.retryAfter) << c.name;
        EXPECT_EQ(e.remaining(), c.remaining) << c.name;
    }
}

TEST(ApiExceptionTest, ServerExceptionFromStatusCode)
{
    struct Case
    {
        int status;
        std::optional<QString> given;
        QString message;
    };
    const std::vector<Case> cases {
        { 500, std::nullopt, "Internal server error" },
        { 501, std::nullopt, "Not implemented" },
        { 502, std::nullopt, "Bad gateway" },
        { 503, std::nullopt, "Service unavailable" },
        { 504, std::nullopt, "Gateway timeout" },
        { 507, std::nullopt, "Server error (507)" },
        { 418, std::nullopt, "Server error (418)" },
        { 502, QStringLiteral("Upstream is down"), "Upstream is down" },
        { 507, QStringLiteral(""), "" },
    };
    for (const auto &c : cases) {
        const auto e = ServerException::fromStatusCode(c.status, c.given);
        EXPECT_EQ(e.message(), c.message) << c.status;
        EXPECT_EQ(e.code(), QString::number(c.status));
        EXPECT_EQ(e.statusCode(), c.status);
    }
}

TEST(ApiExceptionTest, TextForms)
{
    struct Case
    {
        ApiExceptionPtr error;
        QString text;
    };
    const std::vector<Case> cases {
        { UnknownApiException(QStringLiteral("odd")).clone(), "UnknownApiException: odd" },
        { UnknownApiException(QStringLiteral("odd"), QStringLiteral("FormatException: bad json")).clone(),
            "UnknownApiException: odd\nOriginal error: FormatException: bad json" },
        { HttpApiException(QStringLiteral("busy"), 503).clone(), "HttpApiException(503): busy" },
        { HttpApiException(QStringLiteral("busy"), 429, 1500ms, QStringLiteral("{}")).clone(),
            "HttpApiException(429): busy (retry after: 1s)" },
        { RateLimitException::tooManyRequests().clone(),
            "RateLimitException: Too many requests. Please try again later." },
        { RateLimitException::tooManyRequests(4, 30s).clone(),
            "RateLimitException: Too many requests. Retry after 30s. (retry after: 30s) (remaining: 4)" },
        { RateLimitException::tooManyRequests(0).clone(),
            "RateLimitException: Too many requests. Please try again later. (remaining: 0)" },
        { ServerException::fromStatusCode(502).clone(), "ServerException: Bad gateway (status: 502)" },
        { TimeoutException::request(QStringLiteral("space.list"), 45s).clone(),
            "TimeoutException: The server is taking too long to respond to \"space.list\" request. Please try again. "
            "(after 45s)" },
        { ValidationException(QStringLiteral("Invalid input")).clone(), "ValidationException: Invalid input" },
        { ValidationException(QStringLiteral("Invalid input"), QStringList {}).clone(),
            "ValidationException: Invalid input" },
        { ValidationException(QStringLiteral("Invalid input"), QStringList { "name too long", "slug taken" }).clone(),
            "ValidationException: Invalid input\nField errors: name too long, slug taken" },
        { ValidationException::missingField(QStringLiteral("space_id")).clone(),
            "ValidationException: Required field missing: space_id\nField errors: Missing: space_id" },
        { PermissionException::insufficientPermissions(QStringLiteral("manage tags"), QStringLiteral("space")).clone(),
            "PermissionException: Insufficient permissions to manage tags space (code: permission_denied)" },
        { RecipientDeletedException(QStringLiteral("c1")).clone(),
            "RecipientDeletedException: recipient deleted their account (code: RECIPIENT_DELETED)" },
        { RecipientDeletedException(QStringLiteral("c1"), QStringLiteral("")).clone(),
            "RecipientDeletedException: recipient deleted their account (code: RECIPIENT_DELETED)" },
        { RecipientDeletedException(QStringLiteral("c1"), QStringLiteral("gone")).clone(),
            "RecipientDeletedException: gone (code: RECIPIENT_DELETED)" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error->toString(), c.text);
        EXPECT_STREQ(c.error->what(), c.text.toUtf8().constData());
    }
}

TEST(ApiExceptionTest, FieldsOfTheNamedConstructors)
{
    const auto permission
        = PermissionException::insufficientPermissions(QStringLiteral("invite member"), QStringLiteral("space"));
    EXPECT_EQ(permission.action(), QStringLiteral("invite member"));
    EXPECT_EQ(permission.resource(), QStringLiteral("space"));

    const auto missing = ValidationException::missingField(QStringLiteral("name"));
    EXPECT_EQ(missing.fieldErrors(), QStringList { QStringLiteral("Missing: name") });
    EXPECT_FALSE(missing.code().has_value());

    const auto timeout = TimeoutException::request(QStringLiteral("auth.login"), 45s);
    EXPECT_EQ(timeout.timeout(), 45s);
    EXPECT_FALSE(timeout.code().has_value());

    EXPECT_EQ(RecipientDeletedException(QStringLiteral("conv-7")).conversationId(), QStringLiteral("conv-7"));
}

TEST(ApiExceptionTest, CloneAndRaiseKeepTheKind)
{
    const ApiExceptionPtr original = ServerException::fromStatusCode(503).clone();
    try {
        original->raise();
        FAIL() << "raise returned";
    } catch (const ServerException &e) {
        EXPECT_EQ(e.statusCode(), 503);
        EXPECT_EQ(e.message(), QStringLiteral("Service unavailable"));
    } catch (...) {
        FAIL() << "caught as another type";
    }
}
