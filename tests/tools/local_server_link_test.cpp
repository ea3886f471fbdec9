// The link itself: numbering, sync status, heartbeats, refused and dropped
// links, unreadable frames, and where the server listens.
#include "local_server_harness.h"

#include "local_server/frames.h"

#include <QNetworkInterface>
#include <QTcpSocket>

namespace {

using namespace local_server_test;
namespace frames = local_server::frames;

// Checks the WebSocket link below the level of requests: how frames are numbered, when heartbeats
// come, how unreadable frames are answered, and when links are refused or dropped. Two counters
// run through the tests: "seq" starts at 1 on each signed-in link, while "user_seq" belongs to the
// user, grows with events and survives reconnects. Expected numbers are worked out from the exact
// frames sent so far, so an extra request or push shifts the later ones. Timed behaviour is
// reached by advancing the fixture's clock, and pushToNorth is the source of events.
class LocalServerLinkTest : public LocalServerFixture
{
protected:
    void SetUp() override { start(); }

    // Gives nullopt when the key is missing or not a number. That keeps "no number" apart from a
    // number 0, and the tests rely on the difference.
    static std::optional<qint64> number(const QJsonObject &object, const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isDouble() ? std::optional(value.toInteger()) : std::nullopt;
    }

    // Pushes an event to Alice's (and Boris's) space from the console.
    void pushToNorth(const QString &type = QStringLiteral("space.avatar_variants_ready"))
    {
        command(QStringLiteral("push %1 %2").arg(demo_seed::kNorthSpaceId, type));
    }
};

TEST_F(LocalServerLinkTest, FramesAreNumberedPerLinkAndPerUserAcrossReconnects)
{
    const QJsonObject session = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
    // The second argument is the last user number the client claims to have seen, here 0 for a
    // client that has seen no events.
    auto first = signedIn(session, 0);
    ASSERT_TRUE(first->waitForType(QStringLiteral("sync.status")));
    // Waiting for this reply before pushing fixes the order of the frames: sync.status, then the
    // reply, then the event.
    first->request(QStringLiteral("user.me"));
    pushToNorth();
    ASSERT_TRUE(first->waitForType(QStringLiteral("space.avatar_variants_ready")));

    // sync.status, the reply, the event: one more each, on this link.
    ASSERT_EQ(first->frames.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(number(first->frames.at(i), "seq"), i + 1) << typeOf(first->frames.at(i)).toStdString();
    // Only events carry the user's number: a reply after the client reset
    // its number at sign-out must not bring it back.
    EXPECT_EQ(number(first->frames.at(0), "user_seq"), std::nullopt);
    // The user's number travels in the payload of sync.status, not beside "seq" as it does on
    // events. It is 0 because nothing has been pushed yet.
    EXPECT_EQ(number(TestLink::payloadOf(first->frames.at(0)), "user_seq"), 0);
    EXPECT_EQ(number(first->frames.at(1), "user_seq"), std::nullopt);
    EXPECT_EQ(number(first->frames.at(2), "user_seq"), 1) << "an event takes the next one";

    // A heartbeat repeats both numbers in its payload only, on time.
    clock.advance(14999);
    // One millisecond short of the 15000 ms interval. The ping sent by sync brings back a
    // heartbeat of its own, so a count of 1 means that the timed one has not come early.
    EXPECT_TRUE(first->sync());
    EXPECT_EQ(first->count(QStringLiteral("heartbeat")), 1) << "only the answer to the ping";
    // Remembers where the list ends so that the search below starts after the ping's heartbeat and
    // can't mistake it for the timed one.
    const qsizetype before = first->frames.size();
    clock.advance(1);
    const std::optional<QJsonObject> beat = first->waitForType(QStringLiteral("heartbeat"), before);
    ASSERT_TRUE(beat);
    EXPECT_FALSE(beat->contains(QStringLiteral("seq")));
    EXPECT_FALSE(beat->contains(QStringLiteral("user_seq")));
    EXPECT_FALSE(beat->contains(QStringLiteral("request_id")));
    // Still 3, the number of the event: neither heartbeat took a number.
    EXPECT_EQ(number(TestLink::payloadOf(*beat), "seq"), 3);
    EXPECT_EQ(number(TestLink::payloadOf(*beat), "user_seq"), 1);

    // Missed while away: two events, none of them seen.
    first->close();
    // The user's number keeps growing with no link open. It was 1 after the first event, so these
    // two pushes bring it to 3, the value the cases below compare against.
    pushToNorth();
    pushToNorth(QStringLiteral("space.allow_invite_links.updated"));

    struct Case
    {
        const char *name;
        std::optional<qint64> lastUserSeq;
        bool needed;
    };
    // A sync is needed whenever the client's number is not exactly 3. Being behind (1 or 0),
    // giving no number and being ahead (7) all count, so a plain "less than" test would miss the
    // last case.
    const std::vector<Case> cases {
        { "up to date", 3, false },
        { "missed two", 1, true },
        { "fresh install", 0, true },
        { "no number given", std::nullopt, true },
        { "ahead of the server (its state was reset)", 7, true },
    };
    // Each turn opens a new link with the same access token and pushes nothing, so the user's
    // number stays at 3 throughout.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto link = open(url(session.value(QStringLiteral("access_token")).toString(), c.lastUserSeq));
        const std::optional<QJsonObject> status = link->waitForType(QStringLiteral("sync.status"));
        ASSERT_TRUE(status);
        EXPECT_EQ(link->frames.first(), *status) << "the first frame of a signed-in link";
        EXPECT_EQ(TestLink::payloadOf(*status).value(QStringLiteral("needed")), c.needed);
        EXPECT_EQ(number(TestLink::payloadOf(*status), "user_seq"), 3);
        EXPECT_EQ(number(*status, "seq"), 1) << "numbering starts again on every link";
        const QJsonObject reply = link->request(QStringLiteral("space.list"));
        EXPECT_EQ(number(reply, "seq"), 2);
    }

    // Two links of one user see the same event under the same user number,
    // each under its own link number.
    auto a = signedIn(session, 3);
    auto b = signedIn(session, 3);
    // This request goes out on one link alone, to make the two counts differ. The first link has
    // sync.status as 1, the reply as 2 and the event as 3; the second has sync.status as 1 and the
    // event as 2. Both see user number 4.
    a->request(QStringLiteral("user.me"));
    pushToNorth();
    const auto eventA = a->waitForType(QStringLiteral("space.avatar_variants_ready"));
    const auto eventB = b->waitForType(QStringLiteral("space.avatar_variants_ready"));
    ASSERT_TRUE(eventA && eventB);
    EXPECT_EQ(number(*eventA, "user_seq"), 4);
    EXPECT_EQ(number(*eventB, "user_seq"), 4);
    EXPECT_EQ(number(*eventA, "seq"), 3);
    EXPECT_EQ(number(*eventB, "seq"), 2);
}

TEST_F(LocalServerLinkTest, PingsAreAnsweredWithHeartbeatsAndPreLoginLinksCarryNoNumbers)
{
    auto preLoginLink = open(url());
    const QJsonObject pong = preLoginLink->request(QStringLiteral("heartbeat.ping"));
    EXPECT_EQ(typeOf(pong), QStringLiteral("heartbeat"));
    // With no signed-in user there are no counters to report, so the heartbeat comes without a
    // payload.
    EXPECT_FALSE(pong.contains(QStringLiteral("payload")));
    const QJsonObject refused = preLoginLink->request(QStringLiteral("space.list"));
    EXPECT_FALSE(refused.contains(QStringLiteral("seq")));
    EXPECT_FALSE(refused.contains(QStringLiteral("user_seq")));
    EXPECT_EQ(preLoginLink->count(QStringLiteral("sync.status")), 0);
    clock.advance(15000);
    // The search starts at index 2, past the ping's heartbeat at 0 and the refusal at 1, so it
    // finds the timed heartbeat.
    ASSERT_TRUE(preLoginLink->waitForType(QStringLiteral("heartbeat"), 2)) << "kept alive as well";

    auto link = alice();
    link->request(QStringLiteral("user.me"));
    const QJsonObject beat = link->request(QStringLiteral("heartbeat.ping"));
    EXPECT_EQ(typeOf(beat), QStringLiteral("heartbeat"));
    EXPECT_EQ(number(TestLink::payloadOf(beat), "seq"), 2) << "the reply to user.me was the last numbered frame";
    const QJsonObject next = link->request(QStringLiteral("user.me"));
    EXPECT_EQ(number(next, "seq"), 3) << "a heartbeat does not take a number";
}

TEST_F(LocalServerLinkTest, BadFramesAreAnsweredAndHarmNoOne)
{
    auto link = alice();
    auto other = boris();
    // A separate session for Boris that opens no link. Its refresh token is kept until the end, to
    // show that the bad frames did not disturb stored sessions.
    const QJsonObject bobSession = signIn(demo_seed::kBorisEmail, demo_seed::kBorisPassword);

    struct Case
    {
        const char *name;
        QString text;
        QString replyType;
        QString requestId;
        QString errorStart;
    };
    // Each 'x' is one byte in UTF-8, so one character more than the limit is also one byte more.
    const QString big = QString(frames::kMaxTextBytes + 1, QLatin1Char('x'));
    // Answered in 1.2 MB of three-byte characters: sent in one frame, for a
    // reader (Qt's) that refuses fragments splitting a character.
    const QString longType(200000, QChar(0x20AC));
    // The reply's type shows how far the frame could be read. With a usable type and request id
    // the error comes as that type plus ".error"; otherwise it is a plain "error", which still
    // repeats the request id if one was readable.
    const std::vector<Case> cases {
        { "not JSON", QStringLiteral("hello"), QStringLiteral("error"), QString(),
            QStringLiteral("unreadable message: not JSON") },
        { "a list", QStringLiteral("[1,2]"), QStringLiteral("error"), QString(),
            QStringLiteral("unreadable message: not a JSON object") },
        { "a type that is a number", QStringLiteral(R"({"type":5,"request_id":"r1"})"), QStringLiteral("error"),
            QStringLiteral("r1"), QStringLiteral("\"type\" must be a non-empty text") },
        { "no request id", QStringLiteral(R"({"type":"user.me"})"), QStringLiteral("error"), QString(),
            QStringLiteral("\"request_id\" must be a non-empty text") },
        { "a payload that is a list", QStringLiteral(R"({"type":"space.list","request_id":"r2","payload":[]})"),
            QStringLiteral("space.list.error"), QStringLiteral("r2"), QStringLiteral("\"payload\" must be an object") },
        { "a field of the wrong type",
            QStringLiteral(R"({"type":"space.members","request_id":"r3","payload":{"space_id":7,"limit":10}})"),
            QStringLiteral("space.members.error"), QStringLiteral("r3"),
            QStringLiteral("\"space_id\" must be a text") },
        { "a fractional limit",
            QStringLiteral(
                R"({"type":"space.members","request_id":"r4","payload":{"space_id":"s-north","limit":2.5}})"),
            QStringLiteral("space.members.error"), QStringLiteral("r4"),
            QStringLiteral("\"limit\" must be a whole number") },
        { "an unknown type", QStringLiteral(R"({"type":"nope.x","request_id":"r5"})"), QStringLiteral("nope.x.error"),
            QStringLiteral("r5"), QStringLiteral("unknown request type: nope.x") },
        { "an unknown type answered in more than a frame's worth",
            QStringLiteral(R"({"type":"%1","request_id":"r6"})").arg(longType), longType + QStringLiteral(".error"),
            QStringLiteral("r6"), QStringLiteral("unknown request type: ") + longType },
        { "one byte over the limit", big, QStringLiteral("error"), QString(),
            QStringLiteral("message too large: the limit is 1048576 bytes") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = link->frames.size();
        link->sendText(c.text);
        // Accepts whatever frame comes next, so a wrong kind of answer fails the comparisons below
        // at once and does not run into a timeout.
        const std::optional<QJsonObject> reply = link->waitFor([](const QJsonObject &) { return true; }, before);
        ASSERT_TRUE(reply);
        EXPECT_EQ(typeOf(*reply), c.replyType);
        EXPECT_EQ(reply->value(QStringLiteral("request_id")).toString(), c.requestId);
        EXPECT_TRUE(errorOf(*reply).startsWith(c.errorStart)) << errorOf(*reply).toStdString();
        ASSERT_TRUE(link->sync());
        // Two frames are the error and the heartbeat that answers the ping in sync. Waiting for
        // that heartbeat gives a surplus answer time to show up in the count.
        EXPECT_EQ(link->frames.size(), before + 2) << "one answer per bad frame";
    }

    // A message of exactly the limit is read.
    QString padded = QStringLiteral(R"({"type":"user.me","request_id":"exact","payload":{"pad":""}})");
    // The text ends in a quote and two braces, so three characters from the end is the inside of
    // the empty "pad" value. The filler makes up the difference to the limit, and being ASCII it
    // adds one byte per character.
    padded.insert(padded.size() - 3, QString(frames::kMaxTextBytes - padded.size(), QLatin1Char('p')));
    ASSERT_EQ(padded.toUtf8().size(), frames::kMaxTextBytes);
    link->sendText(padded);
    const std::optional<QJsonObject> exact = link->waitForReply(QStringLiteral("exact"));
    ASSERT_TRUE(exact);
    EXPECT_EQ(typeOf(*exact), QStringLiteral("user.me.response"));

    // Several objects in one message, one line broken: the others are served in order.
    const qsizetype before = link->frames.size();
    link->sendText(QStringLiteral("{\"type\":\"user.me\",\"request_id\":\"m1\"}\n\n{broken\n"
                                  "{\"type\":\"space.list\",\"request_id\":\"m2\"}"));
    ASSERT_TRUE(link->waitForReply(QStringLiteral("m2")));
    // Three answers for four lines: the blank line gets none and the broken one gets an error. The
    // error keeps its place between the two replies.
    ASSERT_EQ(link->frames.size(), before + 3);
    EXPECT_EQ(link->frames.at(before).value(QStringLiteral("request_id")).toString(), QStringLiteral("m1"));
    EXPECT_EQ(typeOf(link->frames.at(before + 1)), QStringLiteral("error"));
    EXPECT_EQ(link->frames.at(before + 2).value(QStringLiteral("request_id")).toString(), QStringLiteral("m2"));

    // The length is given explicitly because the first byte is zero, which would end the data if
    // it were read as a C string.
    link->sendBinary(QByteArray("\x00\x01", 2));
    ASSERT_TRUE(link->waitFor(
        [](const QJsonObject &f) { return errorOf(f) == QLatin1String("binary messages are not supported"); }));

    // Nobody lost anything: both links serve, events flow, sessions refresh.
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(link->call(QStringLiteral("user.me")).value(QStringLiteral("email")).toString(), demo_seed::kAliceEmail);
    pushToNorth();
    EXPECT_TRUE(other->waitForType(QStringLiteral("space.avatar_variants_ready")));
    EXPECT_EQ(other->call(QStringLiteral("space.list")).value(QStringLiteral("spaces")).toArray().size(), 2);
    EXPECT_EQ(errorCodeOf(refresh(bobSession.value(QStringLiteral("refresh_token")).toString())), QString());
}

TEST_F(LocalServerLinkTest, UpgradesAreTurnedAwayWithTheirHttpStatus)
{
    const QString access
        = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword).value(QStringLiteral("access_token")).toString();
    struct Case
    {
        const char *name;
        QString address;
        bool opens;
        QString logged;
    };
    const QString base = server->address();
    const std::vector<Case> cases {
        { "a made-up token", url(QStringLiteral("made-up")), false,
            QStringLiteral("refused a link: 401 Unauthorized") },
        { "another path", base.left(base.size() - 3) + QStringLiteral("/chat"), false,
            QStringLiteral("refused a link: 404 Not Found") },
        { "no token: a link for signing in", base, true, {} },
        { "a live token", url(access), true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on each turn, because the check below compares the whole log with a single
        // expected line.
        log.clear();
        TestLink link(c.address);
        EXPECT_EQ(link.waitOpen(), c.opens);
        if (!c.logged.isEmpty()) {
            EXPECT_EQ(log, QStringList { c.logged });
        }
    }
    // Tokens stay out of the log.
    for (const QString &line : log)
        EXPECT_FALSE(line.contains(access));
}

TEST_F(LocalServerLinkTest, DropClosesEveryLinkAndRefusesNewOnesForAWhile)
{
    const QJsonObject session = signIn(demo_seed::kAliceEmail, demo_seed::kAlicePassword);
    auto signedInLink = signedIn(session);
    auto preLoginLink = open(url());
    ASSERT_TRUE(signedInLink->isOpen() && preLoginLink->isOpen());

    EXPECT_EQ(command(QStringLiteral("drop 5")),
        QStringList { QStringLiteral("dropped every link; refusing new ones for 5 s") });
    EXPECT_TRUE(signedInLink->waitClosed());
    EXPECT_TRUE(preLoginLink->waitClosed());
    // The client's side can see the close before the server has taken the link off its list, so
    // the count is polled and not read once.
    ASSERT_TRUE(waitUntil([&] { return server->linkCount() == 0; }, kIoLimitMs));

    // Uses the session from before the drop. That it opens a link afterwards shows that dropping
    // links does not sign anyone out.
    const QString address = url(session.value(QStringLiteral("access_token")).toString(), 0);
    // 4999 ms is one short of the 5 s asked for, so this attempt must still be refused. The single
    // millisecond added below completes the time and the next attempt gets through.
    clock.advance(4999);
    TestLink early(address);
    EXPECT_FALSE(early.waitOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("refused a link: 503 Service Unavailable")));
    clock.advance(1);
    TestLink back(address);
    EXPECT_TRUE(back.waitOpen());
    EXPECT_TRUE(back.waitForType(QStringLiteral("sync.status")));

    // A missing, a negative and a non-numeric count are each answered with the usage line.
    for (const QString &bad : { QStringLiteral("drop"), QStringLiteral("drop -1"), QStringLiteral("drop soon") })
        EXPECT_EQ(command(bad), QStringList { QStringLiteral("usage: drop N") }) << bad.toStdString();
}

TEST_F(LocalServerLinkTest, ListensOnTheLoopbackAddressOnly)
{
    EXPECT_EQ(server->boundAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(server->address().startsWith(QStringLiteral("ws://127.0.0.1:")));
    // Where the machine has other addresses, the port is closed on them.
    int tried = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        // Loopback addresses are where the server is meant to answer, and IPv6 addresses are left
        // out of this check.
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        ++tried;
        QTcpSocket socket;
        socket.connectToHost(address, server->port());
        // connectToHost returns before the attempt is decided, so the test waits until the socket
        // is either connected or back to unconnected. Reading the state at once would catch it
        // halfway.
        ASSERT_TRUE(waitUntil(
            [&] {
                return socket.state() == QAbstractSocket::ConnectedState
                    || socket.state() == QAbstractSocket::UnconnectedState;
            },
            kIoLimitMs));
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << address.toString().toStdString();
    }
    // On a machine with no other IPv4 address the loop checks nothing and the test still passes.
    // The recorded count lets a reader of the report tell the two apart.
    RecordProperty("non_loopback_addresses_tried", tried);
}

} // namespace
