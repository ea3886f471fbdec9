// Mutes, presence and other members' profiles over a real socket, read back
// with the client's parsers.
#include "local_server_harness.h"

#include "domain/entities/mute_state.h"
#include "domain/entities/user.h"
#include "domain/entities/user_presence.h"

namespace {

using namespace local_server_test;

// Sends mute, presence and profile requests, good and bad, and checks the replies through the
// client's parsers. The mute and profile tests run tables of cases, in which an empty error text
// means that the request has to succeed. The mute test also looks into the backend's state, and
// the presence test moves the fixture's clock, so its steps depend on their order. SetUp starts
// the server before each test.
class LocalServerPeopleTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // The duration is a JSON value, so that a case can also send a negative number or a text where
    // a whole number is expected.
    static QJsonObject muteRequest(const QString &scope, const QString &scopeId, QJsonValue duration)
    {
        return { { "scope", scope }, { "scope_id", scopeId }, { "duration_seconds", duration },
            { "suppress_mentions_when_muted", false } };
    }
};

TEST_F(LocalServerPeopleTest, MutesAreKeptPerUserAndBadRequestsAreRefused)
{
    auto alice = this->alice();
    auto boris = this->boris();

    struct Case
    {
        const char *name;
        TestLink *link;
        QString type;
        QJsonObject payload;
        QString error; // empty: accepted
        // The defaults serve the refused cases, which stop at the error text and never reach the
        // checks of scope and end time.
        MuteScope scope = MuteScope::space;
        std::optional<qint64> endsInSec {}; // none: until cleared
    };
    const QString north = demo_seed::kNorthSpaceId;
    const QString orbit = demo_seed::kOrbitSpaceId;
    // The accepted cases leave mutes behind that the checks after the loop count. Two refused ones
    // aim at the North space that Alice has already muted, and her entry has to be there
    // afterwards all the same.
    const std::vector<Case> cases {
        { "an hour's mute of a space of hers", alice.get(), "notify.mute.set", muteRequest("SPACE", north, 3600), {},
            MuteScope::space, 3600 },
        { "until turned back on", boris.get(), "notify.mute.set", muteRequest("SPACE", orbit, 0), {}, MuteScope::space,
            std::nullopt },
        { "a conversation", alice.get(), "notify.mute.set", muteRequest("CONVERSATION", "c-1", 900), {},
            MuteScope::conversation, 900 },
        { "a space she is not in", alice.get(), "notify.mute.set", muteRequest("SPACE", "s-elsewhere", 0),
            "space not found" },
        { "an unknown scope", alice.get(), "notify.mute.set", muteRequest("GLOBAL", north, 0),
            "scope must be SPACE or CONVERSATION" },
        { "a negative duration", alice.get(), "notify.mute.set", muteRequest("SPACE", north, -5),
            "duration_seconds must not be negative" },
        { "a duration as text", alice.get(), "notify.mute.set", muteRequest("SPACE", north, "60"),
            "\"duration_seconds\" must be a whole number" },
        { "clearing without an id", alice.get(), "notify.mute.clear", { { "scope", "SPACE" } },
            "scope_id is required" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = c.link->request(c.type, c.payload);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(typeOf(reply), c.type + QStringLiteral(".error"));
            EXPECT_EQ(errorOf(reply), c.error);
            continue;
        }
        ASSERT_EQ(typeOf(reply), c.type + QStringLiteral(".response"));
        const MuteState mute = MuteState::fromJson(TestLink::payloadOf(reply).value(QStringLiteral("mute")).toObject());
        EXPECT_TRUE(mute.muted());
        EXPECT_EQ(mute.scope(), c.scope);
        EXPECT_EQ(mute.scopeId(), c.payload.value(QStringLiteral("scope_id")).toString());
        EXPECT_FALSE(mute.suppressMentionsWhenMuted());
        // Asserted and not just expected, because the next step reads the optional's value, which
        // is allowed only when there is one.
        ASSERT_EQ(mute.mutedUntil().has_value(), c.endsInSec.has_value());
        if (c.endsInSec) {
            // Compared exactly, since the test's clock moves only when told to. A duration of 3600
            // has to end one hour after the clock's present time.
            EXPECT_EQ(*mute.mutedUntil(), clock.now().addSecs(*c.endsInSec));
        }
    }

    // Each user's mutes are their own, and clearing one is idempotent.
    const auto &mutes = backend->state().mutes;
    // The key is the user's id together with the scope's id, so the same space can be muted by one
    // user and not by another.
    EXPECT_EQ(mutes.count({ QStringLiteral("u-alice"), north }), 1u);
    EXPECT_EQ(mutes.count({ QStringLiteral("u-boris"), north }), 0u);
    EXPECT_EQ(mutes.count({ QStringLiteral("u-boris"), orbit }), 1u);
    // The second round finds nothing left to clear and still has to get a normal response.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(typeOf(alice->request(
                      QStringLiteral("notify.mute.clear"), { { "scope", "SPACE" }, { "scope_id", north } })),
            QStringLiteral("notify.mute.clear.response"));
    }
    EXPECT_EQ(mutes.count({ QStringLiteral("u-alice"), north }), 0u);
    // Alice's clearing must not touch what Boris has muted.
    EXPECT_EQ(mutes.count({ QStringLiteral("u-boris"), orbit }), 1u);

    // Kept across a restart of the server.
    const ServerState saved = ServerState::fromJson(backend->state().toJson());
    // The restart is stood in for by writing the state to JSON and reading it back. A mute without
    // an end has to return without one, and the mute of c-1 with the same end time.
    ASSERT_EQ(saved.mutes.count({ QStringLiteral("u-boris"), orbit }), 1u);
    EXPECT_FALSE(saved.mutes.at({ QStringLiteral("u-boris"), orbit }).mutedUntil.has_value());
    EXPECT_EQ(saved.mutes.at({ QStringLiteral("u-alice"), QStringLiteral("c-1") }).mutedUntil,
        backend->state().mutes.at({ QStringLiteral("u-alice"), QStringLiteral("c-1") }).mutedUntil);
}

// The times add up like this: Boris connects 5 minutes after Alice and leaves 1 minute later. The
// clock then moves 10 more minutes, which gives the text "10 мин назад" below.
TEST_F(LocalServerPeopleTest, PresenceSaysWhoIsConnectedAndWhenOthersWereLastSeen)
{
    auto alice = this->alice();
    clock.advance(5 * 60 * 1000);
    {
        auto boris = this->boris();
        boris->sync();
        clock.advance(60 * 1000);
        boris->close();
        // The server has to notice the closed link before the clock moves on. Otherwise Boris's
        // last-seen time would be taken too late and differ from borisLeft.
        ASSERT_TRUE(waitUntil([this] { return server->linkCount() == 1; }, kIoLimitMs));
    }
    const QDateTime borisLeft = clock.now();
    clock.advance(10 * 60 * 1000);

    // Takes any JSON value as the ids and puts the answer in a map by user, so the checks don't
    // depend on the order of the entries.
    const auto read = [&](const QJsonValue &ids) {
        QHash<QString, UserPresence> byId;
        const QJsonObject reply = alice->request(QStringLiteral("presence.get_multiple"), { { "user_ids", ids } });
        EXPECT_EQ(typeOf(reply), QStringLiteral("presence.get_multiple.response"));
        for (const QJsonValue &entry : TestLink::payloadOf(reply).value(QStringLiteral("presences")).toArray()) {
            const UserPresence presence = UserPresence::fromJson(entry.toObject());
            byId.insert(presence.userId(), presence);
        }
        return byId;
    };
    const auto presences = read(QJsonArray { "u-alice", "u-boris", "u-dmitry", "u-nobody" });
    EXPECT_EQ(presences.keys().size(), 3); // the unknown id is left out
    // Alice is asking over an open link, so she counts as online herself.
    EXPECT_EQ(presences.value(QStringLiteral("u-alice")).lastSeenText(clock.now()), QStringLiteral("В сети"));
    EXPECT_FALSE(presences.value(QStringLiteral("u-boris")).online());
    EXPECT_EQ(presences.value(QStringLiteral("u-boris")).lastSeen(), borisLeft);
    EXPECT_EQ(presences.value(QStringLiteral("u-boris")).lastSeenText(clock.now()), QStringLiteral("10 мин назад"));
    // This user has not connected during the test, so the text says offline without naming a time.
    EXPECT_EQ(presences.value(QStringLiteral("u-dmitry")).lastSeenText(clock.now()), QStringLiteral("Не в сети"));

    QJsonArray tooMany;
    // Counting from 0 to 100 gives 101 ids, one more than a request may hold.
    for (int i = 0; i < 101; ++i)
        tooMany.append(QStringLiteral("u-%1").arg(i));
    EXPECT_EQ(errorOf(alice->request(QStringLiteral("presence.get_multiple"), { { "user_ids", tooMany } })),
        QStringLiteral("at most 100 user_ids per request"));
    // A single id as plain text is refused: even one has to come in a list.
    EXPECT_EQ(errorOf(alice->request(QStringLiteral("presence.get_multiple"), { { "user_ids", "u-boris" } })),
        QStringLiteral("\"user_ids\" must be a list of texts"));

    // The window focus is taken as a flag.
    EXPECT_EQ(typeOf(alice->request(QStringLiteral("user.focus.set"), { { "focused", true } })),
        QStringLiteral("user.focus.set.response"));
    EXPECT_EQ(errorOf(alice->request(QStringLiteral("user.focus.set"), { { "focused", "yes" } })),
        QStringLiteral("\"focused\" must be true or false"));
    // A missing flag gets a different message from one of the wrong type.
    EXPECT_EQ(errorOf(alice->request(QStringLiteral("user.focus.set"), {})), QStringLiteral("focused is required"));
}

TEST_F(LocalServerPeopleTest, AnotherMembersProfileIsSharedOnlyWithinTheSpaceAndWithoutTheAddress)
{
    auto alice = this->alice();
    struct Case
    {
        const char *name;
        QString spaceId;
        QString userId;
        QString error; // empty: the profile comes back
    };
    // The cases change the space and the user in turn. A user outside the named space gets "user
    // not found", and a space that Alice is not in gets "space not found" even though she may see
    // Boris elsewhere.
    const std::vector<Case> cases {
        { "a member of her space", demo_seed::kNorthSpaceId, "u-boris", {} },
        { "someone of the other space only", demo_seed::kNorthSpaceId, "u-fatima", "user not found" },
        { "a space she is not in", "s-elsewhere", "u-boris", "space not found" },
        { "no user id", demo_seed::kNorthSpaceId, "", "space_id and user_id are required" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply
            = alice->request(QStringLiteral("user.get"), { { "space_id", c.spaceId }, { "user_id", c.userId } });
        if (!c.error.isEmpty()) {
            EXPECT_EQ(errorOf(reply), c.error);
            continue;
        }
        const QJsonObject payload = TestLink::payloadOf(reply);
        const User user = User::fromJson(payload);
        EXPECT_EQ(user.displayName(), QStringLiteral("Борис Петров"));
        EXPECT_EQ(user.timezone(), QStringLiteral("Europe/Moscow"));
        // Checked on the raw payload and not on the parsed User, because the address must not be
        // sent at all, whatever the parser would make of it.
        EXPECT_FALSE(payload.contains(QStringLiteral("email")));
    }
}

} // namespace
