/*
 * Feeds push maps and notification payloads to the four routing functions and compares what comes
 * out: a recorded handler call, an event on the bus or a pending deep link. Received pushes go to
 * the push handler, taps are published on the bus and launches set a pending link, while join
 * decisions go to the push handler on all four routes. Cases in a table share the fixture, so
 * earlier records are cleared before the next case runs. The last test puts the real handler in
 * place of the recording one to follow a push through to the bus.
 */
#include "data/realtime/server_event_router.h"
#include "push_test_support.h"

#include "domain/events/notification_events.h"
#include "domain/events/space_invite_events.h"
#include "in_memory_storage.h"
#include "main/push_routing.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/services/push_deep_link_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace push_test;
using Call = RecordingPushHandler::Call;

// Turns an event into one line, so that a failed comparison shows readable text. A missing
// optional id becomes "-", as in "tapped c-1 s-1 - -", which keeps it distinct from an empty one.
QString describe(const AppEvent &event)
{
    if (auto *tapped = event.as<PushNotificationTappedEvent>())
        return QStringList { QStringLiteral("tapped"), tapped->conversationId, tapped->spaceId,
            tapped->messageId.value_or(QStringLiteral("-")),
            tapped->parentConversationId.value_or(QStringLiteral("-")) }
            .join(QLatin1Char(' '));
    if (auto *approved = event.as<SpaceJoinApprovedEvent>())
        return QStringList { QStringLiteral("approved"), approved->spaceId, approved->requestId }.join(
            QLatin1Char(' '));
    // Joined with a bar because the reason is free text that may hold spaces. Empty fields keep
    // their place: a rejection with only a space id reads "rejected|s-3|||".
    if (auto *rejected = event.as<SpaceJoinRejectedEvent>())
        return QStringList { QStringLiteral("rejected"), rejected->spaceId, rejected->requestId, rejected->reason,
            rejected->reasonCode }
            .join(QLatin1Char('|'));
    // An event of another type still appears under its class name, so an unexpected one makes the
    // comparison fail instead of going unnoticed.
    return event.className();
}

// The routes' surroundings: a bus, a spaces store that knows no spaces yet and
// the deep-link handler over both.
class PushRoutingTest : public ::testing::Test
{
protected:
    // Delivers what is queued before reading the recorder; without that, events just published
    // would be missing. It does not clear the recorder, so callers do so before each case.
    QStringList busEvents()
    {
        deliverQueuedEvents();
        QStringList described;
        for (const AppEventPtr &event : recorder.events)
            described << describe(*event);
        return described;
    }

    EventBus bus;
    // Follows the bus it listens to, since members are built in the order of their declaration.
    // The handlers further down use the same bus.
    EventRecorder recorder { bus };
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    ServerEventRouter serverEvents;
    SpacesProvider spaces { nullptr, nullptr, bus, nullptr, storage, serverEvents };
    DeepLinkTargets targets { bus };
    PushDeepLinkHandler deepLinks { bus, spaces, targets.conversations(), targets.threads };
    // Stands in for the push handler and keeps its calls, so a test can compare the method, the
    // map and the foreground flag without the handler's own effects.
    RecordingPushHandler recording { bus };
};

TEST_F(PushRoutingTest, ReceivedPushesReachTheHandlerInTheirShape)
{
    struct Case
    {
        const char *name;
        QVariantMap push;
        Call expected;
    };
    // Has no room_id on purpose: the call route must add the key with an empty value. The expected
    // caller_name is the push title, "Анна".
    const QVariantMap callData { { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "call_kind", "audio" } };
    // Expected maps are compared whole, so they also fix which keys are absent. A message gets
    // title, body, both ids and sender_name even when they are empty, but message_id and the
    // avatar appear only if the push had them, and "extra" is dropped. The case without an
    // event_type shows that such a push is treated as a message. A join decision differs: its data
    // is passed on as it came, with the type and texts added.
    const std::vector<Case> cases {
        { "a call without room_id is handed on with an empty one",
            { { "event_type", "call" }, { "title", "Анна" }, { "body", "Входящий звонок" }, { "data", callData } },
            { "handlePushCall",
                { { "call_kind", "audio" }, { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "room_id", "" },
                    { "title", "Анна" }, { "body", "Входящий звонок" }, { "caller_name", "Анна" } } } },
        { "a call without texts gets empty ones",
            { { "event_type", "call" },
                { "data", QVariantMap { { "room_id", "r-1" }, { "conversation_id", "c-1" }, { "space_id", "s-1" } } } },
            { "handlePushCall",
                { { "room_id", "r-1" }, { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "title", "" },
                    { "body", "" }, { "caller_name", "" } } } },
        { "a message without a title takes the conversation name",
            { { "event_type", "message" }, { "body", "Привет" },
                { "data",
                    QVariantMap { { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "message_id", "m-1" },
                        { "conversation_name", "Дизайн" }, { "actor_display_name", "Пётр" },
                        { "actor_avatar_url", "https://cdn.example/p.png" }, { "conversation_is_direct", false },
                        { "extra", "not copied" } } } },
            { "handlePushMessage",
                { { "title", "Дизайн" }, { "body", "Привет" }, { "conversation_id", "c-1" }, { "space_id", "s-1" },
                    { "message_id", "m-1" }, { "sender_name", "Пётр" },
                    { "sender_avatar_url", "https://cdn.example/p.png" }, { "conversation_name", "Дизайн" },
                    { "conversation_is_direct", false } } } },
        { "a message without an actor takes the title as sender",
            { { "event_type", "message" }, { "title", "Ольга" }, { "body", "Ок" },
                { "data", QVariantMap { { "conversation_id", "c-2" }, { "space_id", "s-1" } } } },
            { "handlePushMessage",
                { { "title", "Ольга" }, { "body", "Ок" }, { "conversation_id", "c-2" }, { "space_id", "s-1" },
                    { "sender_name", "Ольга" } } } },
        { "a message with neither title nor actor has no sender name",
            { { "data",
                QVariantMap {
                    { "conversation_id", "c-3" }, { "space_id", "s-1" }, { "conversation_name", "Общий" } } } },
            { "handlePushMessage",
                { { "title", "Общий" }, { "body", "" }, { "conversation_id", "c-3" }, { "space_id", "s-1" },
                    { "sender_name", "" }, { "conversation_name", "Общий" } } } },
        { "data that is not a map counts as empty",
            { { "event_type", "message" }, { "title", "Т" }, { "data", "broken" } },
            { "handlePushMessage",
                { { "title", "Т" }, { "body", "" }, { "conversation_id", "" }, { "space_id", "" },
                    { "sender_name", "Т" } } } },
        { "a join decision keeps its data and texts and counts as foreground",
            { { "event_type", "join_approved" }, { "title", "Заявка одобрена" }, { "body", "Добро пожаловать" },
                { "data", QVariantMap { { "space_id", "s-9" }, { "request_id", "r-9" } } } },
            { "handleInviteJoinPush",
                { { "space_id", "s-9" }, { "request_id", "r-9" }, { "event_type", "join_approved" },
                    { "title", "Заявка одобрена" }, { "body", "Добро пожаловать" } },
                true } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recording.calls.clear();
        routeReceivedPush(c.push, recording);
        // Must be an ASSERT, because front() on an empty vector is undefined. It ends the whole
        // test, so later cases do not run after such a failure.
        ASSERT_EQ(recording.calls.size(), 1u);
        EXPECT_EQ(recording.calls.front(), c.expected);
    }
}

TEST_F(PushRoutingTest, TappedPushesOpenTheirConversation)
{
    struct Case
    {
        const char *name;
        QVariantMap push;
        // Both outcomes are compared in each case, so a push that should do nothing has to leave
        // the bus and the handler untouched.
        QStringList events;
        std::vector<Call> calls;
    };
    // A tap needs a conversation id and a non-empty space id before anything is published. The
    // event type may be missing, as with received pushes. In the join case the title "Отклонено"
    // does not reach the handler, whereas the route for received pushes adds title and body.
    const std::vector<Case> cases {
        { "a tap names the conversation, its message and thread parent",
            { { "event_type", "message" },
                { "data",
                    QVariantMap { { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "message_id", "m-1" },
                        { "parent_conversation_id", "p-1" } } } },
            { "tapped c-1 s-1 m-1 p-1" }, {} },
        { "message and parent are optional",
            { { "data", QVariantMap { { "conversation_id", "c-1" }, { "space_id", "s-1" } } } },
            { "tapped c-1 s-1 - -" }, {} },
        { "without conversation_id nothing is emitted",
            { { "event_type", "message" }, { "data", QVariantMap { { "space_id", "s-1" }, { "message_id", "m-1" } } } },
            {}, {} },
        { "an empty space id emits nothing",
            { { "data", QVariantMap { { "conversation_id", "c-1" }, { "space_id", "" } } } }, {}, {} },
        { "a join decision goes to the handler with its kind only",
            { { "event_type", "join_rejected" }, { "title", "Отклонено" },
                { "data", QVariantMap { { "space_id", "s-1" }, { "request_id", "r-1" }, { "reason", "full" } } } },
            {},
            { { "handleInviteJoinPush",
                { { "space_id", "s-1" }, { "request_id", "r-1" }, { "reason", "full" },
                    { "event_type", "join_rejected" } },
                true } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        recording.calls.clear();
        routeTappedPush(c.push, recording, bus);
        // Also empties the queue, so no event of this case can turn up in the next one.
        EXPECT_EQ(busEvents(), c.events);
        EXPECT_EQ(recording.calls, c.calls);
    }
}

TEST_F(PushRoutingTest, LaunchNotificationsLeaveOnePendingLink)
{
    struct Case
    {
        const char *name;
        std::optional<LocalNotificationLaunchDetails> launch;
        std::optional<PushDeepLink> pending;
        std::vector<Call> calls;
        // Defaults to false, so that only the cases with an unreadable payload have to mention it.
        bool parseError = false;
    };
    // The flag is true, meaning that the notification started the application. The case with false
    // is written out by hand.
    auto launchedWith = [](const char *payload) {
        return LocalNotificationLaunchDetails { true, QString::fromUtf8(payload) };
    };
    // These payloads are flat, with the ids at the top level and not under "data" as in a push.
    // "[1,2]" is valid JSON but still counts as a parse error, because an object is needed. The
    // empty payload expects no error line, so it has to be dropped before parsing. The
    // notification that did not launch the application carries a complete payload, which leaves
    // the flag as the only reason to ignore it.
    const std::vector<Case> cases {
        { "a payload with conversation and space",
            launchedWith(R"({"conversation_id":"c-1","space_id":"s-1","parent_conversation_id":"p-1"})"),
            PushDeepLink { "c-1", "p-1", "s-1" }, {} },
        { "a payload without space_id sets no link", launchedWith(R"({"conversation_id":"c-1"})"), std::nullopt, {} },
        { "an empty space id sets no link", launchedWith(R"({"conversation_id":"c-1","space_id":""})"), std::nullopt,
            {} },
        { "a join decision goes to the handler as foreground",
            launchedWith(R"({"event_type":"join_approved","space_id":"s-1","request_id":"r-1"})"), std::nullopt,
            { { "handleInviteJoinPush",
                { { "event_type", "join_approved" }, { "space_id", "s-1" }, { "request_id", "r-1" } }, true } } },
        { "a payload that is not JSON", launchedWith("{oops"), std::nullopt, {}, true },
        { "a payload that is not an object", launchedWith("[1,2]"), std::nullopt, {}, true },
        { "a notification that did not launch the application",
            LocalNotificationLaunchDetails { false, QStringLiteral(R"({"conversation_id":"c-1","space_id":"s-1"})") },
            std::nullopt, {} },
        { "an empty payload", launchedWith(""), std::nullopt, {} },
        { "no launch details", std::nullopt, std::nullopt, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new handler for each case: a link left pending by one case would otherwise be found by
        // the next, which may expect none. The store knows no spaces here, so a link stays pending
        // where the test can read it.
        PushDeepLinkHandler fresh(bus, spaces, targets.conversations(), targets.threads);
        recording.calls.clear();
        ConsoleCapture console;
        routeLaunchNotification(c.launch, recording, fresh);
        EXPECT_EQ(fresh.pendingDeepLink(), c.pending);
        EXPECT_EQ(recording.calls, c.calls);
        // Compared in both directions: the line must appear for a broken payload and must be
        // absent in all other cases.
        EXPECT_EQ(console.hasLineStartingWith(QStringLiteral("Cold start deep link parse error: ")), c.parseError)
            << console.lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(PushRoutingTest, TheLaunchPushOfTheHostLeavesOnePendingLink)
{
    struct Case
    {
        const char *name;
        QVariantMap push;
        std::optional<PushDeepLink> pending;
        std::vector<Call> calls;
    };
    // The input has the nested shape of a push, but the result is that of a launch: a pending link
    // in place of a tap event. The join case leaves out the title in its expected map, just as the
    // tap route does.
    const std::vector<Case> cases {
        { "a message push names its conversation",
            { { "event_type", "message" }, { "title", "Ольга" },
                { "data",
                    QVariantMap {
                        { "conversation_id", "c-1" }, { "space_id", "s-1" }, { "parent_conversation_id", "p-1" } } } },
            PushDeepLink { "c-1", "p-1", "s-1" }, {} },
        { "without space_id it is dropped",
            { { "event_type", "message" }, { "data", QVariantMap { { "conversation_id", "c-1" } } } }, std::nullopt,
            {} },
        { "a join decision is handled like a tapped one",
            { { "event_type", "join_approved" }, { "title", "Одобрено" },
                { "data", QVariantMap { { "space_id", "s-1" }, { "request_id", "r-1" } } } },
            std::nullopt,
            { { "handleInviteJoinPush",
                { { "space_id", "s-1" }, { "request_id", "r-1" }, { "event_type", "join_approved" } }, true } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built per case for the same reason as with launch notifications: a pending link must not
        // carry over.
        PushDeepLinkHandler fresh(bus, spaces, targets.conversations(), targets.threads);
        recording.calls.clear();
        routeLaunchPush(c.push, recording, fresh);
        EXPECT_EQ(fresh.pendingDeepLink(), c.pending);
        EXPECT_EQ(recording.calls, c.calls);
    }
}

// With the real handler behind the routes, invite-join decisions and taps on
// our own notifications end up on the bus.
TEST_F(PushRoutingTest, DecisionsAndTapsBecomeBusEvents)
{
    // Publishes on the fixture's bus, so the recorder sees what the handler makes of each call.
    PushNotificationHandler handler(bus);
    struct Case
    {
        const char *name;
        // Holds the action until the loop runs it, after the recorder has been cleared. Run while
        // the table is being built, the events of all cases would mix.
        std::function<void()> deliver;
        QStringList events;
        // Empty means that the console is not checked for this case.
        QString consoleLine = {};
    };
    const QVariantMap approved { { "event_type", "join_approved" },
        { "data", QVariantMap { { "space_id", "s-1" }, { "request_id", "r-1" } } } };
    // Carries both a readable reason and a code, which the event must keep apart: they are the
    // last two fields of "rejected|s-2|r-2|Мест нет|space_full".
    const QVariantMap rejected { { "event_type", "join_rejected" },
        { "data",
            QVariantMap { { "space_id", "s-2" }, { "request_id", "r-2" }, { "reason", "Мест нет" },
                { "reason_code", "space_full" } } } };
    // Makes the action for a tap on a local notification. The inner lambda copies the payload
    // pointer, which stays valid because it points to a string literal, and refers to the handler,
    // which outlives the table.
    auto tap = [&handler](const char *payload) {
        return [&handler, payload] {
            handler.onNotificationTapped(LocalNotificationResponse { QString::fromUtf8(payload) });
        };
    };
    // The same decision must give the same event whether it was received, tapped or brought by a
    // launch. Missing details become empty fields: an approval without a request id reads
    // "approved s-1 " with a trailing space. Without a space id neither a decision nor a tap is
    // published.
    const std::vector<Case> cases {
        { "received approval", [&] { routeReceivedPush(approved, handler); }, { "approved s-1 r-1" } },
        { "received rejection", [&] { routeReceivedPush(rejected, handler); },
            { "rejected|s-2|r-2|Мест нет|space_full" } },
        { "tapped approval", [&] { routeTappedPush(approved, handler, bus); }, { "approved s-1 r-1" } },
        { "host launch push with a rejection", [&] { routeLaunchPush(rejected, handler, deepLinks); },
            { "rejected|s-2|r-2|Мест нет|space_full" } },
        { "local launch notification with a rejection lacking details",
            [&] {
                // The payload names just the type and the space, so request id, reason and code
                // all have to come out empty and not stop the event.
                routeLaunchNotification(
                    LocalNotificationLaunchDetails { true, R"({"event_type":"join_rejected","space_id":"s-3"})" },
                    handler, deepLinks);
            },
            { "rejected|s-3|||" } },
        { "a decision without a space announces nothing",
            [&] {
                routeReceivedPush(
                    { { "event_type", "join_approved" }, { "data", QVariantMap { { "request_id", "r-1" } } } },
                    handler);
            },
            {} },
        { "tap on our notification of a decision", tap(R"({"event_type":"join_approved","space_id":"s-1"})"),
            { "approved s-1 " } },
        { "tap on our notification of a message",
            tap(R"({"conversation_id":"c-1","space_id":"s-1","message_id":"m-1","room_id":"x"})"),
            { "tapped c-1 s-1 m-1 -" } },
        { "tap on a notification without a space", tap(R"({"conversation_id":"c-1"})"), {} },
        { "tap with a broken payload", tap("not json"), {},
            QStringLiteral("PushNotificationHandler: failed to parse tap payload: ") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        // Created inside the loop so that a line printed by an earlier case cannot satisfy this
        // one.
        ConsoleCapture console;
        c.deliver();
        // Checked for the broken payload too: it must leave a console line and still publish
        // nothing.
        EXPECT_EQ(busEvents(), c.events);
        if (!c.consoleLine.isEmpty()) {
            EXPECT_TRUE(console.hasLineStartingWith(c.consoleLine))
                << console.lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

} // namespace
