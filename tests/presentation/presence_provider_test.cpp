#include "data/repositories/presence_repository_impl.h"
#include "domain/events/presence_events.h"
#include "domain/use_cases/presence/get_multiple_presences_use_case.h"
#include "presentation/providers/presence_provider.h"

#include "console_capture.h"
#include "event_recorder.h"
#include "fake_web_socket_client.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString kBatch = QStringLiteral("presence.get_multiple");
const QString kRateLimitLine = QStringLiteral("PresenceProvider: rate limit reached, skipping batch fetch");

class PresenceProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    EventRecorder recorder { bus };
    FakeWebSocketClient socket;
    ConsoleCapture console;
    std::unique_ptr<PresenceProvider> provider;
    int notifications = 0;

    void SetUp() override
    {
        socket.connected = true;
        provider = std::make_unique<PresenceProvider>(bus,
            std::make_shared<GetMultiplePresencesUseCase>(
                std::make_shared<PresenceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error))));
        QObject::connect(provider.get(), &PresenceProvider::changed, [this] { ++notifications; });
    }

    // Starts a fetch; the server answers, after `replyDelayMs`, with the asked ids online.
    void fetch(const QStringList &ids)
    {
        QJsonArray presences;
        for (const QString &id : ids)
            presences.append(QJsonObject { { "user_id", id }, { "online", true } });
        socket.dropReplies(kBatch); // a dropped or needless fetch leaves its reply unused
        socket.reply(
            kBatch, FakeWebSocketClient::frame(kBatch + ".response", { { "presences", presences } }, replyDelayMs));
        auto task = provider->fetchPresences(ids);
        Q_UNUSED(task)
        time.clock.settle();
    }
    QStringList askedIds(int request) const
    {
        QStringList ids;
        std::vector<const FakeWebSocketClient::Request *> batches;
        for (const auto &r : socket.requests) {
            if (r.type == kBatch)
                batches.push_back(&r);
        }
        for (const QJsonValue &id : batches.at(request)->payload->value(QStringLiteral("user_ids")).toArray())
            ids << id.toString();
        return ids;
    }

    qint64 replyDelayMs = 0;
};

} // namespace

TEST_F(PresenceProviderTest, FetchesOnlyUnknownIdsStoresThemAndAnnounces)
{
    fetch({ "u-1", "u-2" });
    EXPECT_EQ(askedIds(0), (QStringList { "u-1", "u-2" }));
    ASSERT_TRUE(provider->getPresence(QStringLiteral("u-1")));
    EXPECT_TRUE(provider->getPresence(QStringLiteral("u-1"))->online());
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-3")));
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 1);
    EXPECT_EQ(recorder.last<PresencesBatchLoadedEvent>()->presences.size(), 2);

    // Known ids are not asked for again; a batch of only known ids sends nothing.
    fetch({ "u-2", "u-3", "u-3" });
    EXPECT_EQ(askedIds(1), (QStringList { "u-3" }));
    fetch({ "u-1", "u-3" });
    fetch({});
    EXPECT_EQ(socket.sendCount(kBatch), 2);

    // A failed fetch changes nothing and announces nothing.
    socket.dropReplies(kBatch);
    socket.reply(kBatch, FakeWebSocketClient::frame(kBatch + ".error", { { "error", "busy" } }));
    auto failing = provider->fetchPresences({ QStringLiteral("u-4") });
    Q_UNUSED(failing)
    time.clock.settle();
    EXPECT_EQ(socket.sendCount(kBatch), 3);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-4")));
    EXPECT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 2);
    EXPECT_EQ(notifications, 2);
}

TEST_F(PresenceProviderTest, AtMostTenBatchesInEach60SecondWindow)
{
    // Ten fetches of new ids spread over the window go out; a big one counts once.
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many << QStringLiteral("m-%1").arg(i);
    fetch(many);
    EXPECT_EQ(socket.sendCount(kBatch), 3);
    for (int i = 1; i < 10; ++i) {
        time.clock.advance(5000);
        fetch({ QStringLiteral("u-%1").arg(i) });
    }
    EXPECT_EQ(socket.sendCount(kBatch), 12);
    EXPECT_EQ(console.count(kRateLimitLine), 0);

    // The eleventh, 60 s after the window opened, is dropped, not queued.
    time.clock.advance(15000);
    fetch({ QStringLiteral("late") });
    EXPECT_EQ(socket.sendCount(kBatch), 12);
    EXPECT_EQ(console.count(kRateLimitLine), 1);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("late")));
    time.clock.advance(120000);
    EXPECT_EQ(socket.sendCount(kBatch), 12);

    // Past the window a new one opens.
    fetch({ QStringLiteral("late") });
    EXPECT_EQ(socket.sendCount(kBatch), 13);
    EXPECT_TRUE(provider->getPresence(QStringLiteral("late")));

    // Signing out resets the limit with everything else.
    for (int i = 0; i < 9; ++i)
        fetch({ QStringLiteral("v-%1").arg(i) });
    fetch({ QStringLiteral("w") });
    EXPECT_EQ(console.count(kRateLimitLine), 2);
    provider->clearCache();
    fetch({ QStringLiteral("w") });
    EXPECT_EQ(console.count(kRateLimitLine), 2);
    EXPECT_TRUE(provider->getPresence(QStringLiteral("w")));
}

TEST_F(PresenceProviderTest, ClearCacheForgetsEverythingAndDropsALateReply)
{
    fetch({ "u-1" });
    replyDelayMs = 1000;
    fetch({ "u-2" });
    const int before = notifications;

    provider->stopHeartbeat();
    EXPECT_FALSE(provider->isHeartbeatActive());
    provider->clearCache();
    time.clock.settle();
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-1")));
    EXPECT_EQ(notifications, before + 1);

    time.clock.advance(1000);
    EXPECT_EQ(socket.sendCount(kBatch), 2);
    EXPECT_FALSE(provider->getPresence(QStringLiteral("u-2")));
    EXPECT_EQ(recorder.count<PresencesBatchLoadedEvent>(), 1);
}
