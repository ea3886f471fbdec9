/*
 * Checks how row changes fold together and when a batcher hands them over. RowChanges reduces a
 * sequence of inserts, removals, changes and resets to the net effect per id, and gives the same
 * answer when the sequence is cut in two and merged. ChangeBatcher collects marks in a pending
 * ChangeSet and calls its listener once the event loop runs, which the tests bring about with the
 * virtual clock's settle().
 */
#include "core/events/change_batcher.h"

#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

// QSet has no fixed order, so the ids are sorted before they are compared with the lists in the
// table.
QStringList sorted(const QSet<QString> &ids)
{
    QStringList list(ids.cbegin(), ids.cend());
    list.sort();
    return list;
}

// Applies "+a" (inserted), "-a" (removed), "~a" (changed) and "!" (reset) in order.
RowChanges rowsAfter(const QStringList &steps)
{
    RowChanges rows;
    for (const QString &step : steps) {
        const QString id = step.mid(1);
        // The first character picks the operation and the rest is the id. For "!" the id is empty
        // and unused, and any unknown character also ends up as a reset.
        switch (step.at(0).toLatin1()) {
        case '+':
            rows.inserted(id);
            break;
        case '-':
            rows.removed(id);
            break;
        case '~':
            rows.changed(id);
            break;
        default:
            rows.reset();
            break;
        }
    }
    return rows;
}

} // namespace

TEST(RowChangesTest, StepsOfOneBatchFoldIntoWhatTheViewsMustDo)
{
    struct Case
    {
        const char *name;
        QStringList steps;
        QStringList inserted;
        QStringList removed;
        QStringList changed;
        bool reset;
    };
    // An id in both the inserted and the removed set means the row moved. In "-a", "+a", "-a" the
    // first two steps put a in both sets, and the last takes it out of inserted, leaving a plain
    // removal. A reset outweighs everything: the ids before it are dropped and the ones after it
    // are not recorded.
    const Case cases[] = {
        { "plain steps", { "+a", "-b", "~c" }, { "a" }, { "b" }, { "c" }, false },
        { "inserted then removed leaves nothing", { "+a", "-a" }, {}, {}, {}, false },
        { "a change to an inserted row is the insertion", { "+a", "~a" }, { "a" }, {}, {}, false },
        { "removed then inserted moved", { "-a", "+a" }, { "a" }, { "a" }, {}, false },
        { "moved then removed is removed", { "-a", "+a", "-a" }, {}, { "a" }, {}, false },
        { "changed then removed is removed", { "~a", "-a" }, {}, { "a" }, {}, false },
        { "changed then moved is moved", { "~a", "-a", "+a" }, { "a" }, { "a" }, {}, false },
        { "a reset drops what came before and after", { "+a", "~b", "!", "+c", "-d" }, {}, {}, {}, true },
        { "repeated changes count once", { "~a", "~a", "~b" }, {}, {}, { "a", "b" }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RowChanges rows = rowsAfter(c.steps);
        EXPECT_EQ(sorted(rows.insertedIds()), c.inserted);
        EXPECT_EQ(sorted(rows.removedIds()), c.removed);
        EXPECT_EQ(sorted(rows.changedIds()), c.changed);
        EXPECT_EQ(rows.isReset(), c.reset);
        // Emptiness must agree with the four other answers: a batch that cancelled itself out,
        // such as "+a", "-a", is empty, but a reset is not, although it has no ids.
        EXPECT_EQ(rows.isEmpty(), c.inserted.isEmpty() && c.removed.isEmpty() && c.changed.isEmpty() && !c.reset);

        // The same steps split over two batches and merged give the same result.
        for (qsizetype split = 0; split <= c.steps.size(); ++split) {
            // The split runs from 0 to the full length, so merging into an empty batch and merging
            // an empty batch are covered too. For "+a", "-a" cut at 1, an insertion merged with a
            // removal must again leave nothing.
            RowChanges merged = rowsAfter(c.steps.mid(0, split));
            merged.merge(rowsAfter(c.steps.mid(split)));
            SCOPED_TRACE(split);
            EXPECT_EQ(sorted(merged.insertedIds()), c.inserted);
            EXPECT_EQ(sorted(merged.removedIds()), c.removed);
            EXPECT_EQ(sorted(merged.changedIds()), c.changed);
            EXPECT_EQ(merged.isReset(), c.reset);
        }
    }
}

TEST(ChangeBatcherTest, MarksOfOneTurnArriveAsOneSetAndTheNextTurnStartsEmpty)
{
    ScopedVirtualClock time;
    QObject owner;
    QList<ChangeSet> delivered;
    ChangeBatcher batcher(&owner, [&](const ChangeSet &changes) { delivered << changes; });

    // Each mark() adds to the same pending set. The row groups 0 and 1 stay apart, so m-1 and d-1
    // must not show up in each other's group.
    batcher.mark().rows(0).inserted(QStringLiteral("m-1"));
    batcher.mark().rows(0).changed(QStringLiteral("m-2"));
    batcher.mark().rows(1).removed(QStringLiteral("d-1"));
    batcher.mark().touch(ChangeSet::Aspect::counters);
    EXPECT_TRUE(batcher.isPending());
    EXPECT_TRUE(delivered.isEmpty()) << "nothing goes out before the loop comes back";
    time.clock.settle();

    ASSERT_EQ(delivered.size(), 1);
    const ChangeSet &first = delivered.first();
    EXPECT_EQ(sorted(first.rows(0).insertedIds()), QStringList { "m-1" });
    EXPECT_EQ(sorted(first.rows(0).changedIds()), QStringList { "m-2" });
    EXPECT_EQ(sorted(first.rows(1).removedIds()), QStringList { "d-1" });
    EXPECT_TRUE(first.touches(ChangeSet::Aspect::counters));
    EXPECT_FALSE(first.touches(ChangeSet::Aspect::selection));
    EXPECT_FALSE(batcher.isPending());
    // The pending set must be emptied on delivery, otherwise the counters mark would come back in
    // the second set below.
    EXPECT_TRUE(batcher.pending().isEmpty());

    batcher.mark().touch(ChangeSet::Aspect::selection);
    time.clock.settle();
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_TRUE(delivered.at(1).rows(0).isEmpty());
    EXPECT_TRUE(delivered.at(1).touches(ChangeSet::Aspect::selection));
    EXPECT_FALSE(delivered.at(1).touches(ChangeSet::Aspect::counters));
}

// This batcher takes a callback without arguments, so bare mark() calls with nothing recorded in
// them must still trigger it.
TEST(ChangeBatcherTest, PlainNotificationStillComesOncePerTurnAndNeverAfterTheOwnerIsGone)
{
    ScopedVirtualClock time;
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    ChangeBatcher batcher(owner.get(), [&calls] { ++calls; });
    for (int i = 0; i < 5; ++i)
        batcher.mark();
    time.clock.settle();
    EXPECT_EQ(calls, 1);

    batcher.mark();
    // The owner goes while a delivery is already waiting, so the count has to stay at 1 after
    // settle().
    owner.reset();
    time.clock.settle();
    EXPECT_EQ(calls, 1);
}
