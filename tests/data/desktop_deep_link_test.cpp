// Invite links from the launch arguments and the host's deep-link channel.

#include "console_capture.h"
#include "core/events/event_bus.h"
#include "core/platform/channel_names.h"
#include "core/platform/method_channel.h"
#include "data/services/desktop_deep_link_handler.h"
#include "domain/events/space_invite_events.h"
#include "event_recorder.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

// Covers invite links from raw text to announcement. The parser is checked alone against a table
// of texts. The handler tests share a fixture in which the test plays the host on the deep-link
// channel, feed links in as launch arguments, as the getInitialLink answer or as onDeepLink
// pushes, and look at the events on the bus, the pending invite and the console. Each of them
// starts initialize as a task and settles the virtual clock before reading those results.
TEST(DesktopDeepLinkParserTest, OnlyInviteLinksWithOneTokenSegmentAreLinks)
{
    struct Case
    {
        QString text;
        // Holds the decoded token, or nullopt when the text must be refused.
        std::optional<QString> token;
    };
    // The path is split before the token is fully decoded: %252F turns into %2F and then into a
    // slash that stays inside the token, while a literal slash after the token, even a trailing
    // one, makes the link invalid. Query and fragment are dropped from the token.
    const std::vector<Case> cases {
        { "quorvelin://invite/AbC123", QString("AbC123") },
        { "  quorvelin://invite/AbC123\n", QString("AbC123") },
        { "QUORVELIN://INVITE/AbC", QString("AbC") }, // the token keeps its case
        { "quorvelin://invite/AbC?from=mail#top", QString("AbC") },
        { "quorvelin://invite/a%20b", QString("a b") },
        { "quorvelin://invite/Ab%252FC", QString("Ab/C") }, // decoded twice
        { "quorvelin://invite/%20%20", std::nullopt }, // only blanks
        { "quorvelin://invite/AbC/", std::nullopt },
        { "quorvelin://invite/AbC/more", std::nullopt },
        { "quorvelin://invite/", std::nullopt },
        { "quorvelin://invite", std::nullopt },
        { "quorvelin://join/AbC", std::nullopt },
        { "https://invite/AbC", std::nullopt },
        { "/home/user/file.txt", std::nullopt },
        { "--server", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto link = DesktopDeepLinkParser::parseInvite(c.text);
        // Stops the test on a mismatch, which is what makes reading *c.token below valid whenever
        // link is set.
        ASSERT_EQ(link.has_value(), c.token.has_value());
        if (link) {
            EXPECT_EQ(link->token, *c.token);
            // The link keeps the text as given apart from the outer blanks, so upper case, escapes
            // and the query are still there.
            EXPECT_EQ(link->link, c.text.trimmed());
        }
    }
}

// A host whose deep-link channel answers getInitialLink as the test says.
class DesktopDeepLinkHandlerTest : public ::testing::Test
{
protected:
    // Call it before initialize, which is when the host gets asked. A null QVariant stands for a
    // host that has no link. The answer is captured by value, so it outlives this call.
    void serveInitialLink(QVariant answer)
    {
        messenger.setMethodHandler(channel_names::deepLinks, &host,
            [this, answer](const QString &method, const QVariant &, MethodReply reply) {
                // Noted before the method is checked, so an unexpected call shows up in hostCalls
                // too.
                hostCalls << method;
                if (method == QLatin1String("getInitialLink"))
                    reply.success(answer);
                else
                    reply.notImplemented();
            });
    }

    // Folds token and flag into one string, so a single list comparison checks order, tokens and
    // isInitial: token One with the flag set reads "One (initial)".
    QStringList announced() const
    {
        QStringList list;
        for (const auto &event : recorder.all<SpaceInviteDeepLinkReceivedEvent>())
            list << event->token + (event->isInitial ? QStringLiteral(" (initial)") : QString());
        return list;
    }

    // Member order matters. The clock comes first so that it is virtual before anything else is
    // built, and bus and messenger precede the handler that is constructed from them and is
    // destroyed before them.
    ScopedVirtualClock time;
    ConsoleCapture console;
    EventBus bus;
    EventRecorder recorder { bus };
    PlatformMessenger messenger;
    QObject host;
    QStringList hostCalls;
    DesktopDeepLinkHandler handler { bus, messenger };
};

TEST_F(DesktopDeepLinkHandlerTest, LaunchArgumentsThenTheHostsInitialLinkAreAnnouncedOnce)
{
    serveInitialLink(QStringLiteral("quorvelin://invite/FromHost"));
    auto first = startTask(handler.initialize(
        { "/usr/bin/quorvelin", "quorvelin://invite/One", "https://example.com/page", "quorvelin://invite/Two" }));
    time.clock.settle();
    ASSERT_TRUE(first.done());
    EXPECT_EQ(announced(), (QStringList { "One (initial)", "Two (initial)", "FromHost (initial)" }));
    // One invite is pending at a time; the host's link came last and has displaced both argument
    // links.
    EXPECT_EQ(handler.pendingInvite()->token, QStringLiteral("FromHost"));
    EXPECT_EQ(console.count(QStringLiteral("DesktopDeepLinkHandler: ignoring unsupported URI")), 1);
    EXPECT_EQ(hostCalls, QStringList { "getInitialLink" });

    // A second start-up does nothing: no events, no call.
    recorder.clear();
    auto second = startTask(handler.initialize({ "quorvelin://invite/Three" }));
    time.clock.settle();
    ASSERT_TRUE(second.done());
    EXPECT_TRUE(announced().isEmpty());
    EXPECT_EQ(hostCalls.size(), 1);
}

TEST_F(DesktopDeepLinkHandlerTest, TheClientsOwnOptionsAndThePathsAreNoLinks)
{
    struct Case
    {
        QStringList arguments;
        QStringList announced;
        int ignored; // "ignoring unsupported URI" lines
    };
    // The first entry of each list is the program itself. The update manifest address would count
    // as an ignored URI if it were not consumed as the value of its option, so the expected 0
    // proves that it is.
    const std::vector<Case> cases {
        // What scripts/run --local starts: nothing to say about it.
        { { "/work/build/bin/quorvelin", "--server", "ws://127.0.0.1:41007/ws" }, {}, 0 },
        { { "quorvelin", "--server=ws://127.0.0.1:8080/ws", "--update-manifest", "https://updates.test/m.json",
              "--update-key", "a2V5" },
            {}, 0 },
        // An option's value is never a link, whatever it looks like.
        { { "quorvelin", "--server", "quorvelin://invite/AsValue", "quorvelin://invite/Real" }, { "Real" }, 0 },
        // Options of their own take no value; a plain file is no link either.
        { { "quorvelin", "--verbose", "quorvelin://invite/AfterFlag", "notes.txt" }, { "AfterFlag" }, 0 },
        // An option left without its value at the end.
        { { "quorvelin", "quorvelin://invite/First", "--server" }, { "First" }, 0 },
        // Addresses that are not invite links are still reported.
        { { "quorvelin", "https://example.com/x", "quorvelin://join/AbC" }, {}, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Initialize works once per object, so each case needs its own handler; the fixture's
        // handler is not started in this test.
        DesktopDeepLinkHandler fresh(bus, messenger);
        recorder.clear();
        // Console and recorder are shared by the cases, and leftovers would be added to the next
        // case's counts.
        console.lines.clear();
        auto start = startTask(fresh.initialize(c.arguments));
        time.clock.settle();
        ASSERT_TRUE(start.done());
        QStringList expected;
        for (const QString &token : c.announced)
            expected << token + QStringLiteral(" (initial)");
        EXPECT_EQ(announced(), expected);
        EXPECT_EQ(console.count(QStringLiteral("DesktopDeepLinkHandler: ignoring unsupported URI")), c.ignored);
    }
}

TEST_F(DesktopDeepLinkHandlerTest, AHostWithoutTheChannelOrWithoutALinkIsNoFailure)
{
    // The unserved case has to run first, because the handler registered by serveInitialLink stays
    // on the channel afterwards.
    for (const bool served : { false, true }) {
        SCOPED_TRACE(served ? "no link" : "no channel");
        DesktopDeepLinkHandler fresh(bus, messenger);
        if (served)
            serveInitialLink(QVariant());
        recorder.clear();
        auto start = startTask(fresh.initialize({}));
        time.clock.settle();
        ASSERT_TRUE(start.done());
        // With no handler on the channel the getInitialLink call cannot be answered, and
        // initialize has to absorb that instead of passing the error on.
        EXPECT_FALSE(start.failed());
        EXPECT_TRUE(announced().isEmpty());
        EXPECT_FALSE(fresh.pendingInvite());
    }
}

TEST_F(DesktopDeepLinkHandlerTest, LinksPushedLaterReplaceThePendingInvite)
{
    auto start = startTask(handler.initialize({}));
    time.clock.settle();
    ASSERT_TRUE(start.done());

    messenger.sendToApp(channel_names::deepLinks, QStringLiteral("onDeepLink"), QStringLiteral("quorvelin://invite/A"));
    messenger.sendToApp(channel_names::deepLinks, QStringLiteral("onDeepLink")); // no argument: nothing
    messenger.sendToApp(channel_names::deepLinks, QStringLiteral("onDeepLink"), QStringLiteral("https://x/y"));
    // The link itself is valid, so the method name alone keeps B from being announced.
    messenger.sendToApp(
        channel_names::deepLinks, QStringLiteral("somethingElse"), QStringLiteral("quorvelin://invite/B"));
    messenger.sendToApp(channel_names::deepLinks, QStringLiteral("onDeepLink"), QStringLiteral("quorvelin://invite/C"));
    time.clock.settle();
    // No "(initial)" suffix: pushed links carry isInitial as false.
    EXPECT_EQ(announced(), (QStringList { "A", "C" }));
    EXPECT_EQ(handler.pendingInvite()->token, QStringLiteral("C"));
    EXPECT_EQ(console.count(QStringLiteral("Unknown desktop deep link method: somethingElse")), 1);

    // Clearing with another token keeps it; with its own token forgets it.
    handler.clearPendingInvite(QStringLiteral("A"));
    // C arrived after A, so finishing with A must not drop the newer invite.
    EXPECT_TRUE(handler.pendingInvite());
    handler.clearPendingInvite(QStringLiteral("C"));
    EXPECT_FALSE(handler.pendingInvite());
}

TEST_F(DesktopDeepLinkHandlerTest, TheTokenNeverReachesALogLine)
{
    // The event's own text form has to mask the token, since that text may end up in a log.
    EXPECT_EQ(textForm(SpaceInviteDeepLinkReceivedEvent { QStringLiteral("Secret7"), true }),
        QStringLiteral("SpaceInviteDeepLinkReceivedEvent(token: ***, isInitial: true)"));
    auto start = startTask(handler.initialize({ "quorvelin://invite/Secret7" }));
    time.clock.settle();
    for (const QString &line : console.lines)
        EXPECT_FALSE(line.contains(QStringLiteral("Secret7"))) << line.toStdString();
}

} // namespace
