/*
 * Keeps the recent searches of all spaces as one JSON array under a single storage key, with a cap
 * for each space. Saving and clearing read the whole array, change it and write it back. Both
 * steps can suspend, so these updates draw numbered tickets and wait their turn, which stops one
 * from overwriting another's change. endTurn passes the turn to the next ticket.
 */
#include "data/repositories/search_history_repository_impl.h"

#include "core/storage/storage_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>

const QString SearchHistoryRepositoryImpl::kStorageKey = QStringLiteral("search_recents_v1");

namespace {

// The sort is stable, so entries with equal timestamps keep their relative order.
void sortNewestFirst(QList<SearchRecentEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const SearchRecentEntry &a, const SearchRecentEntry &b) { return a.timestamp() > b.timestamp(); });
}

QString encodedJsonValue(const QJsonValue &value)
{
    // QJsonDocument holds only an array or an object at the top level, so the value is wrapped in
    // an array and the brackets are cut off: 5 becomes [5], then 5.
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

SearchHistoryRepositoryImpl::SearchHistoryRepositoryImpl(std::shared_ptr<StorageRepository> storage)
    : _storage(std::move(storage))
{
}

SearchHistoryRepositoryImpl::~SearchHistoryRepositoryImpl() = default;

bool SearchHistoryRepositoryImpl::isDuplicate(const SearchRecentEntry &stored, const SearchRecentEntry &added)
{
    if (stored.spaceId() != added.spaceId() || stored.type() != added.type())
        return false;
    switch (added.type()) {
    case SearchRecentEntryType::query:
        // Case and outer spaces are ignored, so " Foo" replaces a stored "foo".
        return stored.query().trimmed().toLower() == added.query().trimmed().toLower();
    case SearchRecentEntryType::messageResult:
        return stored.conversationId() == added.conversationId() && stored.messageId() == added.messageId();
    case SearchRecentEntryType::conversationResult:
        return stored.conversationId() == added.conversationId();
    }
    return false;
}

QString SearchHistoryRepositoryImpl::encode(const QList<SearchRecentEntry> &entries)
{
    // QJsonObject sorts its keys, so the text is assembled by hand to keep this order. A new field
    // must be added here to be stored; a key that toJson leaves out is written as null.
    static const char *const keyOrder[]
        = { "type", "spaceId", "query", "conversationId", "messageId", "label", "timestamp" };
    QStringList objects;
    objects.reserve(entries.size());
    for (const SearchRecentEntry &entry : entries) {
        const QJsonObject json = entry.toJson();
        QStringList members;
        for (const char *key : keyOrder)
            members << encodedJsonValue(QString::fromLatin1(key)) + QLatin1Char(':')
                    + encodedJsonValue(json.value(QLatin1String(key)));
        objects << QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    return QLatin1Char('[') + objects.join(QLatin1Char(',')) + QLatin1Char(']');
}

QCoro::Task<QList<SearchRecentEntry>> SearchHistoryRepositoryImpl::readAllEntries()
{
    auto reading = _storage->read(kStorageKey);
    const std::optional<QString> stored = co_await reading;
    QList<SearchRecentEntry> entries;
    if (!stored || stored->isEmpty())
        co_return entries;
    try {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        // Text that does not parse, or is not an array, reads as an empty history, which the next
        // save replaces.
        if (error.error != QJsonParseError::NoError || !document.isArray())
            co_return entries;
        for (const QJsonValue &value : document.array()) {
            if (!value.isObject())
                continue;
            SearchRecentEntry entry = SearchRecentEntry::fromJson(value.toObject());
            if (entry.isValid())
                entries.append(std::move(entry));
        }
    } catch (const std::exception &) {
        // One unreadable entry makes the whole history unreadable.
        co_return QList<SearchRecentEntry> {};
    }
    sortNewestFirst(entries);
    co_return entries;
}

QCoro::Task<> SearchHistoryRepositoryImpl::writeAllEntries(QList<SearchRecentEntry> entries)
{
    auto writing = _storage->write(kStorageKey, encode(entries));
    co_await writing;
}

void SearchHistoryRepositoryImpl::endTurn()
{
    // The number has to advance before the lookup, since take searches for the waiter holding it.
    // resume then runs that update on this call stack until it next suspends or ends.
    ++_serving;
    if (const std::coroutine_handle<> next = _waiting.take(_serving))
        next.resume();
}

// Takes no ticket, so it can run between an update's read and write and then returns the list as
// it was before that update.
QCoro::Task<QList<SearchRecentEntry>> SearchHistoryRepositoryImpl::getRecentEntries(QString spaceId)
{
    auto reading = readAllEntries();
    QList<SearchRecentEntry> all = co_await reading;
    QList<SearchRecentEntry> ofSpace;
    for (SearchRecentEntry &entry : all)
        if (entry.spaceId() == spaceId)
            ofSpace.append(std::move(entry));
    co_return ofSpace;
}

QCoro::Task<> SearchHistoryRepositoryImpl::saveRecentEntry(SearchRecentEntry entry)
{
    // Checked before a ticket is drawn, because a ticket that is never released would hold up all
    // later ones.
    if (entry.spaceId().isEmpty())
        co_return;
    const quint64 ticket = _nextTicket++;
    Turn turn { this, ticket };
    co_await turn;
    // Created only once the turn has come. It ends the turn on every exit, exceptions included, so
    // a failed read or write does not block the updates behind it.
    const auto release = qScopeGuard([this] { endTurn(); });

    auto reading = readAllEntries();
    QList<SearchRecentEntry> all = co_await reading;
    all.removeIf([&](const SearchRecentEntry &stored) { return isDuplicate(stored, entry); });
    // Copied before entry is moved from, as the loop below still needs it.
    const QString spaceId = entry.spaceId();
    all.append(std::move(entry));
    sortNewestFirst(all);
    QList<SearchRecentEntry> kept;
    int ofSpace = 0;
    for (SearchRecentEntry &stored : all) {
        // Only this space's entries are counted, as && skips the increment for others. The list is
        // newest first, so those beyond the cap are the oldest.
        if (stored.spaceId() == spaceId && ++ofSpace > kMaxEntriesPerSpace)
            continue;
        kept.append(std::move(stored));
    }
    sortNewestFirst(kept);
    auto writing = writeAllEntries(std::move(kept));
    co_await writing;
}

QCoro::Task<> SearchHistoryRepositoryImpl::clearRecentEntries(QString spaceId)
{
    // Shares the ticket sequence with saveRecentEntry, so a clear cannot fall between a save's
    // read and write and then be undone by it.
    const quint64 ticket = _nextTicket++;
    Turn turn { this, ticket };
    co_await turn;
    const auto release = qScopeGuard([this] { endTurn(); });

    auto reading = readAllEntries();
    QList<SearchRecentEntry> all = co_await reading;
    all.removeIf([&](const SearchRecentEntry &stored) { return stored.spaceId() == spaceId; });
    auto writing = writeAllEntries(std::move(all));
    co_await writing;
}
