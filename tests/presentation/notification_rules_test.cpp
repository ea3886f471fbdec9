// The notification holder over a scripted server and a scripted desktop: the
// rule that keeps message pushes quiet, the server's settings frames, the
// mutes and space settings loaded on each connect, and the push endpoint as
// the permission comes and goes.

#include "core/events/connection_events.h"
#include "data/realtime/notification_event_rows.h"
#include "data/realtime/server_event_router.h"
#include "data/repositories/notification_repository_impl.h"
#include "domain/events/notification_events.h"
#include "domain/events/space_events.h"
#include "domain/services/push_token_service.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/widgets/notifications/channel_notification_choices.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "notification_stack.h"
#include "qstring_printer.h"
#include "scripted_push_tokens.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

const QString kRulesSettingsGet = QStringLiteral("notify.settings.get");
const QString kRulesSettingsUpdate = QStringLiteral("notify.settings.update");
const QString kRulesMuteList = QStringLiteral("notify.mute.list");
const QString kRulesUpsert = QStringLiteral("notify.push.endpoint.upsert");
const QString kRulesDeactivate = QStringLiteral("notify.push.endpoint.deactivate");

// Tests here act from three sides: frames pushed by the server, events published on the bus, and
// direct calls on the provider. The router and the tokens are handed over as raw pointers, so they
// are declared before the provider and outlive it.
class NotificationRulesTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    ServerEventRouter router;
    ScriptedPushTokens tokens;
    std::unique_ptr<NotificationProvider> provider;

    // The router is filled and attached once per test, while build() may run many times against
    // the same router and socket.
    void SetUp() override
    {
        socket.connected = true;
        addNotificationEventRows(router);
        router.attach(&socket);
        build();
    }

    // Gives a provider with nothing held. The old one is reset first because plain assignment
    // would construct the new one before destroying the old, leaving both linked to the same bus
    // and router for a moment.
    void build()
    {
        provider.reset();
        provider
            = NotificationStack::makeProvider(bus, socket, NotificationProvider::Links { &router, &tokens, nullptr });
    }

    // Settling afterwards lets the provider take the frame in, so a test can check its state on
    // the next line.
    void event(const QString &type, const QJsonObject &payload)
    {
        socket.pushFrame({ { "type", type }, { "payload", payload } });
        time.clock.settle();
    }
    // Only announces the connection on the bus; the socket's own connected flag has been on since
    // SetUp.
    void connect(bool reconnect = false)
    {
        bus.publish<WebSocketConnectedEvent>(reconnect);
        time.clock.settle();
    }
    // Scripts the reply and returns; nothing happens until the provider sends a request of this
    // type.
    void answer(const QString &type, const QJsonObject &payload)
    {
        socket.reply(type, FakeWebSocketClient::frame(type + ".response", payload));
    }
    void refuseNext(const QString &type)
    {
        socket.reply(type, FakeWebSocketClient::frame(type + ".error", { { "error", "refused" } }));
    }
    static QJsonObject settings(const char *level, bool allowBreakDnd = false, bool dnd = false)
    {
        return { { "effective_level", level }, { "allow_break_dnd", allowBreakDnd },
            { "dnd", QJsonObject { { "enabled", dnd } } } };
    }
    // Goes through a real load because a pushed GLOBAL settings frame leaves the DND state alone,
    // and the cases with DND on need it filled.
    void loadGlobal(const QJsonObject &global)
    {
        answer(kRulesSettingsGet, { { "settings", global } });
        runNow(provider->loadGlobalSettings());
    }
    // The mute arrives as a server frame, so it needs no scripted reply. The outer fields say what
    // changed and the nested record is the mute itself, including its mention flag.
    void muteConversation(const QString &id, bool suppressMentions)
    {
        event("notify.mute.updated",
            { { "scope", "CONVERSATION" }, { "scope_id", id }, { "muted", true },
                { "mute",
                    QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", id }, { "muted", true },
                        { "suppress_mentions_when_muted", suppressMentions } } } });
    }
};

} // namespace

TEST(NotificationSettingsRecordTest, AbsentKeysReadAsTheDefaultsAndUnknownValuesFallBack)
{
    const NotificationSettings empty = NotificationSettings::fromJson({});
    EXPECT_EQ(empty.level(), NotificationLevel::allMessages);
    // Absent means the conversation has no level of its own, which is different from a level that
    // is there but null, as in the second record.
    EXPECT_FALSE(empty.conversationLevel());
    EXPECT_FALSE(empty.muted());
    EXPECT_TRUE(empty.previewEnabled());
    EXPECT_EQ(empty.callRingPolicy(), CallRingPolicy::always);
    EXPECT_FALSE(empty.allowBreakDnd());
    EXPECT_TRUE(empty.ringAllDevices());
    EXPECT_EQ(empty.dnd(), DndState());

    // Each value here is present but unusable: a level in the wrong case, a policy that does not
    // exist, and nulls for the conversation's level and the DND start.
    const NotificationSettings odd = NotificationSettings::fromJson({ { "effective_level", "mentions_only" },
        { "call_ring_policy", "SOMETIMES" }, { "conversation", QJsonObject { { "level", QJsonValue::Null } } },
        { "dnd",
            QJsonObject {
                { "enabled", true }, { "schedule", QJsonObject { { "start_time", QJsonValue::Null } } } } } });
    EXPECT_EQ(odd.level(), NotificationLevel::allMessages); // compared exactly
    EXPECT_EQ(odd.callRingPolicy(), CallRingPolicy::always);
    EXPECT_EQ(odd.conversationLevel(), NotificationLevel::allMessages); // a null own level is still one
    ASSERT_TRUE(odd.dnd().schedule());
    // A null start time falls back to 22:00 and does not make the schedule invalid.
    EXPECT_EQ(odd.dnd().schedule()->fields().startTime, "22:00");
    // Weekdays are the strict exception: one entry that is not a number makes the whole schedule
    // throw.
    EXPECT_THROW(DndSchedule::fromJson({ { "weekdays", QJsonArray { 1, "two" } } }), std::exception);
}

// The first rule that applies decides. DND without permission to break it silences even a mention;
// otherwise a mute decides; only an unmuted conversation comes down to the account level.
TEST_F(NotificationRulesTest, SuppressionFollowsDndThenTheConversationsMuteThenTheAccountLevel)
{
    struct Case
    {
        const char *name;
        QJsonObject global;
        // Three states: empty for no mute, false for a mute that lets mentions through, true for
        // one that silences them too.
        std::optional<bool> muteSuppressingMentions; // the conversation's mute, if any
        bool mention;
        bool suppressed;
    };
    // The two mention rows with level NOTHING show the order. With a mute that allows mentions the
    // message is shown, since the mute settles it before the level is looked at; without a mute
    // the level is reached and the same mention is suppressed. Likewise, breakable DND does not
    // mean "show": the muted row falls through to the mute and stays quiet.
    const std::vector<Case> cases {
        { "DND, mention", settings("ALL_MESSAGES", false, true), std::nullopt, true, true },
        { "DND that may be broken, plain", settings("ALL_MESSAGES", true, true), std::nullopt, false, false },
        { "DND that may be broken, muted", settings("ALL_MESSAGES", true, true), false, false, true },
        { "muted, mention shown", settings("NOTHING"), false, true, false },
        { "muted, plain", settings("ALL_MESSAGES"), false, false, true },
        { "muted with mentions suppressed", settings("ALL_MESSAGES"), true, true, true },
        { "mentions only, plain", settings("MENTIONS_ONLY"), std::nullopt, false, true },
        { "mentions only, mention", settings("MENTIONS_ONLY"), std::nullopt, true, false },
        { "nothing, mention", settings("NOTHING"), std::nullopt, true, true },
        { "all messages", settings("ALL_MESSAGES"), std::nullopt, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A mute from the row before would otherwise still be held and decide this one.
        build();
        loadGlobal(c.global);
        if (c.muteSuppressingMentions)
            muteConversation(QStringLiteral("c-1"), *c.muteSuppressingMentions);
        EXPECT_EQ(provider->shouldSuppressInApp(QStringLiteral("c-1"), c.mention), c.suppressed);
    }
    // Without any settings loaded everything shows.
    build();
    EXPECT_FALSE(provider->shouldSuppressInApp(QStringLiteral("c-1"), false));
}

TEST_F(NotificationRulesTest, ASpaceChangeDropsItsConversationsEntriesAndAGlobalOneEmptiesTheCache)
{
    // Sends a settings frame as the server would after a change. An empty space or scope id stands
    // for a part that does not apply to that scope.
    const auto stored = [&](const char *scope, const char *spaceId, const char *scopeId, const char *level) {
        event("notify.settings.updated",
            { { "scope", scope }, { "space_id", spaceId }, { "scope_id", scopeId }, { "settings", settings(level) } });
    };
    // Two conversations in different spaces, so that the space change below can be seen to drop
    // one and spare the other.
    stored("CONVERSATION", "s-1", "c-1", "NOTHING");
    stored("CONVERSATION", "s-2", "c-9", "NOTHING");
    ASSERT_TRUE(provider->getCachedSettings("s-1:c-1"));

    stored("SPACE", "s-1", "", "MENTIONS_ONLY");
    EXPECT_FALSE(provider->getCachedSettings("s-1:c-1"));
    // The space's own settings are kept under its id with an empty conversation part, and must be
    // stored after the old entries of that space are dropped, or they would go with them.
    ASSERT_TRUE(provider->getCachedSettings("s-1:"));
    EXPECT_EQ(provider->getCachedSettings("s-1:")->level(), NotificationLevel::mentionsOnly);
    EXPECT_TRUE(provider->getCachedSettings("s-2:c-9"));
    // One event for each frame so far; dropping the conversation's entry adds none.
    EXPECT_EQ(recorder.count<NotificationSettingsUpdatedEvent>(), 3);

    stored("GLOBAL", "", "", "NOTHING");
    // An account-wide change removes entries of spaces the frame does not mention, and its own
    // settings are held apart from the cache.
    EXPECT_FALSE(provider->getCachedSettings("s-1:"));
    EXPECT_FALSE(provider->getCachedSettings("s-2:c-9"));
    ASSERT_TRUE(provider->globalSettings());
    EXPECT_EQ(provider->globalSettings()->level(), NotificationLevel::nothing);
    EXPECT_FALSE(provider->dndState()); // DND comes only with a load or its own frame

    event("notify.dnd.updated", { { "dnd", QJsonObject { { "enabled", true } } } });
    ASSERT_TRUE(provider->dndState());
    EXPECT_TRUE(provider->dndState()->enabled());
    event("notify.dnd.updated", { { "other", 1 } }); // no "dnd": dropped
    EXPECT_EQ(recorder.count<DndUpdatedEvent>(), 1);
}

TEST_F(NotificationRulesTest, EachConnectLoadsTheMutesAndEachSpacesSettingsARefusalKeepsThem)
{
    // Without a token there is no endpoint to upsert on these connects, which are about mutes and
    // settings.
    tokens.token.reset();
    const QJsonObject muteOfC1 { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "muted", true } };
    answer(kRulesMuteList, { { "mutes", QJsonArray { muteOfC1 } } });
    connect();
    EXPECT_TRUE(provider->isMuted("c-1"));

    // After the spaces load, one request per space, a few at a time.
    socket.reply(kRulesSettingsGet, FakeWebSocketClient::frame("r", { { "settings", settings("NOTHING") } }, 50));
    QList<Space> spaces;
    for (int i = 1; i <= 6; ++i)
        spaces.append(Space::fromJson({ { "space_id", QStringLiteral("s-%1").arg(i) }, { "name", "S" } }));
    // The scope is six spaces, so requests sent before this point are taken off the count.
    const int before = socket.sendCount(kRulesSettingsGet);
    bus.publish<SpacesLoadedEvent>(spaces);
    time.clock.settle();
    // No virtual time has passed and each reply takes 50 ms, so exactly the first batch is out and
    // the other spaces are waiting for a free place.
    EXPECT_EQ(socket.sendCount(kRulesSettingsGet) - before, NotificationProvider::kSpaceSettingsInFlight);
    // Long enough for the queue to drain. With two in flight, for example, requests would go out
    // at 0, 50 and 100 ms and the last replies arrive at 150.
    time.clock.advance(200);
    EXPECT_EQ(socket.sendCount(kRulesSettingsGet) - before, 6);
    // Spaces are asked for in list order, so the last request is for the sixth.
    EXPECT_EQ(socket.lastRequest(kRulesSettingsGet)->payload, (QJsonObject { { "space_id", "s-6" } }));
    ASSERT_TRUE(provider->getCachedSettings("s-6:"));
    EXPECT_EQ(provider->getCachedSettings("s-6:")->level(), NotificationLevel::nothing);

    // A refused list on the next connect keeps the mutes held.
    refuseNext(kRulesMuteList);
    // The connect itself must not empty the mutes before the new list has arrived, or the refusal
    // would leave none.
    connect(true);
    EXPECT_TRUE(provider->isMuted("c-1"));
}

TEST_F(NotificationRulesTest, UsingTheSpacesLevelClearsTheConversationsOwnLevelWithANull)
{
    answer(kRulesSettingsUpdate, { { "settings", settings("MENTIONS_ONLY") } });
    // An empty optional of the level's type is a value given, "no level of its own", and goes out
    // as a JSON null. Leaving the level out altogether is a bare std::nullopt, as in the second
    // call.
    EXPECT_TRUE(runNow(provider->updateSettings("c-1", "s-1", std::optional<NotificationLevel>())));
    EXPECT_EQ(socket.lastRequest(kRulesSettingsUpdate)->payload,
        (QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "space_id", "s-1" },
            { "level", QJsonValue::Null } }));
    // What is cached is the settings record from the reply: the conversation now follows the
    // space, and the server reports the level that results.
    EXPECT_EQ(provider->getCachedSettings("s-1:c-1")->level(), NotificationLevel::mentionsOnly);

    // The payload has no level key at all here. Sending a null instead would wipe the
    // conversation's own level while only the mention flag was meant to change.
    EXPECT_TRUE(runNow(provider->updateSettings("c-1", "s-1", std::nullopt, true)));
    EXPECT_EQ(socket.lastRequest(kRulesSettingsUpdate)->payload,
        (QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "space_id", "s-1" },
            { "suppress_mentions_when_muted", true } }));
}

// The provider has to remember which token the server accepted. The upsert count rises only when
// that memory is empty or differs from the current token: after a withdrawal, after a new token,
// and after a refusal.
TEST_F(NotificationRulesTest, TheEndpointFollowsThePermissionAndAFailedUpsertIsTriedAgain)
{
    // First connect, granted: one upsert of the desktop's token.
    connect();
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 1);
    EXPECT_EQ(socket.lastRequest(kRulesUpsert)->payload,
        (QJsonObject { { "platform", "MACOS" }, { "transport", "APNS" }, { "token", "0123456789abcdef" } }));
    // A reconnect with the same token sends nothing more.
    connect(true);
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 1);

    // Withdrawn: the endpoint is dropped; granted again: the same token goes up again.
    tokens.statuses = { QStringLiteral("denied") };
    runNow(provider->checkSystemPermissionStatus());
    time.clock.settle();
    EXPECT_EQ(provider->systemPermissionStatus(), "denied");
    EXPECT_EQ(socket.sendCount(kRulesDeactivate), 1);
    tokens.statuses = { QStringLiteral("granted") };
    runNow(provider->checkSystemPermissionStatus());
    time.clock.settle();
    // The deactivation has to forget the token as well; if it were still remembered as registered,
    // the count would stay at 1.
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 2);

    // A token the server refused is sent again on the next connect.
    tokens.token = QStringLiteral("fedcba9876543210");
    // The new token differs from the registered one, so the connect sends it, and this time the
    // server says no.
    refuseNext(kRulesUpsert);
    connect(true);
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 3);
    answer(kRulesUpsert, {});
    connect(true);
    // The refused token was not recorded as registered, so it goes up again; the accepted one is
    // recorded, and the connect after it adds nothing.
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 4);
    connect(true);
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 4);
}

TEST_F(NotificationRulesTest, AnUndeterminedPermissionIsAskedForOnceAndItsAnswerKept)
{
    // Two statuses for the desktop to give in turn: undetermined at first, granted once the user
    // has been asked.
    tokens.statuses = { QStringLiteral("notDetermined"), QStringLiteral("granted") };
    connect();
    EXPECT_EQ(provider->systemPermissionStatus(), "granted");
    // The registration inside the check and the one the connect starts: one upsert.
    EXPECT_EQ(tokens.acquired, 2);
    // The token was acquired twice, so both registrations got that far, and the later one must
    // notice that the same token is already taken care of.
    EXPECT_EQ(socket.sendCount(kRulesUpsert), 1);
}

TEST_F(NotificationRulesTest, SignOutDeactivatesWhileTheLinkIsUpButWaitsNoMoreThanFiveSeconds)
{
    socket.reply(kRulesDeactivate, FakeWebSocketClient::silence());
    auto leaving = startTask(provider->deactivateBeforeSignOut());
    // One millisecond short of the limit the task still waits for the silent server; the next
    // millisecond ends it with no reply received.
    time.clock.advance(NotificationProvider::kSignOutDeactivationMs - 1);
    EXPECT_FALSE(leaving.done());
    EXPECT_EQ(socket.sendCount(kRulesDeactivate), 1);
    time.clock.advance(1);
    EXPECT_TRUE(leaving.done());

    // With a reply at hand the task ends without any time passing, so the limit is a ceiling and
    // not a fixed delay.
    answer(kRulesDeactivate, {});
    auto quick = startTask(provider->deactivateBeforeSignOut());
    time.clock.settle();
    EXPECT_TRUE(quick.done());
}

TEST_F(NotificationRulesTest, DoneSendsOnlyWhatChangedAndKeepsATimedMuteTimed)
{
    // Request types in the order they were sent, so a case fixes the sequence as well as the set.
    const auto requests = [&] {
        QStringList sent;
        for (const auto &request : socket.requests)
            sent << request.type;
        return sent;
    };
    struct Case
    {
        const char *name;
        // The first two fields are the conversation's own level before and after, the next two the
        // mute before and after; a request is due where a pair differs.
        ChannelNotificationChoices choices;
        bool mutedBefore;
        QStringList sent;
        // Left empty, it means the payload of the first request is not compared.
        QJsonObject firstPayload {};
    };
    // In the hour-long mute the settings update comes before the mute. In the row with the
    // duration untouched the mute is on before and after, so nothing is sent even though the
    // duration field is 0.
    const std::vector<Case> cases {
        { "nothing changed", { NotificationLevel::mentionsOnly, NotificationLevel::mentionsOnly }, false, {} },
        { "back to the space's level clears the own one", { NotificationLevel::mentionsOnly, std::nullopt }, false,
            { kRulesSettingsUpdate },
            { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "space_id", "s-1" },
                { "level", QJsonValue::Null } } },
        { "mute on for an hour, mentions quiet", { std::nullopt, std::nullopt, false, true, 3600, true }, false,
            { kRulesSettingsUpdate, QStringLiteral("notify.mute.set") },
            { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "space_id", "s-1" },
                { "suppress_mentions_when_muted", true } } },
        { "a mute already on, duration untouched", { std::nullopt, std::nullopt, true, true, 0, false }, true, {} },
        { "a mute already on, a new duration", { std::nullopt, std::nullopt, true, true, 900, true }, true,
            { QStringLiteral("notify.mute.set") } },
        { "mute off", { std::nullopt, std::nullopt, true, false }, true, { QStringLiteral("notify.mute.clear") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        build();
        if (c.mutedBefore) {
            // Put in place by a frame, which gives the mute an end time without a provider call to
            // script.
            event("notify.mute.updated",
                { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "muted", true },
                    { "mute",
                        QJsonObject { { "scope", "CONVERSATION" }, { "scope_id", "c-1" }, { "muted", true },
                            { "muted_until", "2030-01-01T09:05:00Z" } } } });
        }
        // Forgets whatever went out during the preparation, so that only the requests of apply()
        // are listed.
        socket.requests.clear();
        runNow(ChannelNotificationChoices::apply(*provider, "c-1", "s-1", c.choices));
        EXPECT_EQ(requests(), c.sent);
        if (!c.firstPayload.isEmpty()) {
            EXPECT_EQ(socket.requests.front().payload, c.firstPayload);
        }
        // Sending a mute again with no duration would lose the end time, so the untouched case
        // must both send nothing and leave the held entry as it was.
        if (c.mutedBefore && c.sent.isEmpty()) {
            EXPECT_TRUE(provider->getMuteState("c-1")->mutedUntil()); // still timed
        }
    }
}
