/*
 * Backs a search overlay and the ranking of the side panel's lists. Scheduled queries pass through
 * a restartable timer into loadSuggestions, which gathers rows from several sources and publishes
 * them as one list. Separately, updateSidebarMatches turns a query and message hits into scores
 * and one ranked id list, which the two rank methods apply. Saving or clearing history goes to the
 * store first and then reads it again. State changes mark a shared batcher, whose callback emits
 * changed() until dispose() is called.
 */
#include "presentation/providers/search_ui_provider.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/use_cases/search/search_history_use_cases.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"

#include <QPointer>

#include <algorithm>
#include <climits>

namespace {

// For items A, B, C and rankedIds C, A the result is C, A, B. Ranked ids that are absent from
// items only leave gaps in the ranks, which the sort does not mind.
template <typename T> QList<T> searchUiRank(const QList<T> &items, const QString &query, const QStringList &rankedIds)
{
    if (query.trimmed().isEmpty() || rankedIds.isEmpty())
        return items;
    QHash<QString, int> rank;
    for (int i = 0; i < rankedIds.size(); ++i)
        rank.insert(rankedIds.at(i), i);
    QList<std::pair<int, T>> matched;
    QList<T> rest;
    for (const T &item : items) {
        const auto found = rank.constFind(item.id());
        if (found != rank.constEnd())
            matched.append({ found.value(), item });
        else
            rest.append(item);
    }
    std::stable_sort(matched.begin(), matched.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<T> ranked;
    ranked.reserve(items.size());
    for (const auto &entry : matched)
        ranked.append(entry.second);
    ranked.append(rest);
    return ranked;
}

// The argument lower must already be lowercased, because only the chat's names are folded here.
bool directChatContains(const DirectChat &chat, const QString &lower)
{
    return chat.companion().displayName().toLower().contains(lower)
        || chat.companion().nickname().toLower().contains(lower);
}

QString suggestionTypeName(SearchSuggestionType type)
{
    switch (type) {
    case SearchSuggestionType::operatorFilter:
        return QStringLiteral("operator");
    case SearchSuggestionType::user:
        return QStringLiteral("user");
    case SearchSuggestionType::conversation:
        return QStringLiteral("conversation");
    case SearchSuggestionType::recentQuery:
        return QStringLiteral("recentQuery");
    case SearchSuggestionType::recentResult:
        return QStringLiteral("recentResult");
    }
    // Reached only for a value outside the enumerators; the switch has no default label, so
    // compilers can warn when a new one lacks a case.
    return {};
}

const QList<SearchSuggestionItem> &operatorRows()
{
    // The second text is what choosing the row applies: from:@ omits the placeholder name, so a
    // real username can follow it.
    static const QList<SearchSuggestionItem> rows {
        { SearchSuggestionType::operatorFilter, QStringLiteral("from:@username"), QStringLiteral("from:@"),
            QStringLiteral("Messages from a specific user"), std::nullopt, std::nullopt },
        { SearchSuggestionType::operatorFilter, QStringLiteral("has:attachment"), QStringLiteral("has:attachment"),
            QStringLiteral("Only messages with files"), std::nullopt, std::nullopt },
    };
    return rows;
}

} // namespace

SearchUiProvider::SearchUiProvider(Clock &clock, UseCases useCases, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _suggestionTimer(new Timer(clock, this))
    , _changes(this,
          [this] {
              // Tested when the batcher calls back, not when a change is marked, so a mark made
              // before dispose() is silenced too if its flush comes later.
              if (!_disposed)
                  emit changed();
          })
    , _clock(clock)
{
    _suggestionTimer->setSingleShot(true);
    _suggestionTimer->setInterval(kSuggestionDelayMs);
    connect(_suggestionTimer, &Timer::timeout, this, [this] {
        PendingSuggestions p = _pendingSuggestions;
        launchTask(this,
            loadSuggestions(
                std::move(p.conversations), std::move(p.directChats), std::move(p.query), std::move(p.spaceId)),
            "load search suggestions");
    });
}

SearchUiProvider::~SearchUiProvider() = default;

// Drops a scheduled load that has not started. One already running may still update the fields,
// but changed() is no longer emitted.
void SearchUiProvider::dispose()
{
    _suggestionTimer->stop();
    _disposed = true;
}

// Without a conversationId the earlier one stays in place until closeGlobalSearch resets it. The
// overlay counts as open at once, while the history arrives later through loadRecents.
void SearchUiProvider::openGlobalSearch(const QString &spaceId, const std::optional<QString> &conversationId)
{
    _spaceId = spaceId;
    _open = true;
    if (conversationId)
        _conversationId = conversationId;
    _changes.mark();
    launchTask(this, loadRecents(spaceId), "load search history");
}

void SearchUiProvider::closeGlobalSearch()
{
    _open = false;
    _conversationId.reset();
    _query.clear();
    _sidebarQuery.clear();
    _suggestions.clear();
    clearMatches();
    _changes.mark();
}

// Empties the four containers together, since they describe the same query. It marks no change
// itself; its callers do.
void SearchUiProvider::clearMatches()
{
    _matchedIds.clear();
    _hitCounts.clear();
    _scores.clear();
    _rankedIds.clear();
}

void SearchUiProvider::setGlobalScope(GlobalSearchScope scope)
{
    if (_scope == scope)
        return;
    _scope = scope;
    _changes.mark();
}

// Keeps the raw text for the overlay and the trimmed text for the ranking. A blank query drops the
// matches at once; otherwise the earlier ones stay until updateSidebarMatches recomputes them.
void SearchUiProvider::setGlobalQuery(const QString &query)
{
    _query = query;
    _sidebarQuery = query.trimmed();
    if (_sidebarQuery.isEmpty())
        clearMatches();
    _changes.mark();
}

// Each call replaces the pending arguments and restarts the delay. Calls at 0, 100 and 200 ms lead
// to one load at about 450 ms, with the last arguments.
void SearchUiProvider::scheduleSuggestions(
    QList<Conversation> conversations, QList<DirectChat> directChats, QString query, QString spaceId)
{
    _suggestionTimer->stop();
    _pendingSuggestions
        = PendingSuggestions { std::move(conversations), std::move(directChats), std::move(query), std::move(spaceId) };
    _suggestionTimer->start();
}

// The limit counts accepted rows, not entries looked at, so a match far down the history can still
// appear.
QList<SearchSuggestionItem> SearchUiProvider::historyRows(const QString &filter) const
{
    const QString lower = filter.trimmed().toLower();
    QList<SearchSuggestionItem> rows;
    for (const SearchRecentEntry &entry : _recents) {
        if (rows.size() >= kMaxSuggestions)
            break;
        if (!lower.isEmpty() && !entry.label().toLower().contains(lower) && !entry.query().toLower().contains(lower))
            continue;
        if (entry.type() == SearchRecentEntryType::query) {
            rows.append({ SearchSuggestionType::recentQuery, entry.label(), entry.query(),
                QStringLiteral("Recent query"), std::nullopt, std::nullopt });
        } else {
            rows.append({ SearchSuggestionType::recentResult, entry.label(), entry.query(),
                QStringLiteral("Recent result"), entry.conversationId(), std::nullopt });
        }
    }
    return rows;
}

// Collects rows in priority order: operators, conversations, direct chats, members, history. They
// replace _suggestions only at the end, so the old rows stay visible during the member lookup.
QCoro::Task<> SearchUiProvider::loadSuggestions(
    QList<Conversation> conversations, QList<DirectChat> directChats, QString query, QString spaceId)
{
    // Counted before the blank check, so clearing the query also outdates a lookup in flight. If
    // load 4 waits while load 5 starts, load 4 finds 4 != 5 on resuming and publishes nothing.
    const int generation = ++_suggestionGeneration;
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        _suggestions = historyRows(QString());
        _changes.mark();
        co_return;
    }
    _changes.mark();
    const QString lower = trimmed.toLower();
    QList<SearchSuggestionItem> rows;
    for (const SearchSuggestionItem &row : operatorRows()) {
        if (row.label.toLower().contains(lower) || row.query.toLower().contains(lower))
            rows.append(row);
    }
    for (const Conversation &c : conversations) {
        if (c.name().toLower().contains(lower)) {
            rows.append({ SearchSuggestionType::conversation, QLatin1Char('#') + c.name(), c.name(),
                QStringLiteral("Беседа"), c.id(), std::nullopt });
        }
    }
    for (const DirectChat &chat : directChats) {
        if (directChatContains(chat, lower)) {
            const QString name = chat.companion().displayName();
            rows.append({ SearchSuggestionType::conversation, QLatin1Char('@') + name, name,
                QStringLiteral("Личное сообщение"), chat.id(), std::nullopt });
        }
    }
    if (trimmed.size() >= 2 && _useCases.getMembers) {
        SpaceMembersQuery members;
        members.spaceId = spaceId;
        members.searchQuery = trimmed;
        members.limit = kMaxSuggestions;
        QPointer<SearchUiProvider> self(this);
        QCoro::Task<Result<QList<SpaceMember>>> asking = _useCases.getMembers->execute(std::move(members));
        const Result<QList<SpaceMember>> answer = co_await std::move(asking);
        // The provider may be destroyed during the wait, so self must be tested before
        // _suggestionGeneration is read.
        if (!self || generation != _suggestionGeneration)
            co_return;
        if (answer.isSuccess()) {
            for (const SpaceMember &member : *answer.data()) {
                const QString username = member.username().trimmed();
                if (username.isEmpty())
                    continue;
                rows.append(
                    { SearchSuggestionType::user, QLatin1Char('@') + username, QStringLiteral("from:@") + username,
                        QStringLiteral("Filter by author"), std::nullopt, member.userId() });
            }
        }
    }
    rows.append(historyRows(trimmed));

    QSet<QString> seen;
    QList<SearchSuggestionItem> unique;
    for (const SearchSuggestionItem &row : rows) {
        // The label is not part of the key: two recent results with query foo in conversation c1
        // both give recentResult|foo|c1| and show as one row, the first.
        const QString key = suggestionTypeName(row.type) + QLatin1Char('|') + row.query + QLatin1Char('|')
            + row.conversationId.value_or(QString()) + QLatin1Char('|') + row.userId.value_or(QString());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique.append(row);
        // Counting after duplicates are dropped lets later rows take their places. Six earlier
        // matches leave no room for history.
        if (unique.size() >= kMaxSuggestions)
            break;
    }
    _suggestions = unique;
    _changes.mark();
}

// Needs no guard after the wait, because only locals are used from there on.
QCoro::Task<QList<SpaceMember>> SearchUiProvider::searchMembers(QString query, QString spaceId)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty() || !_useCases.getMembers)
        co_return QList<SpaceMember>();
    SpaceMembersQuery members;
    members.spaceId = spaceId;
    members.searchQuery = trimmed;
    members.limit = 20;
    QCoro::Task<Result<QList<SpaceMember>>> asking = _useCases.getMembers->execute(std::move(members));
    const Result<QList<SpaceMember>> answer = co_await std::move(asking);
    if (answer.isFailure())
        co_return QList<SpaceMember>();
    co_return *answer.data();
}

QCoro::Task<> SearchUiProvider::loadRecents(QString spaceId)
{
    _spaceId = spaceId;
    if (!_useCases.getHistory)
        co_return;
    _recentsLoading = true;
    _changes.mark();
    QPointer<SearchUiProvider> self(this);
    // Stays unset if the read throws, which tells a failure from an empty history: an empty list
    // replaces _recents, an unset one does not.
    std::optional<QList<SearchRecentEntry>> entries;
    try {
        QCoro::Task<QList<SearchRecentEntry>> reading = _useCases.getHistory->execute(spaceId);
        entries = co_await std::move(reading);
    } catch (...) {
        // The recents stay as they were.
    }
    if (!self)
        co_return;
    if (entries)
        _recents = *entries;
    _recentsLoading = false;
    _changes.mark();
}

// The list is read back from the store, not emptied here. If clearing throws, the reload is
// skipped and the exception goes to the caller.
QCoro::Task<> SearchUiProvider::clearRecents(QString spaceId)
{
    if (_useCases.clearHistory) {
        QCoro::Task<> clearing = _useCases.clearHistory->execute(spaceId);
        co_await std::move(clearing);
    }
    QCoro::Task<> reading = loadRecents(spaceId);
    co_await std::move(reading);
}

// The last step of the three save methods. Without a save use case it does nothing; an exception
// from the store skips the reload.
QCoro::Task<> SearchUiProvider::saveEntry(SearchRecentEntry entry)
{
    if (!_useCases.saveHistory)
        co_return;
    QPointer<SearchUiProvider> self(this);
    QCoro::Task<> saving = _useCases.saveHistory->execute(entry);
    co_await std::move(saving);
    // loadRecents sets _spaceId to the space it reads, so reloading after a move to another space
    // would switch the provider back.
    if (self && _spaceId && *_spaceId == entry.spaceId()) {
        QCoro::Task<> reading = loadRecents(entry.spaceId());
        co_await std::move(reading);
    }
}

QCoro::Task<> SearchUiProvider::saveQueryRecent(QString query, QString spaceId)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return;
    SearchRecentEntry entry(SearchRecentEntry::Fields {
        SearchRecentEntryType::query, spaceId, trimmed, std::nullopt, std::nullopt, trimmed, _clock.now() });
    QCoro::Task<> saving = saveEntry(std::move(entry));
    co_await std::move(saving);
}

QCoro::Task<> SearchUiProvider::saveMessageResultRecent(
    QString conversationLabel, QString query, SearchMessageResult result, QString spaceId)
{
    // A blank query is accepted here, since the entry also carries the conversation and message.
    // Label general and author Ann give "general · Ann".
    SearchRecentEntry entry(SearchRecentEntry::Fields { SearchRecentEntryType::messageResult, spaceId, query.trimmed(),
        result.conversationId, result.messageId, conversationLabel + QStringLiteral(" · ") + result.authorDisplayName(),
        _clock.now() });
    QCoro::Task<> saving = saveEntry(std::move(entry));
    co_await std::move(saving);
}

QCoro::Task<> SearchUiProvider::saveConversationResultRecent(
    QString conversationId, QString label, QString query, QString spaceId)
{
    SearchRecentEntry entry(SearchRecentEntry::Fields { SearchRecentEntryType::conversationResult, spaceId,
        query.trimmed(), conversationId, std::nullopt, label, _clock.now() });
    QCoro::Task<> saving = saveEntry(std::move(entry));
    co_await std::move(saving);
}

// Rebuilds the match data from scratch. A name match scores 50 and a message hit 100, so a
// matching name with two hits gets 250.
void SearchUiProvider::updateSidebarMatches(const QList<Conversation> &conversations,
    const QList<DirectChat> &directChats, const QString &query, const QList<SearchMessageResult> &messageResults)
{
    _sidebarQuery = query.trimmed();
    const QString lower = _sidebarQuery.toLower();
    clearMatches();
    if (lower.isEmpty()) {
        _changes.mark();
        return;
    }
    // Holds where each id first appears. Numbering runs on from conversations into direct chats:
    // after three distinct conversations the first chat gets 3, so equal scores favour
    // conversations.
    QHash<QString, int> positions;
    auto place = [&positions](const QString &id) {
        if (!positions.contains(id))
            positions.insert(id, int(positions.size()));
    };
    for (const Conversation &c : conversations) {
        place(c.id());
        if (c.name().toLower().contains(lower)) {
            _matchedIds.insert(c.id());
            _scores[c.id()] += 50;
        }
    }
    for (const DirectChat &chat : directChats) {
        place(chat.id());
        if (directChatContains(chat, lower)) {
            _matchedIds.insert(chat.id());
            _scores[chat.id()] += 50;
        }
    }
    QStringList order; // first seen among the matched, for ids with no position
    for (const SearchMessageResult &hit : messageResults) {
        _matchedIds.insert(hit.conversationId);
        _hitCounts[hit.conversationId] += 1;
        _scores[hit.conversationId] += 100;
        if (!order.contains(hit.conversationId))
            order.append(hit.conversationId);
    }
    // A QSet has no defined iteration order, so the comparison below has to settle ties itself to
    // give a repeatable ranking.
    QStringList ranked(_matchedIds.cbegin(), _matchedIds.cend());
    std::stable_sort(ranked.begin(), ranked.end(), [&](const QString &a, const QString &b) {
        const int pa = positions.value(a, INT_MAX);
        const int pb = positions.value(b, INT_MAX);
        // Listed ids precede those known only from message hits, whatever the score: a listed 50
        // beats an unlisted 300.
        if ((pa == INT_MAX) != (pb == INT_MAX))
            return pa != INT_MAX;
        const int sa = _scores.value(a);
        const int sb = _scores.value(b);
        if (sa != sb)
            return sa > sb;
        if (pa != pb)
            return pa < pb;
        // Two different ids get here only when neither has a position. Both then come from message
        // hits, so both are found in order.
        return order.indexOf(a) < order.indexOf(b);
    });
    _rankedIds = ranked;
    _changes.mark();
}

// _rankedIds mixes both kinds of id. With d1, c2, c1 ranked, the conversations come out as c2, c1,
// and rankDirectChats puts d1 first.
QList<Conversation> SearchUiProvider::rankConversations(const QList<Conversation> &conversations) const
{
    return searchUiRank(conversations, _sidebarQuery, _rankedIds);
}

QList<DirectChat> SearchUiProvider::rankDirectChats(const QList<DirectChat> &chats) const
{
    return searchUiRank(chats, _sidebarQuery, _rankedIds);
}

int SearchUiProvider::messageHitCountForConversation(const QString &conversationId) const
{
    return _hitCounts.value(conversationId, 0);
}

#include "moc_search_ui_provider.cpp"
