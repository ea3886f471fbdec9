#include "presentation/providers/meme_provider.h"

#include "domain/use_cases/meme/meme_use_cases.h"
#include "fake_meme_repository.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

namespace {

using Answer = FakeMemeRepository::Answer;

QStringList memeIds(const MemeProvider &provider)
{
    QStringList ids;
    for (const ContentItem &item : provider.items())
        ids << item.id();
    return ids;
}

class MemeProviderTest : public ::testing::Test
{
protected:
    MemeProviderTest()
    {
        QObject::connect(&provider, &MemeProvider::changed, [this] { ++notifications; });
    }

    static MemeCatalogue catalogueOver(const std::shared_ptr<FakeMemeRepository> &repository)
    {
        MemeCatalogue catalogue;
        catalogue.categories = std::make_shared<GetMemeCategoriesUseCase>(repository);
        catalogue.recent = std::make_shared<GetRecentMemesUseCase>(repository);
        catalogue.search = std::make_shared<SearchMemesUseCase>(repository);
        catalogue.toggleFavorite = std::make_shared<ToggleMemeFavoriteUseCase>(repository);
        catalogue.trending = std::make_shared<GetTrendingMemesUseCase>(repository);
        return catalogue;
    }

    // A loaded first trending page of `ids`.
    void loadFirstPage(const QStringList &ids, bool hasMore)
    {
        repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf(ids, 1, hasMore) });
        provider.initialize("gifs");
        time.clock.settle();
        ASSERT_EQ(memeIds(provider), ids);
    }

    ScopedVirtualClock time;
    std::shared_ptr<FakeMemeRepository> repository = std::make_shared<FakeMemeRepository>();
    MemeProvider provider { time.clock, catalogueOver(repository) };
    int notifications = 0;
};

} // namespace

// Initialising asks for the first trending page, the categories and the
// recent items, all with the tab's content type.
TEST_F(MemeProviderTest, InitialiseLoadsTrendingCategoriesAndRecent)
{
    loadFirstPage({ "a", "b" }, true);
    ASSERT_EQ(repository->calls.size(), 3);
    for (const auto &call : repository->calls)
        EXPECT_EQ(call.contentType, "gifs") << call.type.toStdString();
    EXPECT_EQ(repository->calls.at(0).type, "trending");
    EXPECT_EQ(repository->calls.at(0).page, 1);
    EXPECT_TRUE(provider.hasMore());
    EXPECT_FALSE(provider.isLoading());
    EXPECT_GT(notifications, 0);
}

// Only the text standing 500 ms after the last keystroke is searched;
// emptying the field loads trending at once.
TEST_F(MemeProviderTest, SearchWaitsForAPauseInTyping)
{
    struct Step
    {
        QString text;
        qint64 thenMs;
    };
    const struct
    {
        const char *name;
        QList<Step> steps;
        QStringList searches;
        int trending;
    } cases[] = {
        { "three quick letters", { { "c", 100 }, { "ca", 100 }, { "cat", 500 } }, { "cat" }, 0 },
        { "a word deleted at once", { { "cat", 200 }, { "", 600 } }, {}, 1 },
        { "spaces only count as empty", { { "   ", 600 } }, {}, 1 },
        { "padded text is trimmed", { { "  dog ", 500 } }, { "dog" }, 0 },
        { "two pauses, two searches", { { "a", 500 }, { "ab", 500 } }, { "a", "ab" }, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        repository->calls.clear();
        for (const Step &step : c.steps) {
            provider.search(step.text);
            time.clock.advance(step.thenMs);
        }
        QStringList searches;
        for (const auto &call : repository->calls) {
            if (call.type == "search")
                searches << call.query;
        }
        EXPECT_EQ(searches, c.searches);
        EXPECT_EQ(repository->count("trending"), c.trending);
    }
}

// The pause is the full 500 ms: one millisecond less sends nothing.
TEST_F(MemeProviderTest, SearchFiresExactlyAfterThePause)
{
    provider.search("cat");
    time.clock.advance(499);
    EXPECT_EQ(repository->count("search"), 0);
    time.clock.advance(1);
    EXPECT_EQ(repository->count("search"), 1);
}

// A late reply never replaces a newer list: of two overlapping searches,
// the earlier one answering last is dropped.
TEST_F(MemeProviderTest, AnOlderFirstPageArrivingLastIsDropped)
{
    loadFirstPage({ "t1" }, false);
    repository->answer("search", Answer { 300, FakeMemeRepository::pageOf({ "old" }, 1, true) });
    repository->answer("search", Answer { 10, FakeMemeRepository::pageOf({ "new" }, 1, false) });
    provider.search("ca");
    time.clock.advance(500);
    provider.search("cat");
    time.clock.advance(500);
    time.clock.advance(10);
    EXPECT_EQ(memeIds(provider), QStringList { "new" });
    EXPECT_FALSE(provider.isLoading());
    time.clock.advance(300);
    EXPECT_EQ(memeIds(provider), QStringList { "new" });
    EXPECT_EQ(provider.searchQuery(), "cat");
    EXPECT_FALSE(provider.hasMore());
}

// A further page lands only in the list it was asked for.
TEST_F(MemeProviderTest, AFurtherPageNeverLandsInAnotherList)
{
    loadFirstPage({ "t1", "t2" }, true);
    repository->answer("trending", Answer { 800, FakeMemeRepository::pageOf({ "t3" }, 2, false) });
    repository->answer("search", Answer { 0, FakeMemeRepository::pageOf({ "s1" }, 1, true) });
    provider.loadMore();
    EXPECT_TRUE(provider.isLoadingMore());
    provider.search("cat");
    time.clock.advance(500);
    time.clock.settle();
    EXPECT_EQ(memeIds(provider), QStringList { "s1" });
    time.clock.advance(300);
    EXPECT_EQ(memeIds(provider), QStringList { "s1" });
    EXPECT_FALSE(provider.isLoadingMore());
    EXPECT_EQ(provider.page(), 1);
    EXPECT_TRUE(provider.hasMore());
}

// Further pages follow the list shown: the search's query, or trending; none
// without more pages, and none while a first page loads.
TEST_F(MemeProviderTest, FurtherPagesFollowTheListShown)
{
    loadFirstPage({ "t1" }, false);
    provider.loadMore();
    time.clock.settle();
    EXPECT_EQ(repository->count("trending"), 1) << "no more pages: nothing sent";

    repository->answer("search", Answer { 0, FakeMemeRepository::pageOf({ "s1" }, 1, true) });
    repository->answer("search", Answer { 0, FakeMemeRepository::pageOf({ "s2" }, 2, true) });
    provider.search("cat");
    time.clock.advance(500);
    provider.loadMore();
    time.clock.settle();
    ASSERT_EQ(repository->calls.last().type, "search");
    EXPECT_EQ(repository->calls.last().query, "cat");
    EXPECT_EQ(repository->calls.last().page, 2);
    EXPECT_EQ(memeIds(provider), (QStringList { "s1", "s2" }));

    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "t1" }, 1, true) });
    repository->answer("trending", Answer { 50, FakeMemeRepository::pageOf({ "t2" }, 2, true) });
    provider.search("");
    time.clock.settle();
    provider.loadMore();
    provider.loadMore(); // one page at a time
    time.clock.advance(50);
    EXPECT_EQ(repository->count("trending"), 3);
    EXPECT_EQ(repository->calls.last().page, 2);
    EXPECT_EQ(memeIds(provider), (QStringList { "t1", "t2" }));

    // A failed further page changes nothing and is tried again.
    repository->answer("trending", Answer { 0, {}, {}, UnknownApiException("down").clone() });
    provider.loadMore();
    time.clock.settle();
    EXPECT_EQ(memeIds(provider), (QStringList { "t1", "t2" }));
    EXPECT_TRUE(provider.hasMore());
    EXPECT_FALSE(provider.error().has_value());
}

// A failed first page: "SERVICE_UNAVAILABLE" makes the catalogue
// unavailable without an error text; any other failure shows its message
// and keeps the old items; a good page makes it available again.
TEST_F(MemeProviderTest, FirstPageFailures)
{
    loadFirstPage({ "t1" }, false);
    const ServerException unavailable
        = ServerException("Сервис мемов временно недоступен", 503).withCode(MemeRepository::kUnavailableCode);
    repository->answer("search", Answer { 0, {}, {}, unavailable.clone() });
    provider.search("cat");
    time.clock.advance(500);
    EXPECT_FALSE(provider.isAvailable());
    EXPECT_FALSE(provider.error().has_value());

    repository->answer("trending", Answer { 0, {}, {}, UnknownApiException("meme.trending: boom").clone() });
    provider.loadTrending();
    time.clock.settle();
    EXPECT_EQ(provider.error(), std::optional<QString>("meme.trending: boom"));
    EXPECT_EQ(memeIds(provider), QStringList { "t1" });
    EXPECT_FALSE(provider.isLoading());

    repository->answer("trending", Answer { 0, FakeMemeRepository::pageOf({ "t9" }, 1, false) });
    provider.loadTrending();
    EXPECT_FALSE(provider.error().has_value()) << "cleared while loading";
    time.clock.settle();
    EXPECT_TRUE(provider.isAvailable());
    EXPECT_EQ(memeIds(provider), QStringList { "t9" });
}

// The heart flips at once, one request per item at a time, and settles on
// the server's answer, or back on a failure.
TEST_F(MemeProviderTest, FavouritesFlipAtOnceAndSettleOnTheServer)
{
    loadFirstPage({ "a", "b" }, false);
    const struct
    {
        const char *name;
        QString id;
        Answer answer;
        bool during;
        bool after;
    } cases[] = {
        { "server agrees", "a", Answer { 100, {}, true, {} }, true, true },
        { "server says otherwise", "a", Answer { 100, {}, true, {} }, false, true },
        { "failure turns it back", "b", Answer { 100, {}, {}, UnknownApiException("x").clone() }, true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        repository->calls.clear();
        repository->answer("favorite", c.answer);
        const ContentItem shown = provider.items().at(memeIds(provider).indexOf(c.id));
        provider.toggleFavorite(shown);
        provider.toggleFavorite(shown);
        EXPECT_EQ(repository->count("favorite"), 1);
        EXPECT_EQ(provider.items().at(memeIds(provider).indexOf(c.id)).isFavorite(), c.during);
        time.clock.advance(100);
        EXPECT_EQ(provider.items().at(memeIds(provider).indexOf(c.id)).isFavorite(), c.after);
        EXPECT_FALSE(provider.error().has_value());
    }
}

// After dispose nothing notifies, even a reply that lands later, and a
// waiting search is dropped.
TEST_F(MemeProviderTest, ADisposedHolderNeverNotifies)
{
    loadFirstPage({ "a" }, true);
    repository->answer("trending", Answer { 100, FakeMemeRepository::pageOf({ "late" }, 1, false) });
    provider.loadTrending();
    provider.toggleFavorite(provider.items().first());
    provider.search("cat");
    provider.dispose();
    notifications = 0;
    time.clock.advance(1000);
    time.clock.settle();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(repository->count("search"), 0);
    provider.loadMore();
    provider.search("");
    EXPECT_EQ(repository->count("trending"), 2);
}
