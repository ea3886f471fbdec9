/*
 * Covers the user side of the app from plain records up to requests: display names and avatar
 * sizes, the fixed time zone list, the checks and reply mapping of a profile update, and what the
 * log keeps of a profile. The request tests put a real use case and repository on a fake WebSocket
 * client, script its reply, run the task to its end, and then compare both the result and the
 * recorded request. A new client is made for each table case, so request counts start from zero.
 */
#include "core/errors/api_exception.h"
#include "data/repositories/user_repository_impl.h"
#include "domain/entities/iana_timezones.h"
#include "domain/entities/user.h"
#include "domain/use_cases/users/update_profile_use_case.h"
#include "fake_web_socket_client.h"
#include "wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Folds class and message into one string, so a table can state the whole expected result in a
// single column and a mismatch prints both parts.
QString outcome(const Result<UpdateProfileResult> &result)
{
    if (result.isSuccess())
        return QStringLiteral("ok");
    const ApiException &e = result.error();
    return e.className() + QStringLiteral(" | ") + e.message();
}

TEST(UserRecordTest, DisplayNameTakesTheUsableNamesElseTheUsername)
{
    struct Case
    {
        const char *name;
        std::optional<QString> first;
        std::optional<QString> last;
        QString expected;
    };
    // A missing name and an empty one count the same, and no stray space is left when one of the
    // two is absent. Blanks are not trimmed: a first name of " " is used as it is and does not
    // fall back to the username.
    const std::vector<Case> cases = {
        { "both", QStringLiteral("Алиса"), QStringLiteral("Смирнова"), QStringLiteral("Алиса Смирнова") },
        { "first with empty last", QStringLiteral("Алиса"), QString(), QStringLiteral("Алиса") },
        { "last only", std::nullopt, QStringLiteral("Смирнова"), QStringLiteral("Смирнова") },
        { "both empty", QString(), QString(), QStringLiteral("alice") },
        { "none", std::nullopt, std::nullopt, QStringLiteral("alice") },
        { "a blank is a name", QStringLiteral(" "), std::nullopt, QStringLiteral(" ") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const User user(QStringLiteral("u-1"), QStringLiteral("alice"), QString(), false, c.first, c.last);
        EXPECT_EQ(user.displayName(), c.expected);
    }
}

TEST(UserRecordTest, AvatarSetPicksBySizeAndFallsBackToLarge)
{
    // The arguments run large, medium, small, as the letters show.
    const AvatarUrls full(QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("S"));
    const AvatarUrls noSmall(QStringLiteral("L"), QStringLiteral("M"), QString());
    const AvatarUrls onlyMedium(QString(), QStringLiteral("M"), QString());
    struct Case
    {
        const AvatarUrls *urls;
        double size;
        QString expected;
    };
    // Both bounds are inclusive: 48 still takes the small picture and 48.5 the medium, 128 the
    // medium and 129 the large. NaN fails every "at most" comparison and so ends at large. A
    // missing small picture falls back to large, not to medium, which is why the set with only a
    // medium one yields an empty string at size 20.
    const std::vector<Case> cases = {
        { &full, 48, QStringLiteral("S") },
        { &full, 48.5, QStringLiteral("M") },
        { &full, 128, QStringLiteral("M") },
        { &full, 129, QStringLiteral("L") },
        { &full, std::nan(""), QStringLiteral("L") },
        { &noSmall, 32, QStringLiteral("L") },
        { &onlyMedium, 20, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(c.urls->forSize(c.size), c.expected);
    }
}

TEST(IanaTimezonesTest, HoldsTheFixedListAndTestsExactly)
{
    const QStringList &all = IanaTimezones::all();
    // Fatal, because first() and last() below need a list that is not empty.
    ASSERT_EQ(all.size(), 425);
    EXPECT_EQ(all.first(), QStringLiteral("Africa/Abidjan"));
    EXPECT_EQ(all.last(), QStringLiteral("Pacific/Wallis"));
    QStringList sorted = all;
    // The list must already be in QString's own order, which goes by code unit and is
    // case-sensitive. A name added at the end instead of in its place fails here.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, all);
    // Counts names by the part before the first slash, so a name with three parts, such as
    // "America/Argentina/Salta", counts for America.
    const QHash<QString, int> areas = [&] {
        QHash<QString, int> counts;
        for (const QString &name : all)
            ++counts[name.section(QLatin1Char('/'), 0, 0)];
        return counts;
    }();
    EXPECT_EQ(areas.value(QStringLiteral("America")), 147);
    EXPECT_EQ(areas.value(QStringLiteral("Europe")), 61);
    EXPECT_EQ(areas.value(QStringLiteral("Asia")), 83);

    // Validity means exact membership in the fixed list, not what the system knows. "Europe/Kiev"
    // passes while the newer spelling "Europe/Kyiv" does not, and a difference in case is enough
    // to fail.
    EXPECT_TRUE(IanaTimezones::isValid(QStringLiteral("Europe/Moscow")));
    EXPECT_TRUE(IanaTimezones::isValid(QStringLiteral("Europe/Kiev")));
    EXPECT_FALSE(IanaTimezones::isValid(QStringLiteral("europe/moscow")));
    EXPECT_FALSE(IanaTimezones::isValid(QStringLiteral("Europe/Kyiv")));
    EXPECT_FALSE(IanaTimezones::isValid(QStringLiteral("America/Nuuk")));
    EXPECT_FALSE(IanaTimezones::isValid(QString()));
}

// The profile panel shows a zone's local time through QTimeZone; the old link
// names of the list must resolve on this system's database too.
TEST(IanaTimezonesTest, EveryNameResolvesInTheSystemDatabase)
{
    // Failing names are gathered first, so one run reports all of them instead of stopping at the
    // first.
    QStringList unknown;
    for (const QString &name : IanaTimezones::all()) {
        if (!QTimeZone(name.toUtf8()).isValid())
            unknown << name;
    }
    EXPECT_TRUE(unknown.isEmpty()) << unknown.join(QLatin1Char(' ')).toStdString();
}

TEST(UpdateProfileUseCaseTest, ChecksInOrderBeforeAnyRequest)
{
    const QString hundred(100, QLatin1Char('a'));
    const QString hundredOne(101, QLatin1Char('a'));
    struct Case
    {
        const char *name;
        QString first;
        QString last;
        QString zone;
        QString expected;
    };
    // Cases with several faults fix the order of the checks. With both names at 101 characters and
    // zone "x", the first name is reported; once that is cut to 100, the last name is reported
    // ahead of the bad zone. An empty zone passes.
    const std::vector<Case> cases = {
        { "100 each", hundred, hundred, QString(), QStringLiteral("ok") },
        { "101 first wins over 101 last", hundredOne, hundredOne, QStringLiteral("x"),
            QStringLiteral("ValidationException | Имя не может быть длиннее 100 символов") },
        { "101 last", hundred, hundredOne, QStringLiteral("x"),
            QStringLiteral("ValidationException | Фамилия не может быть длиннее 100 символов") },
        // Counted in UTF-16 units: 50 emoji are 100 units.
        { "surrogate pairs", QString::fromUtf8("😀").repeated(50), QString(), QString(), QStringLiteral("ok") },
        { "Moscow", QString(), QString(), QStringLiteral("Europe/Moscow"), QStringLiteral("ok") },
        { "lower case", QString(), QString(), QStringLiteral("europe/moscow"),
            QStringLiteral("ValidationException | Неверный часовой пояс") },
        { "Kyiv", QString(), QString(), QStringLiteral("Europe/Kyiv"),
            QStringLiteral("ValidationException | Неверный часовой пояс") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketClient client;
        client.connected = true;
        // The reply is scripted even for input that should be refused. If a check let such input
        // through, the update would succeed and the test would notice it by the result as well as
        // by the request count.
        client.reply(QStringLiteral("user.update_profile"),
            FakeWebSocketClient::whole(QJsonObject { { QStringLiteral("type"), QStringLiteral("x.response") },
                { QStringLiteral("payload"), QJsonObject { { QStringLiteral("success"), true } } } }));
        // The repository is given the client's address, so the client is declared first and is
        // destroyed after the use case.
        UpdateProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute(std::nullopt, c.first, c.last, c.zone));

        ASSERT_TRUE(result);
        EXPECT_EQ(outcome(*result), c.expected);
        // Accepted input makes exactly one request, and refused input makes none.
        EXPECT_EQ(client.requests.size(), c.expected == QLatin1String("ok") ? 1u : 0u);
    }
}

TEST(UpdateProfileRequestTest, SendsAllTextsAndMapsTheReply)
{
    // Wraps a payload in the response envelope, so the table below shows just what differs between
    // the replies.
    const auto frame = [](const QJsonObject &payload) {
        return QJsonObject { { QStringLiteral("type"), QStringLiteral("user.update_profile.response") },
            { QStringLiteral("payload"), payload } };
    };
    struct Case
    {
        const char *name;
        std::optional<QString> avatar;
        QJsonObject reply;
        QString expected;
    };
    // Errors arrive as plain text and are sorted by their wording: "too long" and "invalid" become
    // validation errors that keep the server's text, and "boom" stays unknown. The signed-out text
    // also contains "too long" on purpose, so the authentication check has to win over the length
    // check.
    const std::vector<Case> cases = {
        { "saved with an avatar", QStringLiteral("f-1"),
            frame(
                { { QStringLiteral("success"), true }, { QStringLiteral("avatar_url"), QStringLiteral("https://a") } }),
            QStringLiteral("ok") },
        { "saved without", std::nullopt, frame({ { QStringLiteral("success"), true } }), QStringLiteral("ok") },
        { "not successful", std::nullopt, frame({ { QStringLiteral("success"), false } }),
            QStringLiteral("UnknownApiException | Profile update was not successful") },
        { "too long", std::nullopt, frame({ { QStringLiteral("error"), QStringLiteral("first_name too long") } }),
            QStringLiteral("ValidationException | first_name too long") },
        { "invalid", std::nullopt, frame({ { QStringLiteral("error"), QStringLiteral("invalid timezone") } }),
            QStringLiteral("ValidationException | invalid timezone") },
        { "signed out", std::nullopt,
            frame({ { QStringLiteral("error"), QStringLiteral("authentication required, too long ago") } }),
            QStringLiteral("AuthException | Unauthorized. Please login again.") },
        { "other", std::nullopt, frame({ { QStringLiteral("error"), QStringLiteral("boom") } }),
            QStringLiteral("UnknownApiException | boom") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketClient client;
        client.connected = true;
        client.reply(QStringLiteral("user.update_profile"), FakeWebSocketClient::whole(c.reply));
        UpdateProfileUseCase useCase(std::make_shared<UserRepositoryImpl>(&client, ApiConfig(), ApiLogger()));

        const auto result = runTask(useCase.execute(c.avatar, QStringLiteral("Алиса"), QString(), QString()));

        ASSERT_TRUE(result);
        EXPECT_EQ(outcome(*result), c.expected);
        // Fatal, because the first request is indexed below.
        ASSERT_EQ(client.requests.size(), 1u);
        // Empty texts are sent as empty strings instead of being left out, while avatar_file_id
        // appears only when an avatar was given. Comparing the full payload catches a key too many
        // as well.
        QJsonObject expectedPayload { { QStringLiteral("first_name"), QStringLiteral("Алиса") },
            { QStringLiteral("last_name"), QString() }, { QStringLiteral("timezone"), QString() } };
        if (c.avatar)
            expectedPayload.insert(QStringLiteral("avatar_file_id"), *c.avatar);
        EXPECT_EQ(client.requests[0].payload, expectedPayload);
        if (result->isSuccess() && c.avatar) {
            EXPECT_EQ(result->data()->avatarUrl, QStringLiteral("https://a"));
        }
    }
}

} // namespace

namespace {

// The profile replies carry the e-mail and the names; the debug line names
// the user by id only.
TEST(UserProfileLogTest, ProfileRepliesAreLoggedByIdWithoutTheEmail)
{
    // The same profile answers both requests, so the e-mail and the first name pass through each
    // of the two code paths that write a log line.
    const QJsonObject profile { { QStringLiteral("user_id"), QStringLiteral("u-7") },
        { QStringLiteral("email"), QStringLiteral("alice@example.test") },
        { QStringLiteral("first_name"), QStringLiteral("Алиса") } };
    const QJsonObject frame { { QStringLiteral("type"), QStringLiteral("x.response") },
        { QStringLiteral("payload"), profile } };
    QTemporaryDir logs;
    // File logging is switched on through a static call and so is shared by the whole process. It
    // has to be switched off again before the temporary folder goes away, or later tests would
    // still log to it.
    ASSERT_TRUE(runTask(ApiLogger::enableFileLogging(logs.path())));
    FakeWebSocketClient client;
    client.connected = true;
    client.reply(QStringLiteral("user.me"), FakeWebSocketClient::whole(frame));
    client.reply(QStringLiteral("user.get"), FakeWebSocketClient::whole(frame));
    // The lines looked for are written at debug level, so the logger is given that level
    // explicitly.
    UserRepositoryImpl repository(&client, ApiConfig(), ApiLogger(LogLevel::debug));

    ASSERT_TRUE(runTask(repository.getCurrentUserProfile()));
    ASSERT_TRUE(runTask(repository.getUserPublicProfile(QStringLiteral("s-1"), QStringLiteral("u-7"))));

    // Flushing comes before the file is read, so that lines still waiting to be written are not
    // missed. Otherwise the counts below could fall short, and the checks for absent text could
    // pass for the wrong reason.
    runTask(ApiLogger::flushLogs());
    runTask(ApiLogger::disableFileLogging());
    QFile file(logs.filePath(QStringLiteral("quorvelin.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // filter() matches substrings, so a timestamp or level in front of the text does no harm. A
    // size of 1 means the line was written once and not repeated.
    EXPECT_EQ(all.filter(QStringLiteral("user.me response: user_id=u-7")).size(), 1) << all.join('\n').toStdString();
    EXPECT_EQ(all.filter(QStringLiteral("user.get response for u-7: user_id=u-7")).size(), 1);
    // These two look through the entire log, not just the response lines, so the address or the
    // name would be found wherever it was written.
    EXPECT_TRUE(all.filter(QStringLiteral("alice@")).isEmpty());
    EXPECT_TRUE(all.filter(QStringLiteral("Алиса")).isEmpty());
}

} // namespace
