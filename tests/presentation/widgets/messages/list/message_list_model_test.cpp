/*
 * Checks that a list model over the message store reports store changes as narrow row signals and
 * keeps its rows equal to the store's. Each test drives the store through a server frame, a
 * repository reply, a sync event or a direct call, wrapped in step(), which clears the recorded
 * signals, settles the clock and compares ids. The tests then look at the recorded rows and at the
 * model's count of compared items, which tells a targeted update from a comparison of the whole
 * list. Rows run newest first, so row 0 is the latest message.
 */
#include "../../../messages/messages_store_fixture.h"

#include "core/network/network_exception.h"
#include "presentation/widgets/messages/list/message_list_model.h"

#include "model_tester.h"
#include "task_probe.h"

#include <QJsonArray>

namespace {

// What the views heard from the model during one step.
struct Heard
{
    // Each pair is a first and last row, both inclusive. Every kind of signal has its own list, so
    // the order between, say, a removal and an insertion is not recorded.
    QList<std::pair<int, int>> inserted;
    QList<std::pair<int, int>> removed;
    QList<std::pair<int, int>> changed;
    int resets = 0;
};

// A model over the main store, checked by the model tester; every step's
// signals are recorded, and after every step the rows must be the store's.
class MessageListModelTest : public MessagesStoreTest
{
protected:
    void SetUp() override
    {
        MessagesStoreTest::SetUp();
        // A page holds 50 messages ending just before the asked index, or at 200 when none is
        // given: asking before 151 yields m-101 to m-150.
        repo->pages
            = [](const MessagePageQuery &query) { return storePage(50, query.beforeMsgIndex.value_or(201) - 1); };
        open(storePage(50, 200));
        model = std::make_unique<MessageListModel>(store.get(), true, false);
        tester = std::make_unique<CheckedModelTester>(model.get());
        // The connections are made after the first page is open, so the rows the model starts with
        // are not recorded as insertions.
        QObject::connect(
            model.get(), &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
                heard.inserted.append({ first, last });
            });
        QObject::connect(
            model.get(), &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int first, int last) {
                heard.removed.append({ first, last });
            });
        QObject::connect(
            model.get(), &QAbstractItemModel::dataChanged, [this](const QModelIndex &from, const QModelIndex &to) {
                heard.changed.append({ from.row(), to.row() });
            });
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { ++heard.resets; });
    }

    void TearDown() override
    {
        // The tester was built on the model and the model on the store, so they are released in
        // the reverse order.
        tester.reset();
        model.reset();
    }

    QStringList modelIds() const
    {
        QStringList list;
        for (int row = 0; row < model->messageCount(); ++row)
            list << model->data(model->index(row), MessageListModel::IdRole).toString();
        return list;
    }

    // Runs one step and settles; the model must then show the store's rows.
    void step(const std::function<void()> &action)
    {
        // Signals from an earlier step must not count here; tester failures are not cleared by
        // this function.
        heard = {};
        action();
        clock.settle();
        EXPECT_EQ(modelIds(), ids());
        EXPECT_TRUE(tester->failures.isEmpty()) << tester->failures.join(QLatin1Char('\n')).toStdString();
    }

    std::unique_ptr<MessageListModel> model;
    std::unique_ptr<CheckedModelTester> tester;
    Heard heard;
};

} // namespace

// One message list is carried through the whole test: each case starts from the rows the previous
// ones left, so reordering or adding cases shifts the expected row numbers.
TEST_F(MessageListModelTest, EachChangeReachesOnlyItsRows)
{
    using Rows = QList<std::pair<int, int>>;
    step([&] {
        auto older = startTask(store->loadMessages("c-1", 151));
        Q_UNUSED(older)
    });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(heard.inserted, (Rows { { 50, 99 } })) << "an older page: rows added at the end";
    EXPECT_EQ(model->lastWork().compared, 0);

    struct Case
    {
        const char *name;
        std::function<void()> action;
        Rows inserted;
        Rows removed;
        Rows changed;
    };
    const auto edit = [](const QString &id) {
        return serverFrame("message.edited",
            { { "message_id", id }, { "conversation_id", "c-1" }, { "text", "new text" },
                { "edited_at", "2026-12-14T10:15:30Z" } });
    };
    const std::vector<Case> cases {
        { "a new message: one row at the top", [&] { server.push(newMessage(storeMessage("m-201", 201))); },
            { { 0, 0 } }, {}, {} },
        // m-150 is row 51 now; its newer neighbour groups against it.
        { "an edit: the row and its newer neighbour", [&] { server.push(edit("m-150")); }, {}, {}, { { 50, 51 } } },
        { "a deletion stays a row",
            [&] {
                // With m-201 at row 0, a message's row is 201 minus its index: m-120 is row 81,
                // and its newer neighbour is row 80.
                server.push("message.deleted", { { "message_id", "m-120" }, { "conversation_id", "c-1" } });
            },
            {}, {}, { { 80, 81 } } },
        { "a reaction",
            [&] {
                server.push("message.reaction.updated",
                    { { "message_id", "m-101" }, { "conversation_id", "c-1" },
                        { "reactions",
                            QJsonArray { QJsonObject {
                                { "reaction_key", "fire" }, { "reaction_value", "🔥" }, { "count", 1 } } } } });
            },
            {}, {}, { { 99, 100 } } },
        { "a read by another member changes the rows it reaches",
            [&] {
                // Index 103 reaches the loaded messages m-101 to m-103, rows 98 to 100; the newer
                // neighbour at row 97 is included too.
                server.push("conversation.read",
                    { { "conversation_id", "c-1" }, { "reader_id", "u-ann" }, { "last_read_index", 103 } });
            },
            {}, {}, { { 97, 100 } } },
        { "a refused send: a local row at the top",
            [&] {
                // This failure stays set after the case ends; the retry case removes it before
                // sending again.
                repo->failures["sendMessage"] = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
                auto send = startTask(store->sendMessage("c-1", "hello"));
                Q_UNUSED(send)
            },
            { { 0, 0 } }, {}, {} },
        { "its retry takes the local row away before it sends",
            [&] {
                repo->failures.remove("sendMessage");
                repo->sent = storeMessage("m-202", 202, "u-me");
                // The local message's id is read when the case runs, since it exists only after
                // the refused send has put it first.
                auto retry = startTask(store->retryMessage(store->messages().first().id()));
                Q_UNUSED(retry)
            },
            { { 0, 0 } }, { { 0, 0 } }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        step(c.action);
        EXPECT_EQ(heard.inserted, c.inserted);
        EXPECT_EQ(heard.removed, c.removed);
        EXPECT_EQ(heard.changed, c.changed);
        EXPECT_EQ(heard.resets, 0);
        EXPECT_EQ(model->lastWork().compared, 0) << "no comparison of the whole list";
    }
}

TEST_F(MessageListModelTest, CaughtUpMessagesMoveLocalFailuresWithoutAReset)
{
    // A local failure above the newest page, then the catch-up brings two
    // newer messages: they go below the local row first, then the list is
    // ordered by index and the local row moves below them.
    repo->failures["sendMessage"] = std::make_exception_ptr(NetworkException("Нет соединения с сервером"));
    step([&] {
        auto send = startTask(store->sendMessage("c-1", "hello"));
        Q_UNUSED(send)
    });
    // Only the first send is to be refused; the local row it left stays in the store for the
    // catch-up.
    repo->failures.remove("sendMessage");
    const QString local = store->messages().first().id();
    ASSERT_TRUE(local.startsWith("local_"));

    session.syncState->setLastSyncedAt("s-1", clock.now().addSecs(-60));
    session.syncState->beginCatchUp();
    session.syncState->setLastSyncedAt("s-1", clock.now());
    // Only a query for messages after an index gets the two newer ones; any other query gets an
    // empty page.
    repo->pages = [](const MessagePageQuery &query) {
        return query.afterMsgIndex ? QList<Message> { storeMessage("m-202", 202), storeMessage("m-203", 203) }
                                   : QList<Message>();
    };
    step([&] { bus.publish<SyncMessagesEvent>(); });
    EXPECT_EQ(ids().mid(0, 3), (QStringList { "m-203", "m-202", local }));
    EXPECT_EQ(heard.resets, 0);
    EXPECT_EQ(model->lastWork().compared, 0);
}

TEST_F(MessageListModelTest, AnotherConversationOrAFreshPageReplacesTheRows)
{
    // A fresh newest page of the same conversation is compared with the rows
    // held; another conversation resets the model.
    repo->pages = nullptr;
    // This page covers m-161 to m-210, so it overlaps the held m-151 to m-200 in forty messages
    // and the rows can be updated without a reset.
    repo->page = storePage(50, 210);
    step([&] {
        auto fresh = startTask(store->loadMessagesAround("c-1", 200));
        Q_UNUSED(fresh)
    });
    EXPECT_EQ(heard.resets, 0);
    EXPECT_GT(model->lastWork().compared, 0);

    // The x- prefix gives the second conversation ids that differ from those of the first.
    repo->page = storePage(3, 30, "x-");
    step([&] { store->setSelectedConversation(storeConversation("c-2")); });
    // The step cleared the record, so this one reset belongs to the switch of conversation alone.
    EXPECT_EQ(heard.resets, 1);
    EXPECT_EQ(model->messageCount(), 3);
}
