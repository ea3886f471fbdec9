/*
 * Checks that KeyedList's lookup by id stays in step with its order while the list is edited. A
 * long pseudo-random run compares indexOf with a plain linear search over items() for each id
 * handed out so far; a short fixed scenario covers find, contains and the shift after a removal.
 * Ids come from one rising counter, so removed ones stay in the comparison and must give -1.
 */
#include "domain/stores/keyed_list.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

struct Row
{
    QString key;
    // Tells records under the same key apart, so a replacement can be seen.
    int version = 0;
    const QString &id() const { return key; }
};

// The position a linear search finds.
qsizetype linearIndexOf(const QList<Row> &rows, const QString &id)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).key == id)
            return i;
    }
    return -1;
}

// A failed ASSERT returns only from this helper, so the caller has to test HasFatalFailure() to
// stop.
void expectSameIndex(const KeyedList<Row> &list, int idCount)
{
    for (int id = 0; id < idCount; ++id) {
        const QString key = QString::number(id);
        ASSERT_EQ(list.indexOf(key), linearIndexOf(list.items(), key)) << "id " << id;
    }
}

} // namespace

TEST(KeyedListTest, IndexAgreesWithALinearSearchThroughEveryKindOfChange)
{
    // Front and back growth dominate, as with new messages and older pages;
    // middle insertions, removals, replacements and repeated ids come between.
    QRandomGenerator random(28);
    KeyedList<Row> list;
    int nextId = 0;
    for (int step = 0; step < 4000; ++step) {
        // One draw from 0 to 99 picks the edit; 96 and above change nothing. On an empty list,
        // draws from 65 to 94 fail the size guards and fall through to assign.
        const int what = static_cast<int>(random.bounded(100));
        const qsizetype size = list.size();
        if (what < 30) {
            list.prepend({ QString::number(nextId++) });
        } else if (what < 55) {
            list.append({ QString::number(nextId++) });
        } else if (what < 65) {
            // bounded() excludes its limit, so size + 1 also allows insertion at the very end.
            list.insert(random.bounded(static_cast<int>(size) + 1), { QString::number(nextId++) });
        } else if (what < 80 && size > 0) {
            list.removeAt(random.bounded(static_cast<int>(size)));
        } else if (what < 90 && size > 0) {
            const qsizetype at = random.bounded(static_cast<int>(size));
            list.replaceAt(at, { list.at(at).key, list.at(at).version + 1 });
        } else if (what < 93 && size > 0) {
            // A record under another record's id: the first one keeps being found.
            const qsizetype at = random.bounded(static_cast<int>(size));
            list.insert(random.bounded(static_cast<int>(size) + 1), { list.at(at).key, -1 });
        } else if (what < 95 && size > 0) {
            // The old id must now give -1, or the position of a later duplicate.
            list.replaceAt(random.bounded(static_cast<int>(size)), { QString::number(nextId++) });
        } else if (what < 96) {
            QList<Row> fresh;
            for (int i = 0; i < 20; ++i)
                fresh.append({ QString::number(nextId++) });
            list.assign(fresh);
        }
        // Comparing costs ids times rows, so it runs every 50 steps and then at each step from
        // 3951 on.
        if (step % 50 == 0 || step > 3950) {
            SCOPED_TRACE(step);
            expectSameIndex(list, nextId);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.indexOf(QStringLiteral("1")), -1);
}

// The edits give a, b, c: prepending a pushes b to position 1, which is then replaced, and
// removing a moves c from 2 to 1.
TEST(KeyedListTest, FindsTheRecordHeldAtThePosition)
{
    KeyedList<Row> list;
    list.append({ QStringLiteral("b"), 1 });
    list.prepend({ QStringLiteral("a"), 1 });
    list.append({ QStringLiteral("c"), 1 });
    list.replaceAt(1, { QStringLiteral("b"), 2 });
    ASSERT_NE(list.find(QStringLiteral("b")), nullptr);
    EXPECT_EQ(list.find(QStringLiteral("b"))->version, 2);
    EXPECT_EQ(list.find(QStringLiteral("z")), nullptr);
    list.removeAt(0);
    EXPECT_EQ(list.indexOf(QStringLiteral("c")), 1);
    EXPECT_FALSE(list.contains(QStringLiteral("a")));
}
