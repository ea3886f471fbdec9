// A small built-in GIF and sticker catalogue: trending in a fixed order,
// search by title and tags, favourites and recently used items per user.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>

namespace messaging_server {

namespace {

// The default page size has to stay within the maximum, because a request without per_page goes
// through the same range check as an explicit one.
constexpr qint64 kMemesDefaultPerPage = 24;
constexpr qint64 kMemesMaxPerPage = 50;
// Caps the stored history per user and also the limit a client may ask for when reading it back.
constexpr qint64 kMemesRecentMax = 50;

// Word order matters twice: the catalogue cycles through the list to name its items, and the first
// four words become the categories.
const QStringList &memesGifWords()
{
    static const QStringList words { QStringLiteral("cat"), QStringLiteral("dog"), QStringLiteral("party"),
        QStringLiteral("wave"), QStringLiteral("thumbs"), QStringLiteral("dance"), QStringLiteral("laugh"),
        QStringLiteral("wow"), QStringLiteral("clap"), QStringLiteral("coffee") };
    return words;
}

// 30 GIFs and 12 stickers: enough for a second page of GIFs.
const QList<QJsonObject> &memesCatalogue(bool stickers)
{
    // Built once, on the first call, and then shared by reference for all users, so per-user data
    // must not be written into these objects. List order is the order trending returns.
    static const QList<QJsonObject> gifs = [] {
        QList<QJsonObject> items;
        for (int i = 1; i <= 30; ++i) {
            // The ten words repeat over the 30 items: i = 1 gives "cat", i = 10 gives "coffee" and
            // i = 11 gives "cat" again. The number in the title keeps such GIFs apart, as in "cat
            // 1" and "cat 11".
            const QString word = memesGifWords().at((i - 1) % memesGifWords().size());
            // Pads the number to two digits, so the ids run from gif-01 to gif-30.
            const QString id = QStringLiteral("gif-%1").arg(i, 2, 10, QLatin1Char('0'));
            items.append({ { QStringLiteral("id"), id }, { QStringLiteral("external_id"), QStringLiteral("ext-") + id },
                { QStringLiteral("provider"), QStringLiteral("local") },
                { QStringLiteral("content_type"), QStringLiteral("gif") },
                { QStringLiteral("title"), QStringLiteral("%1 %2").arg(word).arg(i) },
                { QStringLiteral("tags"), QJsonArray { word, QStringLiteral("gif") } },
                { QStringLiteral("original_url"), QString() }, { QStringLiteral("preview_url"), QString() },
                { QStringLiteral("thumbnail_url"), QString() }, { QStringLiteral("width"), 320 },
                { QStringLiteral("height"), 240 }, { QStringLiteral("mime_type"), QStringLiteral("image/gif") },
                { QStringLiteral("file_size"), 120000 + i } });
        }
        return items;
    }();
    // Stickers carry fewer fields than GIFs: no external_id, URLs or file_size. Their titles have
    // no number, so sticker-01 and sticker-11 are both "cat sticker" and only the id tells them
    // apart.
    static const QList<QJsonObject> stickerItems = [] {
        QList<QJsonObject> items;
        for (int i = 1; i <= 12; ++i) {
            const QString word = memesGifWords().at((i - 1) % memesGifWords().size());
            const QString id = QStringLiteral("sticker-%1").arg(i, 2, 10, QLatin1Char('0'));
            items.append({ { QStringLiteral("id"), id }, { QStringLiteral("provider"), QStringLiteral("local") },
                { QStringLiteral("content_type"), QStringLiteral("sticker") },
                { QStringLiteral("title"), QStringLiteral("%1 sticker").arg(word) },
                { QStringLiteral("tags"), QJsonArray { word, QStringLiteral("sticker") } },
                { QStringLiteral("width"), 256 }, { QStringLiteral("height"), 256 },
                { QStringLiteral("mime_type"), QStringLiteral("image/webp") } });
        }
        return items;
    }();
    return stickers ? stickerItems : gifs;
}

// Only the exact plural "stickers" selects stickers; every other value, including the singular
// "sticker" stored in the items themselves, yields the GIFs.
const QList<QJsonObject> &memesOfType(const QString &contentType)
{
    return memesCatalogue(contentType == QLatin1String("stickers"));
}

// Looks through both lists, so callers need only an id and no content type. The gif- and sticker-
// prefixes keep ids from clashing.
std::optional<QJsonObject> memesFind(const QString &itemId)
{
    for (bool stickers : { false, true }) {
        for (const QJsonObject &item : memesCatalogue(stickers)) {
            if (item.value(QStringLiteral("id")).toString() == itemId)
                return item;
        }
    }
    return std::nullopt;
}

} // namespace

QJsonObject Model::memeJson(const QJsonObject &item, const QString &userId) const
{
    // Works on a copy, since the flag differs per user while the catalogue item is shared.
    QJsonObject json = item;
    json.insert(QStringLiteral("is_favorite"),
        _memeFavorites.value(userId).contains(item.value(QStringLiteral("id")).toString()));
    return json;
}

// Pages count from 1, and callers must have checked that page and perPage are at least 1. With 30
// items and perPage 24, page 2 starts at index 24, returns six items and has has_more false, as 48
// is not below 30. A page past the end gives an empty list, not an error.
QJsonObject Model::memePage(const QString &userId, const QList<QJsonObject> &items, qint64 page, qint64 perPage) const
{
    const qint64 first = (page - 1) * perPage;
    QJsonArray slice;
    for (qint64 i = first; i < items.size() && i < first + perPage; ++i)
        slice.append(memeJson(items.at(static_cast<int>(i)), userId));
    return { { QStringLiteral("items"), slice }, { QStringLiteral("page"), page },
        { QStringLiteral("has_more"), first + perPage < items.size() } };
}

Model::Outcome Model::memeRecent(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString contentType = f.text("content_type");
    // An out-of-range limit is clamped rather than refused: 0 becomes 1 and 200 becomes 50.
    const qint64 limit = qBound<qint64>(1, f.optionalInteger("limit").value_or(30), kMemesRecentMax);
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const QList<QJsonObject> &catalogue = memesOfType(contentType);
    QJsonArray items;
    // The outer loop follows the user's history, which keeps the result newest first. That history
    // mixes GIFs and stickers; ids of the other type find no match here and do not use up the
    // limit.
    for (const QString &id : _memeRecent.value(userId)) {
        for (const QJsonObject &item : catalogue) {
            if (item.value(QStringLiteral("id")).toString() == id && items.size() < limit)
                items.append(memeJson(item, userId));
        }
    }
    return Outcome { true, { { QStringLiteral("items"), items } } };
}

Model::Outcome Model::memeCategories(const QString &, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString contentType = f.text("content_type");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    QJsonArray categories;
    // Both content types get the same four words, and only the id prefix differs: "stickers" gives
    // "stickers-cat". The content type is copied into the id unchecked.
    for (const QString &word : memesGifWords().mid(0, 4))
        categories.append(QJsonObject { { QStringLiteral("id"), contentType + QLatin1Char('-') + word },
            { QStringLiteral("name"), word }, { QStringLiteral("emoji"), QString() } });
    return Outcome { true, { { QStringLiteral("categories"), categories } } };
}

Model::Outcome Model::memeTrending(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString contentType = f.text("content_type");
    const qint64 page = f.optionalInteger("page").value_or(1);
    const qint64 perPage = f.optionalInteger("per_page").value_or(kMemesDefaultPerPage);
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    // Unlike the limit in memeRecent, bad paging values are refused, which gives memePage the
    // positive numbers it relies on.
    if (page < 1 || perPage < 1 || perPage > kMemesMaxPerPage)
        return refuse(QStringLiteral("invalid page"));
    return Outcome { true, memePage(userId, memesOfType(contentType), page, perPage) };
}

Model::Outcome Model::memeSearch(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString contentType = f.text("content_type");
    // Trimming comes before the empty check, so a query of spaces alone is refused instead of
    // being searched for.
    const QString query = f.text("query").trimmed();
    const qint64 page = f.optionalInteger("page").value_or(1);
    const qint64 perPage = f.optionalInteger("per_page").value_or(kMemesDefaultPerPage);
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (query.isEmpty())
        return refuse(QStringLiteral("query is required"));
    if (page < 1 || perPage < 1 || perPage > kMemesMaxPerPage)
        return refuse(QStringLiteral("invalid page"));
    QList<QJsonObject> hits;
    for (const QJsonObject &item : memesOfType(contentType)) {
        const QString title = item.value(QStringLiteral("title")).toString();
        // Substring match on the title or any tag, ignoring case. "CAT 1" finds "cat 1" and "cat
        // 11" by title, while "gif" finds all 30 GIFs through their tag.
        bool match = title.contains(query, Qt::CaseInsensitive);
        for (const QJsonValue &tag : item.value(QStringLiteral("tags")).toArray())
            match = match || tag.toString().contains(query, Qt::CaseInsensitive);
        if (match)
            hits.append(item);
    }
    // Paging runs over the filtered hits, so has_more refers to the matches and not to the whole
    // catalogue.
    return Outcome { true, memePage(userId, hits, page, perPage) };
}

Model::Outcome Model::memeToggleFavorite(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString itemId = f.text("item_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    // Checked before the favourites are touched, because the operator[] below creates an entry for
    // a user who has none.
    if (!memesFind(itemId))
        return refuse(QStringLiteral("item not found"));
    QSet<QString> &favorites = _memeFavorites[userId];
    // The new state is worked out before the set changes, and the same value is returned, so the
    // reply tells the client the state after the toggle.
    const bool favorite = !favorites.contains(itemId);
    if (favorite)
        favorites.insert(itemId);
    else
        favorites.remove(itemId);
    return Outcome { true, { { QStringLiteral("is_favorite"), favorite } } };
}

Model::Outcome Model::memeRecordUsage(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString itemId = f.text("item_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!memesFind(itemId))
        return refuse(QStringLiteral("item not found"));
    QStringList &recent = _memeRecent[userId];
    // Removing the id before prepending it moves a reused item to the front without a duplicate:
    // using c on a, b, c gives c, a, b. memeRecent relies on this order.
    recent.removeAll(itemId);
    recent.prepend(itemId);
    // Trims from the back, where the least recently used ids are.
    while (recent.size() > kMemesRecentMax)
        recent.removeLast();
    return Outcome { true, {} };
}

} // namespace messaging_server
