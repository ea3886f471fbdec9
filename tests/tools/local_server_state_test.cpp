// The state file: what survives a restart, when it is written, and what
// happens to a file the server cannot read.
#include "local_server_harness.h"

#include "local_server/state_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace local_server_test;
namespace state_file = local_server::state_file;

// Unlike a fixture that starts its server in SetUp, this one only prepares the path, and a test
// calls start() itself. The file can then be loaded or written with no server running. The
// temporary folder disappears with the fixture.
class LocalServerStateTest : public LocalServerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The "nested" folder does not exist yet, so the server has to create it when it first
        // writes.
        options.statePath = folder.filePath(QStringLiteral("nested/state.json"));
    }

    // A restart: everything in memory goes; only the file is left.
    void restart()
    {
        stop();
        // Both checks below are needed: a missing file also loads without an error, but then there
        // is no state. The same options go to the new server, so it keeps using the same file.
        const state_file::Loaded loaded = state_file::load(options.statePath);
        ASSERT_TRUE(loaded.error.isEmpty()) << loaded.error.toStdString();
        ASSERT_TRUE(loaded.state.has_value());
        start(loaded.state, options);
    }

    QStringList filesInFolder() const
    {
        // Hidden files are listed too, so a leftover temporary file with a leading dot would show
        // up.
        return QDir(folder.filePath(QStringLiteral("nested"))).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir folder;
    Backend::Options options;
};

// Builds up an account, a verified address, a space and two numbered events, then restarts and
// reads each of them back.
TEST_F(LocalServerStateTest, AccountsSessionsSpacesAndNumbersSurviveARestart)
{
    start(std::nullopt, options);
    const QJsonObject carol
        = registerAccount(QStringLiteral("carol"), QStringLiteral("carol@example.org"), QStringLiteral("carols-pass"));
    auto link = signedIn(carol);
    link->request(QStringLiteral("auth.verify_email"),
        { { "user_id", carol.value("user_id") }, { "pin_code", codeFor(QStringLiteral("carol@example.org")) } });
    const QJsonObject space = link->call(QStringLiteral("space.create"), { { "name", "Kept" }, { "description", "" } });
    ASSERT_TRUE(link->waitForType(QStringLiteral("space.created")));
    command(
        QStringLiteral("push %1 space.avatar_variants_ready").arg(space.value(QStringLiteral("space_id")).toString()));
    ASSERT_TRUE(link->waitForType(QStringLiteral("space.avatar_variants_ready")));
    // Two events have reached Carol, the creation of her space and the pushed one, and her number
    // stands at 2. The checks after the restart start from this value.
    EXPECT_EQ(backend->userSeq(carol.value(QStringLiteral("user_id")).toString()), 2);
    // This session exists only for its access token, which has to open a link after the restart.
    const QJsonObject alice = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
    link->close();

    // Written shortly after the changes, in one go.
    clock.advance(199);
    EXPECT_FALSE(QFile::exists(options.statePath));
    clock.advance(1);
    ASSERT_TRUE(QFile::exists(options.statePath));
    EXPECT_EQ(filesInFolder(), QStringList { QStringLiteral("state.json") }) << "no temporary file left behind";
    const QFileDevice::Permissions permissions = QFile::permissions(options.statePath);
    EXPECT_FALSE(permissions.testFlag(QFileDevice::ReadOther) || permissions.testFlag(QFileDevice::ReadGroup));
    const QByteArray written = [&] {
        QFile file(options.statePath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // The raw bytes are searched instead of parsed fields, so the check does not depend on the
    // layout of the file. It covers Carol's tokens and password and the password of a seeded
    // account.
    for (const QString &secret : { carol.value(QStringLiteral("refresh_token")).toString(),
             carol.value(QStringLiteral("access_token")).toString(), QStringLiteral("carols-pass"),
             demo_seed::kAlicePassword })
        EXPECT_FALSE(written.contains(secret.toUtf8())) << "secrets are kept only as hashes";

    restart();

    struct Case
    {
        const char *name;
        std::function<bool()> holds;
    };
    // The password login comes first, so the refresh after it also shows that a new sign-in leaves
    // the older session usable.
    const std::vector<Case> cases {
        { "Carol signs in with her password",
            [&] {
                return errorOf(preLogin(QStringLiteral("auth.login"),
                                   with(device(), { { "email", "carol@example.org" }, { "password", "carols-pass" } })))
                    .isEmpty();
            } },
        { "her session refreshes with the token from before",
            [&] { return errorCodeOf(refresh(carol.value(QStringLiteral("refresh_token")).toString())).isEmpty(); } },
        { "Alice's access token still opens a link",
            [&] { return open(url(alice.value(QStringLiteral("access_token")).toString()))->isOpen(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.holds());
    }

    // Her space, her verified address and her number, as they were.
    auto again = signedIn(QStringLiteral("carol@example.org"), QStringLiteral("carols-pass"), 2);
    const std::optional<QJsonObject> status = again->waitForType(QStringLiteral("sync.status"));
    ASSERT_TRUE(status);
    EXPECT_EQ(TestLink::payloadOf(*status).value(QStringLiteral("needed")), false);
    EXPECT_EQ(TestLink::payloadOf(*status).value(QStringLiteral("user_seq")), 2);
    EXPECT_EQ(again->call(QStringLiteral("user.me")).value(QStringLiteral("email_verified")), true);
    const QJsonArray spaces = again->call(QStringLiteral("space.list")).value(QStringLiteral("spaces")).toArray();
    ASSERT_EQ(spaces.size(), 1);
    // The whole object is compared with the reply from before the restart, so a field that is lost
    // or altered in the file fails the test.
    EXPECT_EQ(spaces.at(0).toObject(), space);
    again->request(QStringLiteral("user.me"));
    command(
        QStringLiteral("push %1 space.avatar_variants_ready").arg(space.value(QStringLiteral("space_id")).toString()));
    const std::optional<QJsonObject> next = again->waitForType(QStringLiteral("space.avatar_variants_ready"));
    ASSERT_TRUE(next);
    // The restored number was 2, so the next event has to carry 3; starting over at 1 would repeat
    // numbers the client already knows.
    EXPECT_EQ(next->value(QStringLiteral("user_seq")), 3) << "numbering goes on from where it stopped";
}

TEST_F(LocalServerStateTest, AFileThatCannotBeReadIsReportedAndLeftAlone)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        QString errorPart;
    };
    // The cases go from broken syntax through an unknown version to single bad fields. For those
    // the message names the record by its index from zero and the field, so "account #0" is the
    // first account.
    const std::vector<Case> cases {
        { "not JSON", "{ half", QStringLiteral("is not a state file") },
        { "another version", R"({"version": 2})", QStringLiteral("unknown version") },
        { "a field of the wrong type", R"({"version": 1, "accounts": [{"user_id": "u-1", "email_verified": "yes"}]})",
            QStringLiteral("account #0: \"email_verified\" is not true or false") },
        { "a time that is not one", R"({"version": 1, "spaces": [{"space_id": "s", "created_at": "yesterday"}]})",
            QStringLiteral("space #0: \"created_at\" is not an ISO 8601 time") },
    };
    // No server runs in this test, so the folder has to be made here before the file can be
    // opened.
    QDir().mkpath(folder.filePath(QStringLiteral("nested")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(options.statePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const state_file::Loaded loaded = state_file::load(options.statePath);
        EXPECT_FALSE(loaded.state.has_value());
        EXPECT_TRUE(loaded.error.contains(c.errorPart)) << loaded.error.toStdString();
        // Reading the file again after the load proves that a refused file is neither rewritten
        // nor emptied.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.content);
    }
    // Neither state nor error marks a missing file, which is how a caller tells it from one that
    // cannot be read.
    const state_file::Loaded none = state_file::load(folder.filePath(QStringLiteral("missing.json")));
    EXPECT_FALSE(none.state.has_value());
    EXPECT_TRUE(none.error.isEmpty()) << "no file yet is a fresh start, not an error";
}

TEST_F(LocalServerStateTest, ConsoleCommandsAnswerEveryLine)
{
    start(std::nullopt, options);
    struct Case
    {
        const char *line;
        QString firstLine;
    };
    // Nobody signs in and the one push to an existing space is refused, so the user line shows
    // zero sessions and number 0 wherever it stands in the table.
    const std::vector<Case> cases {
        { "", {} },
        { "help", QStringLiteral("commands:") },
        { "spaces", QStringLiteral("s-north  \"Северная студия\"  owner: alice@example.com  members: 8") },
        { "users", QStringLiteral("alice@example.com  alice  u-alice  sessions: 0  user_seq: 0") },
        { "expire nobody@example.com", QStringLiteral("no account for nobody@example.com") },
        { "push s-none space.updated", QStringLiteral("no space s-none") },
        { "push s-north space.updated [1]", QStringLiteral("the payload must be a JSON object") },
        { "push s-north", QStringLiteral("usage: push SPACE_ID TYPE [JSON]") },
        { "invite s-north", QStringLiteral("usage: invite SPACE_ID EMAIL") },
        { "invite s-none x@example.org", QStringLiteral("not invited: space not found") },
        { "fly away", QStringLiteral("unknown command \"fly\"; type help") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const ConsoleCommands::Result result = commands->run(QString::fromUtf8(c.line));
        // value(0) gives an empty string when there are no lines, so the empty command fits the
        // same check. Only the first line is compared.
        EXPECT_EQ(result.lines.value(0), c.firstLine);
        EXPECT_FALSE(result.quit);
    }
    const ConsoleCommands::Result quit = commands->run(QStringLiteral("quit"));
    EXPECT_TRUE(quit.quit);
}

} // namespace
