// Every error says what kind of failure it is, so no caller reads its text to
// decide: the kind of each class, the status codes that change it, and a
// thrower's own word that survives copying and rethrowing.
#include "core/errors/api_exception.h"
#include "core/network/network_exception.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Each row builds one concrete error and asks its clone for kind(), so the kind has to come out
// right through the shared base pointer as well. The class alone settles it for errors such as
// TimeoutException, while HTTP and server errors also depend on the status: 401 gives
// unauthorised, 413 tooLarge, 429 rateLimited and 502 serverError, but 403 and a server's 404 both
// give refused.
TEST(ErrorKindTest, EachFailureNamesItsKind)
{
    const struct
    {
        const char *name;
        // The exceptions in the rows are temporaries that end with the initialiser, so a row keeps
        // the pointer from clone(). That also lets one array mix different classes.
        ApiExceptionPtr error;
        ErrorKind kind;
    } cases[] = {
        { "link down", NetworkException(QStringLiteral("Нет соединения с сервером")).clone(), ErrorKind::network },
        { "link down before sending", NetworkException::beforeSending(QStringLiteral("x")).clone(),
            ErrorKind::network },
        { "no answer in time", TimeoutException::request(QStringLiteral("message.send"), 45s).clone(),
            ErrorKind::timeout },
        { "too many requests", RateLimitException::tooManyRequests().clone(), ErrorKind::rateLimited },
        { "server failed", ServerException::fromStatusCode(503).clone(), ErrorKind::serverError },
        { "server said not found", ServerException::fromStatusCode(404).clone(), ErrorKind::refused },
        { "http 401", HttpApiException(QStringLiteral("x"), 401).clone(), ErrorKind::unauthorised },
        { "http 403", HttpApiException(QStringLiteral("x"), 403).clone(), ErrorKind::refused },
        { "http 413", HttpApiException(QStringLiteral("x"), 413).clone(), ErrorKind::tooLarge },
        { "http 429", HttpApiException(QStringLiteral("x"), 429).clone(), ErrorKind::rateLimited },
        { "http 502", HttpApiException(QStringLiteral("x"), 502).clone(), ErrorKind::serverError },
        { "own check", ValidationException(QStringLiteral("x")).clone(), ErrorKind::invalid },
        { "own size check",
            ValidationException(QStringLiteral("Размер файла не может превышать 1.0 MB"))
                .withKind(ErrorKind::tooLarge)
                .clone(),
            ErrorKind::tooLarge },
        { "permission", PermissionException::insufficientPermissions(QStringLiteral("a"), QStringLiteral("b")).clone(),
            ErrorKind::refused },
        { "recipient gone", RecipientDeletedException(QStringLiteral("c-1")).clone(), ErrorKind::refused },
        { "anything else", UnknownApiException(QStringLiteral("x")).clone(), ErrorKind::unexpected },
        { "a server's refusal text", UnknownApiException(QStringLiteral("nope")).withKind(ErrorKind::refused).clone(),
            ErrorKind::refused },
        { "an unreadable reply",
            UnknownApiException(QStringLiteral("Empty response from file.get_upload_url"))
                .withKind(ErrorKind::badReply)
                .clone(),
            ErrorKind::badReply },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides go through errorKindName, so two kinds that shared a name would pass as equal
        // here.
        EXPECT_EQ(errorKindName(c.error->kind()), errorKindName(c.kind));
    }
}

// The catch clauses name the concrete class. An error that left raise() as a plain base object
// would miss them and end the test as an uncaught exception.
TEST(ErrorKindTest, AThrowersKindSurvivesRaiseAndTheClassStays)
{
    // withKind comes before clone(), so the refused kind has to last through both the copy and the
    // throw.
    const ApiExceptionPtr refused = UnknownApiException(QStringLiteral("nope")).withKind(ErrorKind::refused).clone();
    try {
        refused->raise();
        FAIL() << "raise returned";
    } catch (const UnknownApiException &e) {
        EXPECT_EQ(e.kind(), ErrorKind::refused);
        EXPECT_EQ(e.toString(), QStringLiteral("UnknownApiException: nope"));
    }

    // The name serves twice: beforeSending with a text builds the error, and without arguments it
    // reads the mark back.
    const NetworkException before = NetworkException::beforeSending(QStringLiteral("Нет соединения с сервером"));
    try {
        before.clone()->raise();
        FAIL() << "raise returned";
    } catch (const NetworkException &e) {
        EXPECT_TRUE(e.beforeSending());
        EXPECT_EQ(e.message(), QStringLiteral("Нет соединения с сервером"));
    }
    // An error from the plain constructor must not carry the mark, or callers could not tell the
    // two cases apart.
    EXPECT_FALSE(NetworkException(QStringLiteral("Connection error")).beforeSending());
}
