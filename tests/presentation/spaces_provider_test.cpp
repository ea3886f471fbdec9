/*
 * Runs a SpacesProvider over its real use cases, repository, event bus and server event router,
 * with fakes for the socket, the connection, the storage and the clock. A test queues replies on
 * the fake socket, starts a task on the store or pushes a server frame, and then advances the
 * virtual clock so that queued work and delayed replies run. The outcome is read from the store,
 * from the events the recorder collected on the shared bus, from the count of change
 * notifications, and from what reached the storage or the socket. Replies must be queued before
 * the clock runs the request that uses them.
 */
#include "core/events/connection_events.h"
#include "data/realtime/server_event_router.h"
#include "data/realtime/space_event_rows.h"
#include "data/repositories/space_repository_impl.h"
#include "domain/events/space_events.h"
#include "domain/events/space_invite_events.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"
#include "domain/use_cases/spaces/update_space_use_case.h"
#include "domain/use_cases/spaces/upload_space_avatar_use_case.h"
#include "domain/use_cases/sync/sync_app_state_use_case.h"
#include "presentation/providers/spaces_provider.h"

#include "event_recorder.h"
#include "fake_connection_manager.h"
#include "fake_web_socket_client.h"
#include "in_memory_storage.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

// Without a name the upper-cased id stands in, so "s1" is called "S1". Tests can therefore tell an
// untouched space from a renamed one by its name alone.
QJsonObject spaceJson(const QString &id, const QString &name = QString())
{
    return { { "space_id", id }, { "name", name.isEmpty() ? id.toUpper() : name } };
}

// Keeps the order of the ids, which matters because the store falls back to the first space of a
// list when no stored choice fits.
QJsonObject listPayload(const QStringList &ids)
{
    QJsonArray spaces;
    for (const QString &id : ids)
        spaces.append(spaceJson(id));
    return { { "spaces", spaces } };
}

// Order is kept, so comparing the result checks the position of the spaces as well as their
// presence.
QStringList idsOf(const QList<Space> &spaces)
{
    QStringList ids;
    for (const Space &space : spaces)
        ids << space.spaceId();
    return ids;
}

// Members are declared in the order they depend on each other. C++ destroys them in reverse, so
// the provider goes before the repository, storage, connection, router, socket and bus it was
// built over, and the virtual clock goes last.
class SpacesProviderTest : public ::testing::Test
{
protected:
    ScopedVirtualClock time;
    EventBus bus;
    FakeWebSocketClient socket;
    // The space frames reach the store through the router, as in the application.
    ServerEventRouter router;
    FakeConnectionManager connection;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    // Holds a plain pointer to the socket, so the socket has to stay declared above it.
    std::shared_ptr<SpaceRepositoryImpl> repository
        = std::make_shared<SpaceRepositoryImpl>(&socket, ApiConfig(), ApiLogger(LogLevel::error));
    std::unique_ptr<SpacesProvider> provider;
    // Exists before SetUp() builds the provider, so events the provider publishes from its first
    // moment are recorded.
    EventRecorder recorder { bus };
    int notifications = 0;

    // Besides gtest's own call before each test, the table test of server events calls this again
    // for every case to get a new provider on the same bus, socket and storage. Whatever is added
    // here must therefore bear being run more than once on one fixture.
    void SetUp() override
    {
        socket.connected = true;
        connection.setPhase(ConnectionPhase::connected);
        addSpaceEventRows(router);
        router.attach(&socket);
        provider = std::make_unique<SpacesProvider>(&connection, std::make_shared<CreateSpaceUseCase>(repository), bus,
            std::make_shared<LoadSpacesUseCase>(repository), storage, router);
        QObject::connect(provider.get(), &SpacesProvider::changed, [this] { ++notifications; });
    }

    // Queues one answer to a "space.list" request; delayMs is virtual time, so a load with a delay
    // stays pending until the clock is advanced that far. Answers queued for one request type are
    // used in the order they were queued, which lets a test line up a failure and then a success.
    void replyList(const QStringList &ids, qint64 delayMs = 0)
    {
        socket.reply("space.list", FakeWebSocketClient::frame("space.list.response", listPayload(ids), delayMs));
    }

    // Loads [s1, s2, s3] with s1 current and forgets what that produced.
    void loadInitial()
    {
        replyList({ "s1", "s2", "s3" });
        auto probe = startTask(provider->loadSpaces());
        // Advancing by zero moves no time but runs what is ready, which is enough for a load whose
        // reply has no delay.
        time.clock.advance(0);
        // A fatal assertion leaves only the function it stands in, and gtest accepts it only where
        // that function returns void.
        ASSERT_TRUE(probe.done());
        ASSERT_EQ(provider->currentSpace()->spaceId(), "s1");
        // Event and notification counts start from zero after this, but the socket's send count
        // does not. Tests that count "space.list" requests have to allow for the one made here.
        recorder.events.clear();
        notifications = 0;
    }

    // An event without a space shows up as "none", so a test can see that the choice was cleared
    // and not merely that nothing was announced.
    QStringList currentSpaceEvents() const
    {
        QStringList ids;
        for (const auto &event : recorder.all<CurrentSpaceChangedEvent>())
            ids << event->spaceId.value_or("none");
        return ids;
    }
};

} // namespace

TEST_F(SpacesProviderTest, LoadRestoresTheStoredChoiceAndAnnouncesIt)
{
    storage->values.insert("selected_space_id", "s2");
    replyList({ "s1", "s2" }, 100);
    auto probe = startTask(provider->loadSpaces());
    // The request is out but its reply is still 100 ms away, so the loading state can be observed
    // here.
    time.clock.advance(0);
    EXPECT_TRUE(provider->isLoading());
    // The load asks the connection to be ready within ten seconds before it gives up.
    EXPECT_EQ(connection.lastTimeout, std::chrono::milliseconds(10000));

    time.clock.advance(100);
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(provider->error());
    EXPECT_EQ(idsOf(provider->spaces()), (QStringList { "s1", "s2" }));
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s2");
    // The stored id "s2" was found in the list, so there is nothing to write back.
    EXPECT_EQ(storage->writes, 0);
    ASSERT_EQ(recorder.all<SpacesLoadedEvent>().size(), 1u);
    // Once by the load itself and once by its reaction to its own SpacesLoadedEvent.
    EXPECT_EQ(currentSpaceEvents(), (QStringList { "s2", "s2" }));
}

// A stored id counts only if the list contains it: "gone", an empty id and no entry at all lead to
// "s1", the first space, while "s3" is listed and stays. In each case the storage ends up holding
// the id that became current, so the next start finds a valid one.
TEST_F(SpacesProviderTest, RestoreFallsBackToTheFirstSpaceAndStoresIt)
{
    struct Case
    {
        std::optional<QString> stored;
        QString expectedCurrent;
    };
    const std::vector<Case> cases { { "gone", "s1" }, { "", "s1" }, { std::nullopt, "s1" }, { "s3", "s3" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>").toStdString());
        auto local = std::make_shared<InMemoryStorage>();
        if (c.stored)
            local->values.insert("selected_space_id", *c.stored);
        // Each case gets its own provider and storage. The fixture's provider hears the same bus
        // events, but it writes to the fixture's storage, so the checks on the local one are not
        // disturbed.
        SpacesProvider fresh(&connection, std::make_shared<CreateSpaceUseCase>(repository), bus,
            std::make_shared<LoadSpacesUseCase>(repository), local, router);
        // The list arrives as an event here, not through a load, so restoring the choice has to
        // work on this path too and no socket reply is needed.
        bus.publish<SpacesLoadedEvent>(QList<Space> {
            Space::fromJson(spaceJson("s1")), Space::fromJson(spaceJson("s2")), Space::fromJson(spaceJson("s3")) });
        time.clock.advance(0);
        EXPECT_EQ(fresh.currentSpace()->spaceId(), c.expectedCurrent);
        EXPECT_EQ(local->values.value("selected_space_id"), c.expectedCurrent);
    }
}

// An empty list is taken over as it is, but it does not drop the current space; clear() is what
// does that. Code that reads both must accept a current space that is not in the list.
TEST_F(SpacesProviderTest, EmptyListKeepsTheCurrentSpaceAndAnnouncesItAgain)
{
    loadInitial();
    bus.publish<SpacesLoadedEvent>(QList<Space> {});
    time.clock.advance(0);
    EXPECT_TRUE(provider->spaces().isEmpty());
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s1");
    EXPECT_EQ(currentSpaceEvents(), QStringList { "s1" });
}

// The second call comes 10 ms into a load whose reply takes 1000 ms. It finishes at once without
// waiting for the first, so a finished loadSpaces() does not mean that the list has arrived.
TEST_F(SpacesProviderTest, SecondLoadWhileOneRunsSendsNothing)
{
    replyList({ "s1" }, 1000);
    auto first = startTask(provider->loadSpaces());
    time.clock.advance(10);
    auto second = startTask(provider->loadSpaces());
    time.clock.advance(0);
    EXPECT_TRUE(second.done());
    EXPECT_FALSE(first.done());
    time.clock.advance(1000);
    EXPECT_TRUE(first.done());
    EXPECT_EQ(socket.sendCount("space.list"), 1);
}

// The flag of the event decides: true leaves the store alone, while false marks it as loading,
// provided it holds no spaces yet. The mark means that a list is expected from elsewhere, and a
// SpacesLoadedEvent ends it. The last step repeats the false event with one space held and sees no
// mark.
TEST_F(SpacesProviderTest, FirstConnectionMarksLoadingOnlyWhileTheListIsEmpty)
{
    bus.publish<WebSocketConnectedEvent>(true);
    time.clock.advance(0);
    EXPECT_FALSE(provider->isLoading());

    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(0);
    EXPECT_TRUE(provider->isLoading());
    EXPECT_EQ(notifications, 1);
    // The mark makes a load of our own return at once.
    auto probe = startTask(provider->loadSpaces());
    time.clock.advance(0);
    EXPECT_TRUE(probe.done());
    EXPECT_EQ(socket.sendCount("space.list"), 0);

    bus.publish<SpacesLoadedEvent>(QList<Space> { Space::fromJson(spaceJson("s1")) });
    time.clock.advance(0);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s1");

    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(0);
    EXPECT_FALSE(provider->isLoading());
}

// Screens wait only for the first list; a reload runs behind the one held.
TEST_F(SpacesProviderTest, OnlyTheFirstListIsWaitedFor)
{
    // One provider goes through all the steps, so each one starts from the state the previous one
    // left and the order of the table matters. The two flags are independent: a screen has to wait
    // only when loading is true and listLoaded is false.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        bool loading;
        bool listLoaded;
    };
    const std::vector<Step> steps {
        { "fresh", [] {}, false, false },
        { "the first connection", [&] { bus.publish<WebSocketConnectedEvent>(false); }, true, false },
        { "the catch-up's list",
            [&] { bus.publish<SpacesLoadedEvent>(QList<Space> { Space::fromJson(spaceJson("s1")) }); }, false, true },
        { "a reload running",
            [&] {
                // The delay keeps this reload pending while its step is checked; the next step
                // advances the 1000 ms that complete it.
                replyList({ "s1", "s2" }, 1000);
                startTask(provider->loadSpaces());
            },
            true, true },
        { "the reload done", [&] { time.clock.advance(1000); }, false, true },
        { "a failed reload keeps it",
            [&] {
                // This reply has no delay, so the reload has already failed when the step is
                // checked. The list loaded earlier still counts as loaded.
                socket.reply("space.list", FakeWebSocketClient::frame("space.list.error", { { "error", "down" } }));
                startTask(provider->loadSpaces());
            },
            false, true },
        { "signed out", [&] { startTask(provider->clear()); }, false, false },
        { "a first load",
            [&] {
                // An empty reply after signing out shows that hasLoadedList() cannot be derived
                // from the list having entries: it is false while this load runs and true once the
                // empty list is in.
                replyList({}, 1000);
                startTask(provider->loadSpaces());
            },
            true, false },
        { "an empty list is a list", [&] { time.clock.advance(1000); }, false, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        time.clock.advance(0);
        EXPECT_EQ(provider->isLoading(), step.loading);
        EXPECT_EQ(provider->hasLoadedList(), step.listLoaded);
    }
}

// The catch-up's first load failing must not leave the gate loading forever:
// the store carries the error and a retry works.
TEST_F(SpacesProviderTest, FailedFirstConnectionLoadEndsLoadingWithAnError)
{
    // Listens on the same bus and answers the first connection with a load of its own. The store
    // only marks itself as loading and learns the outcome from the events that load publishes.
    SyncAppStateUseCase sync(bus, std::make_shared<LoadSpacesUseCase>(repository));
    // Queued ahead of the list, so the error answers the catch-up's request and the list answers
    // the retry.
    socket.reply("space.list",
        FakeWebSocketClient::frame("space.list.error", { { "error", "down" }, { "grpc_code", "UNAVAILABLE" } }, 200));
    replyList({ "s1", "s2" });

    bus.publish<WebSocketConnectedEvent>(false);
    time.clock.advance(0);
    EXPECT_TRUE(provider->isLoading());
    time.clock.advance(200);
    EXPECT_FALSE(provider->isLoading());
    // With the code "UNAVAILABLE" the store shows a readable sentence instead of the server's
    // "down". An error frame without a code passes its text through, as "broken" does in a later
    // test.
    EXPECT_EQ(provider->error(), "The chat service is currently unavailable. Please try again.");
    EXPECT_TRUE(provider->spaces().isEmpty());

    // This works only because the failure ended the loading mark; while the mark stands,
    // loadSpaces() returns without sending anything.
    auto retry = startTask(provider->loadSpaces());
    time.clock.advance(0);
    ASSERT_TRUE(retry.done());
    EXPECT_FALSE(provider->error());
    EXPECT_EQ(idsOf(provider->spaces()), (QStringList { "s1", "s2" }));
    EXPECT_FALSE(provider->isLoading());
}

// The failure event is published 100 ms into a load that needs 500 ms. It concerns a different
// load, so the store ignores it while its own is running; otherwise it would show an error and
// stop loading with a good reply still on the way.
TEST_F(SpacesProviderTest, CatchUpFailureDoesNotTouchALoadOfOurOwn)
{
    replyList({ "s1" }, 500);
    auto probe = startTask(provider->loadSpaces());
    time.clock.advance(100);
    bus.publish<SpacesLoadFailedEvent>(QStringLiteral("late failure"));
    time.clock.advance(0);
    EXPECT_TRUE(provider->isLoading());
    EXPECT_FALSE(provider->error());
    time.clock.advance(400);
    EXPECT_TRUE(probe.done());
    EXPECT_FALSE(provider->error());
}

TEST_F(SpacesProviderTest, NoConnectionWithinTenSecondsReportsIt)
{
    loadInitial();
    connection.setPhase(ConnectionPhase::reconnecting);
    // The fake connection takes the full ten seconds over the wait, so the load is still pending
    // at 9999 ms and gives up one millisecond later.
    connection.waitMs = 10000;
    auto probe = startTask(provider->loadSpaces());
    time.clock.advance(9999);
    EXPECT_TRUE(provider->isLoading());
    time.clock.advance(1);
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(provider->error(), "Нет соединения с сервером");
    EXPECT_EQ(provider->spaces().size(), 3);
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s1");
    // The single request is the one from loadInitial(): without a connection the load ends before
    // anything is sent, and the list and current space stay as they were.
    EXPECT_EQ(socket.sendCount("space.list"), 1);
}

TEST_F(SpacesProviderTest, FailedLoadKeepsTheListAndTheErrorUntilTheNextLoad)
{
    loadInitial();
    // The first reload gets this error at once, and the second gets the list with "s9" after 100
    // ms.
    socket.reply("space.list", FakeWebSocketClient::frame("space.list.error", { { "error", "broken" } }, 0));
    replyList({ "s9" }, 100);
    auto failed = startTask(provider->loadSpaces());
    time.clock.advance(0);
    EXPECT_EQ(provider->error(), "broken");
    EXPECT_EQ(provider->spaces().size(), 3);

    auto next = startTask(provider->loadSpaces());
    time.clock.advance(0);
    // The reply is still 100 ms away, so the old error is cleared when a load starts and not when
    // it succeeds.
    EXPECT_FALSE(provider->error());
    time.clock.advance(100);
    EXPECT_EQ(idsOf(provider->spaces()), QStringList { "s9" });
}

TEST_F(SpacesProviderTest, SelectSpaceAcceptsOnlyListedIds)
{
    loadInitial();
    // An unknown id is refused by the return value alone: no error, event or notification follows,
    // and the current space stays.
    EXPECT_FALSE(provider->selectSpace("nope"));
    time.clock.advance(0);
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s1");
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(notifications, 0);

    EXPECT_TRUE(provider->selectSpace("s3"));
    // The choice holds as soon as the call returns, before the clock runs. The notification, the
    // write and the event are checked only after the queue has been worked off.
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s3");
    time.clock.advance(0);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(storage->values.value("selected_space_id"), "s3");
    EXPECT_EQ(currentSpaceEvents(), QStringList { "s3" });

    // A failing write is not waited for and changes nothing.
    storage->failOnWrite.insert("selected_space_id");
    EXPECT_TRUE(provider->selectSpace("s2"));
    time.clock.advance(0);
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s2");
}

TEST_F(SpacesProviderTest, CreateSpaceAppendsSelectsAndReturnsIt)
{
    loadInitial();
    socket.reply("space.create", FakeWebSocketClient::frame("space.create.response", spaceJson("s9", "Ops"), 100));
    auto probe = startTask(provider->createSpace("Ops", ""));
    time.clock.advance(0);
    EXPECT_TRUE(provider->isLoading());
    time.clock.advance(100);
    ASSERT_TRUE(probe.done());
    ASSERT_TRUE(probe.result());
    EXPECT_EQ(probe.result()->spaceId(), "s9");
    // The new space goes to the end, so the positions of the spaces already listed do not shift.
    EXPECT_EQ(idsOf(provider->spaces()), (QStringList { "s1", "s2", "s3", "s9" }));
    EXPECT_EQ(provider->currentSpace()->name(), "Ops");
    EXPECT_EQ(storage->values.value("selected_space_id"), "s9");
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(currentSpaceEvents(), QStringList { "s9" });

    // The server's own "space.created" for it does not list it twice.
    socket.pushFrame({ { "type", "space.created" }, { "payload", spaceJson("s9", "Ops") } });
    time.clock.advance(0);
    EXPECT_EQ(provider->spaces().size(), 4);

    auto refused = startTask(provider->createSpace("", ""));
    time.clock.advance(0);
    // A refused creation gives back an empty optional and leaves the reason in error(). Callers
    // must check the result before using it, as the flow in the next test does.
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(provider->error(), "Space name is required");
    EXPECT_EQ(provider->spaces().size(), 4);
    EXPECT_FALSE(provider->isLoading());
}

// The avatar picked on the create form must end on the space just created,
// even when the user has switched to another space by the time the upload ends.
TEST_F(SpacesProviderTest, NewSpaceAvatarGoesToTheCreatedSpace)
{
    loadInitial();
    socket.reply("space.create", FakeWebSocketClient::frame("space.create.response", spaceJson("s9", "Ops"), 100));
    socket.reply(
        "space.update", FakeWebSocketClient::frame("space.update.response", { { "space", spaceJson("s9", "Ops") } }));
    QStringList uploadTargets;
    // The target is noted after the 500 ms delay, which leaves a window for the user to switch
    // spaces between the start and the end of the upload.
    UploadSpaceAvatarUseCase upload(
        [&uploadTargets](QByteArray, QString, QString, QString spaceId) -> QCoro::Task<Result<QString>> {
            co_await delay(500);
            uploadTargets << spaceId;
            co_return Result<QString>::success(QStringLiteral("file-1"));
        });
    UpdateSpaceUseCase update(repository);

    // What the create form does: create, then attach the avatar to the result.
    auto flow = [](SpacesProvider *store, UploadSpaceAvatarUseCase *uploadAvatar,
                    UpdateSpaceUseCase *updateSpace) -> QCoro::Task<QString> {
        // The flow gets its collaborators as parameters because those are copied into the
        // coroutine frame and survive each suspension, whereas captures would live in the lambda
        // object.
        const std::optional<Space> created = co_await store->createSpace("Ops", "");
        if (!created)
            co_return QString();
        // Arguments are built before awaiting: GCC 12 destroys a braced temporary inside a co_await twice.
        const QString spaceId = created->spaceId();
        const Result<QString> file = co_await uploadAvatar->execute(QByteArray("png"), spaceId);
        const SpaceUpdate attach { .spaceId = spaceId, .avatarFileId = *file.data() };
        const Result<Space> updated = co_await updateSpace->execute(attach);
        co_return updated.isSuccess() ? updated.data()->spaceId() : QString();
    };
    auto probe = startTask(flow(provider.get(), &upload, &update));
    // Delivers the creation's reply at 100 ms; the flow goes straight on to the upload and is
    // suspended there when the user switches.
    time.clock.advance(100);
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s9");
    // The user switches away while the upload runs.
    ASSERT_TRUE(provider->selectSpace("s2"));
    time.clock.advance(500);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(uploadTargets, QStringList { "s9" });
    // The payload is compared as a whole, so the update may carry nothing but the id and the new
    // file; fields that were not set must stay out of the request.
    EXPECT_EQ(socket.lastRequest("space.update")->payload,
        (QJsonObject { { "space_id", "s9" }, { "avatar_file_id", "file-1" } }));
    // The update of "s9" does not pull the user back from the space chosen meanwhile.
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s2");
}

TEST_F(SpacesProviderTest, ClearAnnouncesNoSpaceThenForgetsTheStoredChoice)
{
    loadInitial();
    auto probe = startTask(provider->clear());
    time.clock.advance(0);
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(probe.error());
    EXPECT_TRUE(provider->spaces().isEmpty());
    EXPECT_FALSE(provider->currentSpace());
    EXPECT_FALSE(storage->values.contains("selected_space_id"));
    EXPECT_EQ(currentSpaceEvents(), QStringList { "none" });
    EXPECT_EQ(notifications, 1);

    // A failed removal reaches the caller through the task, unlike a failed write in
    // selectSpace(), which is not waited for. Whoever awaits clear() has to be ready for it to
    // throw.
    storage->failOnRemove.insert("selected_space_id");
    auto failing = startTask(provider->clear());
    time.clock.advance(0);
    EXPECT_TRUE(failing.error());
}

// A load that a sign-out overtook must not bring the old account's spaces back.
TEST_F(SpacesProviderTest, LoadOvertakenByClearChangesNothing)
{
    replyList({ "s1", "s2" }, 500);
    auto load = startTask(provider->loadSpaces());
    time.clock.advance(100);
    auto cleared = startTask(provider->clear());
    // The clock goes from 100 to 600 ms, past the reply due at 500 ms. The list therefore does
    // arrive, and the store has to discard it without an event, a stored choice or a loading state
    // left behind.
    time.clock.advance(500);
    ASSERT_TRUE(load.done());
    EXPECT_TRUE(provider->spaces().isEmpty());
    EXPECT_FALSE(provider->currentSpace());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_TRUE(recorder.all<SpacesLoadedEvent>().empty());
    EXPECT_FALSE(storage->values.contains("selected_space_id"));
}

// The saved choice is a convenience, so neither half of its storage may break a load. A failed
// read is treated like a missing entry, which leads to the first space, and the failed write that
// follows is ignored.
TEST_F(SpacesProviderTest, StorageFailureWhileRestoringStillEndsTheLoad)
{
    storage->failOnRead.insert("selected_space_id");
    storage->failOnWrite.insert("selected_space_id");
    replyList({ "s1" });
    auto probe = startTask(provider->loadSpaces());
    time.clock.advance(0);
    ASSERT_TRUE(probe.done());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_EQ(provider->currentSpace()->spaceId(), "s1");
}

// The event carries spaces equal to those held, so the store has to compare contents before it
// signals a change; otherwise every reload would redraw its listeners.
TEST_F(SpacesProviderTest, SameListAgainNotifiesNobody)
{
    loadInitial();
    bus.publish<SpacesLoadedEvent>(provider->spaces());
    time.clock.advance(0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(SpacesProviderTest, ServerEventsChangeTheListAndAnnounce)
{
    struct Case
    {
        const char *name;
        QJsonObject frame;
        QStringList names; // names of s1..s3 (and any new) afterwards
        QString currentName;
        QStringList events; // application events announced; the other frames reach their listeners from the stream
        int reloads = 0; // "space.list" requests caused
        bool notified = false;
    };
    // Without a payload the key is left out altogether, which is not the same as an empty object.
    // "space.member_joined" with an empty payload causes a reload, while
    // "space.avatar_variants_ready" with none is ignored.
    auto frame = [](const QString &type, std::optional<QJsonObject> payload) {
        QJsonObject f { { "type", type } };
        if (payload)
            f.insert("payload", *payload);
        return f;
    };
    const QStringList initial { "S1", "S2", "S3" };
    // "space.created" adds an unknown id and replaces a known one if it differs, while
    // "space.updated" changes only listed spaces, so "s7" is ignored. Frames that do not carry the
    // space itself, such as an approval with an id or a joined member, cause a new "space.list"
    // request. "links listed" notifies although the names stay the same, because the change is in
    // a field the table does not show. Frames with a wrong type anywhere in them change nothing.
    const std::vector<Case> cases {
        { "created new", frame("space.created", spaceJson("s4", "Four")), { "S1", "S2", "S3", "Four" }, "S1", {}, 0,
            true },
        { "created same", frame("space.created", spaceJson("s2")), initial, "S1", {}, 0, false },
        { "created changed", frame("space.created", spaceJson("s1", "One")), { "One", "S2", "S3" }, "One", {}, 0,
            true },
        { "created without id", frame("space.created", QJsonObject { { "name", "X" } }), initial, "S1", {}, 0, false },
        { "updated", frame("space.updated", spaceJson("s1", "Renamed")), { "Renamed", "S2", "S3" }, "Renamed", {}, 0,
            true },
        { "updated same", frame("space.updated", spaceJson("s3")), initial, "S1", {}, 0, false },
        { "updated unknown", frame("space.updated", spaceJson("s7")), initial, "S1", {}, 0, false },
        { "links listed",
            frame("space.allow_invite_links.updated",
                QJsonObject { { "space_id", "s2" }, { "allow_invite_links", false } }),
            initial, "S1", {}, 0, true },
        { "links unlisted", frame("space.allow_invite_links.updated", QJsonObject { { "space_id", "s8" } }), initial,
            "S1", {}, 0, false },
        { "approved no id", frame("space.join_approved", QJsonObject { { "request_id", "r1" } }), initial, "S1",
            { "SpaceJoinApprovedEvent" }, 0, false },
        { "approved", frame("space.join_approved", QJsonObject { { "space_id", "s5" } }), initial, "S1",
            { "SpaceJoinApprovedEvent" }, 1, false },
        { "member joined no id", frame("space.member_joined", QJsonObject {}), initial, "S1", {}, 1, false },
        { "variants no payload", frame("space.avatar_variants_ready", std::nullopt), initial, "S1", {}, 0, false },
        { "variants", frame("space.avatar_variants_ready", QJsonObject { { "space_id", "s1" } }), initial, "S1", {}, 1,
            false },
        { "accepted",
            frame("space.invitations_accepted",
                QJsonObject { { "accepted_count", 2 }, { "space_ids", QJsonArray { "s1", 5 } } }),
            initial, "S1", { "InvitationsActivatedEvent" }, 0, false },
        { "invitation", frame("space.invitation_received", QJsonObject { { "space_id", "s6" } }), initial, "S1", {}, 0,
            false },
        { "link created",
            frame("space.invite_link.created", QJsonObject { { "link", QJsonObject { { "id", "l1" } } } }), initial,
            "S1", {}, 0, false },
        { "link updated", frame("space.invite_link.updated", QJsonObject { { "link_id", "l2" } }), initial, "S1", {}, 0,
            false },
        { "link used", frame("space.invite_link.used", QJsonObject { { "space_id", "s1" } }), initial, "S1", {}, 0,
            false },
        { "link revoked", frame("space.invite_link.revoked", QJsonObject { { "space_id", "s1" } }), initial, "S1", {},
            0, false },
        { "join requested", frame("space.join_requested", QJsonObject { { "user_display_name", "Ann" } }), initial,
            "S1", {}, 0, false },
        { "tags", frame("space.tags.updated", QJsonObject { { "space_id", "s1" } }), initial, "S1", {}, 0, false },
        { "join rejected", frame("space.join_rejected", QJsonObject { { "reason_code", "full" } }), initial, "S1",
            { "SpaceJoinRejectedEvent" }, 0, false },
        { "no payload", frame("space.join_rejected", std::nullopt), initial, "S1", {}, 0, false },
        { "payload not object", QJsonObject { { "type", "space.created" }, { "payload", "s4" } }, initial, "S1", {}, 0,
            false },
        { "wrong type in payload", frame("space.created", QJsonObject { { "space_id", "s4" }, { "name", 5 } }), initial,
            "S1", {}, 0, false },
        { "type not text", QJsonObject { { "type", 5 }, { "payload", spaceJson("s4") } }, initial, "S1", {}, 0, false },
        { "other area", frame("message.new", spaceJson("s4")), initial, "S1", {}, 0, false },
    };
    // loadInitial() queues a reply per case as well. This extra one holds the same ids, so it does
    // not matter which of the two answers the first load.
    replyList({ "s1", "s2", "s3" });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous store is destroyed before SetUp() builds the next, so two of them never
        // listen at the same time. The storage carries over between cases, which is harmless
        // because none of these frames moves the current space away from "s1".
        provider.reset();
        recorder.events.clear();
        SetUp();
        loadInitial();
        // The socket counts over the whole test, so only the difference from this point belongs to
        // the frame.
        const int listRequests = socket.sendCount("space.list");

        socket.pushFrame(c.frame);
        time.clock.advance(0);

        QStringList names;
        for (const Space &space : provider->spaces())
            names << space.name();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(provider->currentSpace()->name(), c.currentName);
        QStringList events;
        for (const QString &name : recorder.names()) {
            // These two accompany the loading of a list, so they would also turn up in cases with
            // a reload. They are left out to keep the table to the events the frame itself caused.
            if (name != "SpacesLoadedEvent" && name != "CurrentSpaceChangedEvent")
                events << name;
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(socket.sendCount("space.list") - listRequests, c.reloads);
        // A reload may notify through its own loading state, so the notified column says something
        // only where no reload took place.
        if (c.reloads == 0) {
            EXPECT_EQ(notifications > 0, c.notified);
        }
    }
}

TEST_F(SpacesProviderTest, ServerEventFieldsReachTheAnnouncedEvents)
{
    loadInitial();
    socket.pushFrame({ { "type", "space.invitations_accepted" },
        { "payload", QJsonObject { { "accepted_count", 2.7 }, { "space_ids", QJsonArray { "s1", 5 } } } } });
    socket.pushFrame({ { "type", "space.allow_invite_links.updated" },
        { "payload", QJsonObject { { "space_id", "s2" }, { "allow_invite_links", false } } } });
    socket.pushFrame({ { "type", "space.join_rejected" },
        { "payload",
            QJsonObject { { "space_id", "s4" }, { "request_id", "r1" }, { "reason", "Нет мест" },
                { "reason_code", "full" } } } });
    time.clock.advance(0);

    const auto accepted = recorder.last<InvitationsActivatedEvent>();
    ASSERT_TRUE(accepted);
    // The count 2.7 is cut to 2, and the number 5 in the id list becomes the text "5": this frame
    // is read leniently instead of being dropped.
    EXPECT_EQ(accepted->acceptedCount, 2);
    EXPECT_EQ(accepted->spaceIds, (QStringList { "s1", "5" }));
    EXPECT_FALSE(provider->spaces().at(1).allowInviteLinks());
    const auto rejected = recorder.last<SpaceJoinRejectedEvent>();
    ASSERT_TRUE(rejected);
    EXPECT_EQ(QStringList({ rejected->spaceId, rejected->requestId, rejected->reason, rejected->reasonCode }),
        (QStringList { "s4", "r1", "Нет мест", "full" }));

    // A malformed frame is dropped whole; the next one is handled.
    const int listRequests = socket.sendCount("space.list");
    socket.pushFrame({ { "type", "space.member_joined" }, { "payload", QJsonObject { { "space_id", 5 } } } });
    time.clock.advance(0);
    // A number is not accepted for the space id itself, so no reload follows, although an empty
    // payload of the same type would have caused one.
    EXPECT_EQ(socket.sendCount("space.list"), listRequests);
    socket.pushFrame({ { "type", "space.member_joined" },
        { "payload", QJsonObject { { "space_id", "s3" }, { "join_type", "link" } } } });
    time.clock.advance(0);
    EXPECT_EQ(socket.sendCount("space.list"), listRequests + 1);
}

TEST_F(SpacesProviderTest, DisposeStopsListening)
{
    loadInitial();
    // After this the store ignores both of its sources, the router's frames and the bus, but the
    // object can still be read and keeps its last list.
    provider->dispose();
    socket.pushFrame({ { "type", "space.created" }, { "payload", spaceJson("s4") } });
    bus.publish<SpacesLoadedEvent>(QList<Space> {});
    time.clock.advance(0);
    EXPECT_EQ(provider->spaces().size(), 3);
    EXPECT_EQ(notifications, 0);
}

TEST_F(SpacesProviderTest, ABurstOfServerEventsNotifiesOnce)
{
    loadInitial();
    // Forty frames read from the link in one go, as one multi-object message arrives.
    for (int i = 0; i < 40; ++i) {
        // The updates go round s1, s2 and s3. The last one has i = 39, and 39 % 3 + 1 is 1, so
        // "s1" ends up as "Name 39"; it is also the current space, which has to follow the list.
        const QString id = QStringLiteral("s%1").arg(i % 3 + 1);
        socket.pushFrame(
            { { "type", "space.updated" }, { "payload", spaceJson(id, QStringLiteral("Name %1").arg(i)) } });
    }
    EXPECT_EQ(notifications, 0) << "listeners hear of it when the event loop comes back";
    time.clock.advance(0);
    // Forty changes are gathered into one notification, sent once the loop runs again. Sending one
    // per change would make listeners rebuild forty times for a state they see only at the end.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(provider->spaces().at(0).name(), QStringLiteral("Name 39"));
    EXPECT_EQ(provider->currentSpace()->name(), QStringLiteral("Name 39"));
    // The server's updates are applied, not echoed on the bus.
    time.clock.settle();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(recorder.all<SpaceUpdatedEvent>().empty());
}
