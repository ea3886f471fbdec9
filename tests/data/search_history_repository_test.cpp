// The recent searches: duplicates, the per-space limit, unreadable values and
// overlapping saves.

#include "data/repositories/search_history_repository_impl.h"
#include "in_memory_storage.h"
#include "qstring_printer.h"
#include "task_probe.h"
#include "virtual_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Local time, because stored timestamps carry no offset. The text expected in storage,
// "2026-12-14T12:00:00.000", is then the same in whatever zone the test runs.
const QDateTime kNoon(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime);

// The entry's time is noon plus `minutes`, so the numbers passed in set the order in which entries
// are expected back. The label repeats the query.
SearchRecentEntry recent(SearchRecentEntryType type, const QString &space, const QString &query, int minutes,
    std::optional<QString> conversation = std::nullopt, std::optional<QString> message = std::nullopt)
{
    SearchRecentEntry::Fields f;
    f.type = type;
    f.spaceId = space;
    f.query = query;
    f.conversationId = std::move(conversation);
    f.messageId = std::move(message);
    f.label = query;
    f.timestamp = kNoon.addSecs(60 * minutes);
    return SearchRecentEntry(std::move(f));
}

SearchRecentEntry queryAt(const QString &space, const QString &query, int minutes)
{
    return recent(SearchRecentEntryType::query, space, query, minutes);
}

// Runs the repository over in-memory storage that the tests also reach into directly, to plant raw
// values, hold reads back or make writes fail.
class SearchHistoryRepositoryTest : public ::testing::Test
{
protected:
    QList<SearchRecentEntry> entriesOf(const QString &space) { return runNow(repository.getRecentEntries(space)); }
    void save(SearchRecentEntry entry) { runNow(repository.saveRecentEntry(std::move(entry))); }
    // Keeps the order the repository returns, newest first, so comparing the list checks the
    // sorting too.
    QStringList queriesOf(const QString &space)
    {
        QStringList queries;
        for (const SearchRecentEntry &entry : entriesOf(space))
            queries << entry.query();
        return queries;
    }

    // Declared before the repository so that the virtual clock is already in place when the
    // repository is built.
    ScopedVirtualClock time;
    std::shared_ptr<InMemoryStorage> storage = std::make_shared<InMemoryStorage>();
    SearchHistoryRepositoryImpl repository { storage };
};

TEST_F(SearchHistoryRepositoryTest, DuplicatesGiveWayToTheNewerEntry)
{
    // The spaces around the word and the capital letter in the later save must not matter: both
    // are the same query, and the newer spelling is the one kept.
    save(queryAt(QStringLiteral("s1"), QStringLiteral(" hello "), 1));
    save(queryAt(QStringLiteral("s1"), QStringLiteral("other"), 2));
    save(queryAt(QStringLiteral("s1"), QStringLiteral("Hello"), 3));
    EXPECT_EQ(queriesOf(QStringLiteral("s1")), (QStringList { QStringLiteral("Hello"), QStringLiteral("other") }));

    // The same message opened from two search texts: one entry, the later one.
    save(recent(SearchRecentEntryType::messageResult, QStringLiteral("s1"), QStringLiteral("first"), 4,
        QStringLiteral("c1"), QStringLiteral("m1")));
    save(recent(SearchRecentEntryType::messageResult, QStringLiteral("s1"), QStringLiteral("second"), 5,
        QStringLiteral("c1"), QStringLiteral("m1")));
    // Another space's same query is not a duplicate.
    save(queryAt(QStringLiteral("s2"), QStringLiteral("hello"), 6));
    // Newest first, from minutes 5, 3 and 2. The entry "first" is gone because "second" names the
    // same message, and the save in "s2" removed nothing here.
    EXPECT_EQ(queriesOf(QStringLiteral("s1")),
        (QStringList { QStringLiteral("second"), QStringLiteral("Hello"), QStringLiteral("other") }));
    EXPECT_EQ(queriesOf(QStringLiteral("s2")), QStringList { QStringLiteral("hello") });
}

TEST_F(SearchHistoryRepositoryTest, TheEleventhEntryOfASpaceDropsItsOldestOnly)
{
    QList<SearchRecentEntry> others;
    for (int i = 0; i < 15; ++i)
        others << queryAt(QStringLiteral("other"), QStringLiteral("o%1").arg(i), i);
    // Written straight into storage, because saving these 15 one by one would run into the limit
    // of ten. A save for "s1" that trimmed the whole list, and not just its own space, would
    // shorten them.
    storage->values.insert(SearchHistoryRepositoryImpl::kStorageKey, SearchHistoryRepositoryImpl::encode(others));
    // Eleven saves at minutes 100 to 110, one over the limit, which makes "q0" the oldest and the
    // one to go.
    for (int i = 0; i < 11; ++i)
        save(queryAt(QStringLiteral("s1"), QStringLiteral("q%1").arg(i), 100 + i));
    const QStringList kept = queriesOf(QStringLiteral("s1"));
    ASSERT_EQ(kept.size(), 10);
    EXPECT_EQ(kept.first(), QStringLiteral("q10"));
    EXPECT_FALSE(kept.contains(QStringLiteral("q0")));
    EXPECT_EQ(queriesOf(QStringLiteral("other")).size(), 15);

    runNow(repository.clearRecentEntries(QStringLiteral("s1")));
    EXPECT_TRUE(entriesOf(QStringLiteral("s1")).isEmpty());
    // All spaces share one stored value, so clearing "s1" rewrites the others' entries too and
    // must put them back in full.
    EXPECT_EQ(queriesOf(QStringLiteral("other")).size(), 15);
}

TEST_F(SearchHistoryRepositoryTest, UnreadableValuesReadAsAnEmptyHistory)
{
    // A value that is no array reads as empty. Within an array the elements are judged one by one:
    // in the last row the 7 is skipped and the entry beside it survives, even though it has no
    // type, label or time.
    const struct
    {
        const char *stored;
        int expected;
    } cases[] = {
        { "{}", 0 },
        { "[1, 2]", 0 },
        { "not json", 0 },
        { R"([{"spaceId": "s1", "label": 5}])", 0 },
        { R"([{"spaceId": "s1", "query": "a"}, 7, {"spaceId": ""}])", 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        // The same repository must see each new value, which holds only if it reads storage on
        // each call and keeps no copy of its own.
        storage->values.insert(SearchHistoryRepositoryImpl::kStorageKey, QString::fromUtf8(c.stored));
        EXPECT_EQ(entriesOf(QStringLiteral("s1")).size(), c.expected);
    }
}

TEST_F(SearchHistoryRepositoryTest, AnUnreadableTimeReadsAsNowAndSortsFirst)
{
    // Each entry leaves out several fields; what matters is that "yesterday" cannot be parsed
    // while 11:00 can.
    storage->values.insert(SearchHistoryRepositoryImpl::kStorageKey,
        QStringLiteral(R"([{"spaceId":"s1","query":"old","timestamp":"2026-12-14T11:00:00.000"},)"
                       R"({"spaceId":"s1","query":"odd","timestamp":"yesterday"}])"));
    // Moves the clock on by three hours, 10,800,000 ms, so that the time standing in for
    // "yesterday" is clearly later than 11:00.
    time.clock.advance(3600 * 1000 * 3);
    EXPECT_EQ(queriesOf(QStringLiteral("s1")), (QStringList { QStringLiteral("odd"), QStringLiteral("old") }));
}

TEST_F(SearchHistoryRepositoryTest, StoredEntriesKeepTheirFieldsAndKeyOrder)
{
    const SearchRecentEntry entry = recent(
        SearchRecentEntryType::conversationResult, QStringLiteral("s1"), QStringLiteral("q"), 0, QStringLiteral("c1"));
    save(entry);
    const QString stored = storage->values.value(SearchHistoryRepositoryImpl::kStorageKey);
    // Compares the exact text, so renaming a key, reordering the keys or dropping the null
    // "messageId" fails here.
    EXPECT_EQ(stored,
        QStringLiteral(R"([{"type":"conversation_result","spaceId":"s1","query":"q","conversationId":"c1",)"
                       R"("messageId":null,"label":"q","timestamp":"2026-12-14T12:00:00.000"}])"));
    const QList<SearchRecentEntry> read = entriesOf(QStringLiteral("s1"));
    ASSERT_EQ(read.size(), 1);
    // The way back must restore each field, including the message id that was stored as null.
    EXPECT_EQ(read.first(), entry);
}

TEST_F(SearchHistoryRepositoryTest, OverlappingSavesKeepEachOthersEntries)
{
    // With reads held back, all three operations are under way before any has its data. If each
    // worked from its own early read, the last write would erase what the others saved.
    storage->holdReads = true;
    auto first = startTask(repository.saveRecentEntry(queryAt(QStringLiteral("s1"), QStringLiteral("a"), 1)));
    auto second = startTask(repository.saveRecentEntry(queryAt(QStringLiteral("s1"), QStringLiteral("b"), 2)));
    // Concerns another space but rewrites the same stored value, so it has to take its turn with
    // the saves.
    auto clearing = startTask(repository.clearRecentEntries(QStringLiteral("s2")));
    // Letting one operation finish allows the next to begin its own read, which is then held as
    // well; hence a loop and not a single release.
    while (!storage->heldReads.empty())
        storage->releaseReads();
    EXPECT_TRUE(first.succeeded());
    EXPECT_TRUE(second.succeeded());
    ASSERT_TRUE(clearing.succeeded());
    // Must be off before the entries are read back, or that read would be held too.
    storage->holdReads = false;
    EXPECT_EQ(queriesOf(QStringLiteral("s1")), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
}

TEST_F(SearchHistoryRepositoryTest, AFailedWriteReachesTheCallerAndFreesTheNextTurn)
{
    storage->failOnWrite.insert(SearchHistoryRepositoryImpl::kStorageKey);
    // The write error has to reach the caller, and the turn has to be given up all the same;
    // otherwise the next save would wait for good.
    auto failing = startTask(repository.saveRecentEntry(queryAt(QStringLiteral("s1"), QStringLiteral("a"), 1)));
    EXPECT_TRUE(failing.failed());
    storage->failOnWrite.clear();
    save(queryAt(QStringLiteral("s1"), QStringLiteral("b"), 2));
    // The entry "a" is not made up for later: its write failed, so only "b" is in the history.
    EXPECT_EQ(queriesOf(QStringLiteral("s1")), QStringList { QStringLiteral("b") });
}

} // namespace
