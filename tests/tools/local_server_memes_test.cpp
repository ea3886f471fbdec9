// The GIF and sticker catalogue on the local server: pages, search, and
// favourites and recent items kept per user.
#include "domain/entities/content_item.h"
#include "local_server_harness.h"

#include <QJsonArray>

namespace {

using namespace local_server_test;

// Checks the catalogue's paging, search, favourites and recent items by sending meme requests over
// test links and reading the replies back with the client's own ContentItem and MemeCategory
// parsers. memeIdsOf reduces a reply to its item ids in the order they came, so the tests can
// compare both counts and order. Both tests call start() before they open a link. The second
// builds up Alice's state request by request, so its steps can't be reordered.
QStringList memeIdsOf(const QJsonObject &payload)
{
    QStringList ids;
    for (const QJsonValue &entry : payload.value(QStringLiteral("items")).toArray())
        ids << ContentItem::fromJson(entry.toObject()).id();
    return ids;
}

class LocalServerMemesTest : public LocalServerFixture
{
};

TEST_F(LocalServerMemesTest, TrendingAndSearchComeInPagesTheClientReads)
{
    start();
    auto alice = this->alice();
    const struct
    {
        const char *name;
        QString type;
        QJsonObject payload;
        int count;
        int page;
        // With 24 items a page the 30 gifs come as 24 and then 6: page 1 says that more follow,
        // page 2 that none do. The 12 stickers fit on one page.
        bool hasMore;
    } cases[] = {
        { "first gif page", QStringLiteral("meme.trending"),
            { { "content_type", "gifs" }, { "page", 1 }, { "per_page", 24 } }, 24, 1, true },
        { "second gif page", QStringLiteral("meme.trending"),
            { { "content_type", "gifs" }, { "page", 2 }, { "per_page", 24 } }, 6, 2, false },
        { "stickers", QStringLiteral("meme.trending"),
            { { "content_type", "stickers" }, { "page", 1 }, { "per_page", 24 } }, 12, 1, false },
        { "search by tag", QStringLiteral("meme.search"),
            { { "content_type", "gifs" }, { "query", "cat" }, { "page", 1 }, { "per_page", 24 } }, 3, 1, false },
        { "search without hits", QStringLiteral("meme.search"),
            { { "content_type", "gifs" }, { "query", "zebra" }, { "page", 1 }, { "per_page", 24 } }, 0, 1, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject page = alice->call(c.type, c.payload);
        EXPECT_EQ(memeIdsOf(page).size(), c.count);
        EXPECT_EQ(page.value(QStringLiteral("page")).toInt(), c.page);
        EXPECT_EQ(page.value(QStringLiteral("has_more")).toBool(), c.hasMore);
    }
    const QJsonObject categories = alice->call(QStringLiteral("meme.categories"), { { "content_type", "gifs" } });
    for (const QJsonValue &category : categories.value(QStringLiteral("categories")).toArray())
        EXPECT_TRUE(MemeCategory::fromJson(category.toObject()).name.has_value());

    // request() keeps the whole frame, so the refusal can be told by its type. A query of one
    // space is refused, while "zebra" above is a valid search that finds nothing.
    const QJsonObject refused
        = alice->request(QStringLiteral("meme.search"), { { "content_type", "gifs" }, { "query", " " } });
    EXPECT_EQ(refused.value("type").toString(), QStringLiteral("meme.search.error"));
}

TEST_F(LocalServerMemesTest, FavouritesAndRecentItemsArePerUser)
{
    start();
    auto alice = this->alice();
    auto boris = this->boris();
    const QJsonObject flipped = alice->call(QStringLiteral("meme.toggle_favorite"), { { "item_id", "gif-03" } });
    EXPECT_TRUE(flipped.value(QStringLiteral("is_favorite")).toBool());
    alice->call(QStringLiteral("meme.record_usage"), { { "item_id", "gif-05" } });
    // gif-03 is recorded last and expected first below, so the recent list runs from the newest
    // use to the oldest.
    alice->call(QStringLiteral("meme.record_usage"), { { "item_id", "gif-03" } });

    const QJsonObject recent
        = alice->call(QStringLiteral("meme.recent"), { { "content_type", "gifs" }, { "limit", 30 } });
    EXPECT_EQ(memeIdsOf(recent), (QStringList { QStringLiteral("gif-03"), QStringLiteral("gif-05") }));
    // The first recent item is gif-03, which Alice marked above, so her mark has to show in this
    // list too.
    EXPECT_TRUE(ContentItem::fromJson(recent.value(QStringLiteral("items")).toArray().first().toObject()).isFavorite());
    EXPECT_TRUE(memeIdsOf(boris->call(QStringLiteral("meme.recent"), { { "content_type", "gifs" }, { "limit", 30 } }))
                    .isEmpty());
    const QJsonObject borisPage = boris->call(
        QStringLiteral("meme.trending"), { { "content_type", "gifs" }, { "page", 1 }, { "per_page", 24 } });
    // The item is taken by its place, third on the page, and not by its id, so a change in the
    // catalogue's order has to be followed here.
    EXPECT_FALSE(
        ContentItem::fromJson(borisPage.value(QStringLiteral("items")).toArray().at(2).toObject()).isFavorite());

    // The same request as the first one flips the mark back, from true to false.
    const QJsonObject back = alice->call(QStringLiteral("meme.toggle_favorite"), { { "item_id", "gif-03" } });
    EXPECT_FALSE(back.value(QStringLiteral("is_favorite")).toBool());
    const QJsonObject unknown = alice->request(QStringLiteral("meme.toggle_favorite"), { { "item_id", "nope" } });
    EXPECT_EQ(unknown.value("type").toString(), QStringLiteral("meme.toggle_favorite.error"));
}

} // namespace
