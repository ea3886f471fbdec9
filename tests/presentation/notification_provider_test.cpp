/*
 * Exercises the mute half of NotificationProvider through real use cases and a real repository,
 * with only the socket and the clock faked. A test scripts the reply to a request type, starts a
 * provider call as a task, and moves virtual time to the moment the reply or the time-out is due.
 * What the provider holds is checked both before and after that moment, because a change is shown
 * first and then confirmed or rolled back. Events on the bus and changed signals are counted
 * separately.
 */
#include "data/repositories/notification_repository_impl.h"
#include "domain/events/notification_events.h"
#include "domain/use_cases/notifications/notification_use_cases.h"
#include "presentation/providers/notification_provider.h"

#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

const QString kSpace = QStringLiteral("s-1");
const QString kMuteSet = QStringLiteral("notify.mute.set");
const QString kMuteClear = QStringLiteral("notify.mute.clear");

// The provider is declared after the bus and the socket it works with, so it is destroyed before
// them.
class NotificationProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    std::unique_ptr<NotificationProvider> provider;
    int notifications = 0;

    // Also called by hand to start a case afresh: it replaces the provider and raises the link
    // again, but the bus, the recorder and the notifications counter carry over from the case
    // before.
    void SetUp() override
    {
        socket.connected = true;
        auto repository
            = std::make_shared<NotificationRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
        provider = std::make_unique<NotificationProvider>(bus,
            NotificationProvider::UseCases { std::make_shared<MuteUseCase>(repository),
                std::make_shared<UnmuteUseCase>(repository),
                std::make_shared<DeactivatePushEndpointUseCase>(repository) });
        QObject::connect(provider.get(), &NotificationProvider::changed, [this] { ++notifications; });
    }

    // The end is written in UTC with milliseconds, so it survives the trip through JSON and can be
    // compared for equality with the QDateTime it came from.
    static QJsonObject muteUntil(const QDateTime &end)
    {
        return { { "scope", "SPACE" }, { "scope_id", kSpace }, { "muted", true },
            { "muted_until", end.toUTC().toString(Qt::ISODateWithMs) } };
    }
    // The delay is virtual time: the reply stays outstanding until the test advances the clock
    // that far.
    void acceptMute(const QJsonObject &mute, qint64 delayMs = 0)
    {
        socket.reply(kMuteSet, FakeWebSocketClient::frame("notify.mute.set.response", { { "mute", mute } }, delayMs));
    }
    void refuse(const QString &type, qint64 delayMs = 0)
    {
        socket.reply(type, FakeWebSocketClient::frame(type + ".error", { { "error", "refused" } }, delayMs));
    }
};

} // namespace

TEST_F(NotificationProviderTest, MuteShowsAtOnceThenKeepsTheServersState)
{
    const QDateTime end = time.clock.now().addSecs(3600);
    acceptMute(muteUntil(end), 200);

    auto muting = startTask(provider->muteSpace(kSpace, 3600));
    time.clock.settle();
    // Optimistic: muted, open-ended, mentions not suppressed, announced before the server answers.
    EXPECT_TRUE(provider->isMuted(kSpace));
    ASSERT_TRUE(provider->getMuteState(kSpace));
    EXPECT_EQ(*provider->getMuteState(kSpace), MuteState({ MuteScope::space, kSpace, true, std::nullopt, false }));
    // One signal for the optimistic entry; the second comes when the server's version replaces it.
    EXPECT_EQ(notifications, 1);
    // The request carries a duration, not an end. The end time is known only from the reply, which
    // is why the optimistic mute is open-ended.
    EXPECT_EQ(socket.lastRequest(kMuteSet)->payload,
        (QJsonObject { { "scope", "SPACE" }, { "scope_id", kSpace }, { "duration_seconds", 3600 },
            { "suppress_mentions_when_muted", false } }));

    time.clock.advance(200);
    ASSERT_TRUE(muting.done());
    EXPECT_TRUE(muting.result());
    EXPECT_EQ(provider->getMuteState(kSpace)->mutedUntil(), end);
    EXPECT_EQ(recorder.count<MuteUpdatedEvent>(), 1);
    EXPECT_EQ(notifications, 2);
    // The end time is the server's business: a mute past its end still reads as muted.
    time.clock.advance(2 * 3600 * 1000);
    EXPECT_TRUE(provider->isMuted(kSpace));

    // Unmuting shows at once too.
    socket.reply(kMuteClear, FakeWebSocketClient::frame("notify.mute.clear.response", {}, 100));
    auto unmuting = startTask(provider->unmuteSpace(kSpace));
    // Read without settling or advancing the clock, so the entry has to be gone before the task
    // first waits for the server.
    EXPECT_FALSE(provider->isMuted(kSpace));
    // The entry is removed altogether, not kept with its muted flag off.
    EXPECT_FALSE(provider->getMuteState(kSpace));
    time.clock.advance(100);
    EXPECT_TRUE(unmuting.result());
    EXPECT_FALSE(provider->isMuted(kSpace));
    EXPECT_EQ(recorder.count<MuteUpdatedEvent>(), 2);
    EXPECT_EQ(socket.lastRequest(kMuteClear)->payload, (QJsonObject { { "scope", "SPACE" }, { "scope_id", kSpace } }));
}

TEST_F(NotificationProviderTest, RefusedChangesPutBackExactlyWhatWasShownAndNeverThrow)
{
    // Serves twice: as JSON it is the server's reply that puts the earlier mute in place, and as a
    // value it is what a rollback must restore.
    const MuteState hourly = MuteState::fromJson(muteUntil(time.clock.now().addSecs(3600)));
    struct Case
    {
        const char *name;
        bool mutedBefore; // an hour's mute is in place first
        bool mute; // else unmute
        std::function<void()> script;
        std::optional<MuteState> expected;
    };
    // A rollback returns to what was held before the call, not to "unmuted". In the second row the
    // hourly mute is covered by the optimistic one, the server refuses, and the hourly mute with
    // its end time must be back; in the first row nothing was held, so nothing remains.
    const std::vector<Case> cases {
        { "mute refused, nothing before", false, true, [&] { refuse(kMuteSet); }, std::nullopt },
        { "mute refused over an hour's mute", true, true, [&] { refuse(kMuteSet); }, hourly },
        { "unmute refused", true, false, [&] { refuse(kMuteClear); }, hourly },
        { "mute without a link", false, true, [&] { socket.connected = false; }, std::nullopt },
        { "unmute timing out", true, false, [&] { socket.reply(kMuteClear, FakeWebSocketClient::silence()); }, hourly },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.mutedBefore) {
            acceptMute(hourly.toJson());
            ASSERT_TRUE(runNow(provider->muteSpace(kSpace, 3600)));
        }
        time.clock.settle();
        // The recorder runs on through all the cases and has counted the preparing mute as well,
        // so only the difference from here on says anything about the refused change.
        const int eventsBefore = recorder.count<MuteUpdatedEvent>();
        // Run after the preparation, which needs a working link and an accepting server.
        c.script();

        auto change = c.mute ? startTask(provider->muteSpace(kSpace, 0)) : startTask(provider->unmuteSpace(kSpace));
        // A full time-out is needed for the silent row; in the others the failure comes earlier
        // and the extra time must change nothing.
        time.clock.advance(ApiConfig().requestTimeout.count());
        // A failure is reported as the result false; an exception leaving the task would fail
        // here.
        ASSERT_TRUE(change.succeeded());
        EXPECT_FALSE(change.result());
        EXPECT_EQ(provider->getMuteState(kSpace), c.expected);
        EXPECT_EQ(provider->isMuted(kSpace), c.expected.has_value());
        EXPECT_EQ(recorder.count<MuteUpdatedEvent>(), eventsBefore);
    }
}

TEST_F(NotificationProviderTest, ClearCacheForgetsAtOnceAndALateReplyBringsNothingBack)
{
    acceptMute(muteUntil(time.clock.now().addSecs(900)), 500);
    auto muting = startTask(provider->muteSpace(kSpace, 900));
    socket.reply(QStringLiteral("notify.push.endpoint.deactivate"), FakeWebSocketClient::silence());

    auto clearing = startTask(provider->clearCache());
    // The mute is still waiting for its reply and the deactivation has only just gone out, so the
    // cache has to be emptied before either is awaited.
    EXPECT_FALSE(provider->isMuted(kSpace));
    EXPECT_EQ(socket.sendCount(QStringLiteral("notify.push.endpoint.deactivate")), 1);

    time.clock.advance(500);
    // Only the end of the task is checked, not its result; what matters is that its reply, 500 ms
    // after the request, writes nothing into the emptied cache.
    EXPECT_TRUE(muting.done());
    EXPECT_FALSE(provider->isMuted(kSpace));
    EXPECT_FALSE(provider->getMuteState(kSpace));
    // The deactivation hangs until its time-out, and then fails quietly.
    time.clock.advance(ApiConfig().requestTimeout.count());
    EXPECT_TRUE(clearing.succeeded());

    // Without a link (the usual case at sign-out) it fails at once, just as quietly.
    socket.connected = false;
    EXPECT_NO_THROW(runNow(provider->clearCache()));
}

TEST_F(NotificationProviderTest, SettingsCacheKeysAndMentionSuppressionReadOnlyWhatIsHeld)
{
    struct Case
    {
        const char *name;
        std::optional<QString> space;
        std::optional<QString> conversation;
        QString key;
    };
    // The key is the space, a colon and the conversation, with an absent part written as empty
    // text. Absent and empty therefore share a key: both of the last two rows give ":".
    const std::vector<Case> cases {
        { "a conversation of a space", "s-1", "c-1", "s-1:c-1" },
        { "a space's own entry", "s-1", std::nullopt, "s-1:" },
        { "a conversation without a space", std::nullopt, "c-1", ":c-1" },
        { "neither", std::nullopt, std::nullopt, ":" },
        { "empty texts count as given", "", "", ":" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationProvider::settingsCacheKey(c.space, c.conversation), c.key);
        EXPECT_FALSE(provider->getCachedSettings(c.key));
    }
    // Looking up a key that is not held must not start a fetch.
    EXPECT_TRUE(socket.requests.empty());

    // Suppression is the mute's own flag, as the server stored it.
    EXPECT_FALSE(provider->isMentionsSuppressed(kSpace));
    QJsonObject quiet = muteUntil(time.clock.now().addSecs(900));
    quiet.insert("suppress_mentions_when_muted", true);
    acceptMute(quiet);
    // This call asks for no mention suppression, yet the reply says true, and the reply is what is
    // held.
    ASSERT_TRUE(runNow(provider->muteSpace(kSpace, 900)));
    EXPECT_TRUE(provider->isMentionsSuppressed(kSpace));
    EXPECT_FALSE(provider->isMentionsSuppressed(QStringLiteral("s-2")));
    // The second reply lacks the flag, which reads as false. It replaces the whole earlier entry,
    // so the space stays muted while suppression ends.
    acceptMute(muteUntil(time.clock.now().addSecs(900)));
    ASSERT_TRUE(runNow(provider->muteSpace(kSpace, 900)));
    EXPECT_TRUE(provider->isMuted(kSpace));
    EXPECT_FALSE(provider->isMentionsSuppressed(kSpace));
}
