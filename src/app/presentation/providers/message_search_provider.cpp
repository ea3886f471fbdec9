/*
 * Turns typed text into a list of message hits that grows page by page. scheduleSearch() stores
 * the request in _pending and the debounce timer hands it to searchNow(), which parses it,
 * resolves an author name to a user id, then looks in the page cache before asking the server.
 * loadMore() continues from _active and _nextCursor, which are set only once a first page has
 * arrived. Both coroutines can be overtaken while suspended, so they compare their own generation
 * with _generation before applying a reply. Changes are reported through _changes.mark(), which
 * leads to changed().
 */
#include "presentation/providers/message_search_provider.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

QString scopeName(MessageSearchScope scope)
{
    return scope == MessageSearchScope::space ? QStringLiteral("space") : QStringLiteral("conversation");
}

// Moves `key` to the most recently used end.
void touchKey(QStringList &order, const QString &key)
{
    // Removing first keeps each key in the list once: touching a in a, b, c gives b, c, a. A key
    // not yet listed is just appended.
    order.removeOne(key);
    order.append(key);
}

} // namespace

MessageSearchProvider::MessageSearchProvider(Clock &clock, std::shared_ptr<GetSpaceMembersUseCase> getSpaceMembers,
    std::shared_ptr<SearchMessagesUseCase> searchMessages, QObject *parent)
    : QObject(parent)
    , _getSpaceMembers(std::move(getSpaceMembers))
    , _searchMessages(std::move(searchMessages))
    , _debounce(new Timer(clock, this))
    , _cooldown(new Timer(clock, this))
    , _changes(this, [this] {
        // Tested when the signal is due rather than when a change is marked, so a mark still
        // waiting at dispose() ends in silence.
        if (!_disposed)
            emit changed();
    })
    , _clock(clock)
{
    _debounce->setSingleShot(true);
    _debounce->setInterval(kDebounceMs);
    connect(_debounce, &Timer::timeout, this, [this] {
        const Pending pending = _pending;
        launchTask(
            this, searchNow(pending.conversationId, pending.query, pending.scope, pending.spaceId), "search messages");
    });
    _cooldown->setInterval(1000);
    connect(_cooldown, &Timer::timeout, this, [this] {
        refreshCooldown();
        if (!isInCooldown()) {
            _cooldownEnd.reset();
            _cooldownRemaining = 0;
            _cooldown->stop();
        }
        _changes.mark();
    });
}

MessageSearchProvider::~MessageSearchProvider() = default;

bool MessageSearchProvider::isInCooldown() const
{
    return _cooldownEnd && _clock.now() < *_cooldownEnd;
}

// A first page for "report" in space s1, with no conversation, author or attachment filter, gives
// space|s1||report||0|; absent values leave their field empty.
QString MessageSearchProvider::cacheKey(MessageSearchScope scope, const QString &spaceId,
    const std::optional<QString> &conversationId, const QString &lowerText, const std::optional<QString> &authorUserId,
    bool attachmentsOnly, const QString &cursor)
{
    return QStringList { scopeName(scope), spaceId, conversationId.value_or(QString()), lowerText,
        authorUserId.value_or(QString()), attachmentsOnly ? QStringLiteral("1") : QStringLiteral("0"), cursor }
        .join(QLatin1Char('|'));
}

// A RateLimitException counts whatever its text says, another error only by its wording. The wait
// comes from retryAfter() when that is at least one whole second, else from a number in the
// message, else from kDefaultCooldownSeconds.
std::optional<int> MessageSearchProvider::cooldownSecondsFor(const ApiException &error)
{
    const auto *limited = dynamic_cast<const RateLimitException *>(&error);
    const QString lower = error.message().toLower();
    if (!limited && !lower.contains(QLatin1String("rate limit exceeded"))
        && !lower.contains(QLatin1String("too many requests")))
        return std::nullopt;
    if (limited && limited->retryAfter()) {
        const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(*limited->retryAfter()).count();
        if (seconds > 0)
            return int(seconds);
    }
    // Reads "try again in 30 seconds" as 30. The closing word boundary makes the unit a whole
    // word, so "5 sessions" gives nothing and the default applies.
    static const QRegularExpression named(
        QStringLiteral("(\\d+)\\s*(s|sec|second|seconds)\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = named.match(error.message());
    if (match.hasMatch()) {
        bool ok = false;
        const int seconds = match.captured(1).toInt(&ok);
        if (ok && seconds > 0)
            return seconds;
    }
    return kDefaultCooldownSeconds;
}

// Needs the author already resolved, since the key holds the user id and not the typed name.
// Lowering the text lets Report and report share one page.
QString MessageSearchProvider::keyFor(const ActiveSearch &search, const QString &cursor) const
{
    return cacheKey(search.scope, search.spaceId, search.conversationId, search.parsed.text.toLower(),
        search.authorUserId, search.parsed.attachmentsOnly, cursor);
}

void MessageSearchProvider::scheduleSearch(const QString &query, MessageSearchScope scope, const QString &spaceId,
    const std::optional<QString> &conversationId)
{
    _debounce->stop();
    _query = query;
    if (!query.trimmed().isEmpty()) {
        // Each call overwrites the request and restarts the wait, so only the last text before the
        // quiet is searched. A search already running is not overtaken until that one starts.
        _pending = Pending { conversationId, query, scope, spaceId };
        _debounce->start();
    } else {
        _cooldown->stop();
        _cooldownEnd.reset();
        _cooldownRemaining = 0;
        // Overtakes a request still running; its reply would otherwise fill the list again after
        // forget().
        ++_generation;
        forget();
    }
    _changes.mark();
}

void MessageSearchProvider::forget()
{
    _loading = false;
    _loadingMore = false;
    _results.clear();
    _leftOut = 0;
    _resultIds.clear();
    _nextCursor.clear();
    _active.reset();
}

QCoro::Task<> MessageSearchProvider::searchNow(
    std::optional<QString> conversationId, QString query, MessageSearchScope scope, QString spaceId)
{
    // A direct call replaces a waiting debounce; left running, the timer would follow up with the
    // older pending text.
    _debounce->stop();
    _query = query;
    if (isInCooldown()) {
        _loading = false;
        _loadingMore = false;
        refreshCooldown();
        _changes.mark();
        co_return;
    }
    const Result<ParsedSearchQuery> parsed = SearchMessagesUseCase::parseQuery(query);
    if (parsed.isFailure()) {
        forget();
        _changes.mark();
        co_return;
    }
    const int generation = ++_generation;
    _loading = true;
    _loadingMore = false;
    // The old hits stay visible while loading, but without _active and a cursor loadMore() can't
    // continue the search they came from, even if this one fails.
    _active.reset();
    _nextCursor.clear();
    _changes.mark();

    ActiveSearch search;
    search.scope = scope;
    search.spaceId = spaceId;
    search.conversationId = conversationId;
    search.rawQuery = query;
    search.parsed = *parsed.data();
    QPointer<MessageSearchProvider> self(this);
    if (search.parsed.authorUsername) {
        QCoro::Task<std::optional<QString>> resolving = resolveAuthor(spaceId, *search.parsed.authorUsername);
        const std::optional<QString> userId = co_await std::move(resolving);
        // self is tested first: once the provider is gone, reading _generation would touch freed
        // memory.
        if (!self || generation != _generation)
            co_return;
        // None stands for a name without an exact match as well as for a failed lookup; either way
        // the list is emptied instead of searching without the author filter.
        if (!userId) {
            forget();
            _changes.mark();
            co_return;
        }
        search.authorUserId = userId;
    }

    const QString key = keyFor(search, QString());
    if (const std::optional<SearchMessagesPage> cached = cachedPage(key)) {
        _loading = false;
        _loadingMore = false;
        // Reset together before appending: an id left in _resultIds would keep its hit out of the
        // new list.
        _results.clear();
        _leftOut = 0;
        _resultIds.clear();
        appendResults(cached->results);
        _leftOut += cached->leftOut;
        _nextCursor = cached->nextCursor;
        _active = search;
        _changes.mark();
        co_return;
    }

    // Conversation scope passes the conversation id and no spaces, space scope a list of the one
    // space and no conversation.
    const bool inConversation = scope == MessageSearchScope::conversation;
    QCoro::Task<Result<SearchMessagesPage>> request
        = _searchMessages->execute(inConversation ? conversationId : std::nullopt, search.authorUserId, search.parsed,
            inConversation ? std::nullopt : std::optional<QStringList>(QStringList { spaceId }), std::nullopt);
    const Result<SearchMessagesPage> page = co_await std::move(request);
    if (!self || generation != _generation)
        co_return;
    _loading = false;
    if (page.isSuccess()) {
        _results.clear();
        _leftOut = 0;
        _resultIds.clear();
        appendResults(page.data()->results);
        _leftOut += page.data()->leftOut;
        _nextCursor = page.data()->nextCursor;
        _active = search;
        storePage(key, *page.data());
    } else {
        applyError(page.error());
    }
    _changes.mark();
}

QCoro::Task<> MessageSearchProvider::loadMore()
{
    if (_loading || _loadingMore || !_active || _nextCursor.isEmpty())
        co_return;
    if (isInCooldown()) {
        refreshCooldown();
        _changes.mark();
        co_return;
    }
    // Copied, since _active and _nextCursor can be reset while the request is suspended.
    const ActiveSearch search = *_active;
    const QString cursor = _nextCursor;
    const QString key = keyFor(search, cursor);
    if (const std::optional<SearchMessagesPage> cached = cachedPage(key)) {
        appendResults(cached->results);
        _leftOut += cached->leftOut;
        _nextCursor = cached->nextCursor;
        _changes.mark();
        co_return;
    }
    const int generation = ++_generation;
    _loadingMore = true;
    _changes.mark();

    QPointer<MessageSearchProvider> self(this);
    const bool inConversation = search.scope == MessageSearchScope::conversation;
    QCoro::Task<Result<SearchMessagesPage>> request = _searchMessages->execute(
        inConversation ? search.conversationId : std::nullopt, search.authorUserId, search.parsed,
        inConversation ? std::nullopt : std::optional<QStringList>(QStringList { search.spaceId }), cursor);
    const Result<SearchMessagesPage> page = co_await std::move(request);
    if (!self)
        co_return;
    if (generation != _generation) {
        if (!_loadingMore)
            co_return;
        _loadingMore = false;
        _changes.mark();
        co_return;
    }
    _loadingMore = false;
    if (page.isSuccess()) {
        appendResults(page.data()->results);
        _leftOut += page.data()->leftOut;
        _nextCursor = page.data()->nextCursor;
        storePage(key, *page.data());
    } else {
        applyError(page.error());
    }
    _changes.mark();
}

// Tolerates overlapping pages: with m1 and m2 shown, a page of m2 and m3 adds only m3, and the
// first copy keeps its place.
void MessageSearchProvider::appendResults(const QList<SearchMessageResult> &hits)
{
    for (const SearchMessageResult &hit : hits) {
        if (_resultIds.contains(hit.messageId))
            continue;
        _resultIds.insert(hit.messageId);
        _results.append(hit);
    }
}

void MessageSearchProvider::applyError(const ApiException &error)
{
    if (const std::optional<int> seconds = cooldownSecondsFor(error))
        startCooldown(*seconds);
}

void MessageSearchProvider::startCooldown(int seconds)
{
    _cooldownEnd = _clock.now().addSecs(seconds);
    refreshCooldown();
    _cooldown->stop();
    _cooldown->start();
}

void MessageSearchProvider::refreshCooldown()
{
    if (!_cooldownEnd) {
        _cooldownRemaining = 0;
        return;
    }
    const qint64 ms = _clock.now().msecsTo(*_cooldownEnd);
    // Rounds down to whole seconds, 59400 ms reading 59, and stays at 0 once the end has passed.
    _cooldownRemaining = ms > 0 ? int(ms / 1000) : 0;
}

void MessageSearchProvider::dropExpiredPages()
{
    const QDateTime now = _clock.now();
    // Walks backwards so that removeAt() doesn't shift entries still to be visited. A page exactly
    // kPageLifetimeMs old is kept.
    for (int i = _pageOrder.size() - 1; i >= 0; --i) {
        const QString &key = _pageOrder.at(i);
        if (_pages.value(key).storedAt.msecsTo(now) > kPageLifetimeMs) {
            _pages.remove(key);
            _pageOrder.removeAt(i);
        }
    }
}

std::optional<SearchMessagesPage> MessageSearchProvider::cachedPage(const QString &key)
{
    dropExpiredPages();
    const auto found = _pages.constFind(key);
    if (found == _pages.constEnd())
        return std::nullopt;
    // A hit renews the page's place in the eviction order but not its storedAt, so repeated use
    // doesn't lengthen its life.
    touchKey(_pageOrder, key);
    return found->page;
}

void MessageSearchProvider::storePage(const QString &key, const SearchMessagesPage &page)
{
    dropExpiredPages();
    _pages.insert(key, CachedPage { page, _clock.now() });
    touchKey(_pageOrder, key);
    while (_pageOrder.size() > kMaxCachedPages)
        _pages.remove(_pageOrder.takeFirst());
}

// Answers from the names remembered for the space, else asks for its members and remembers the
// outcome, including that nobody has the name. A failed request is not remembered, so the next
// search asks again.
QCoro::Task<std::optional<QString>> MessageSearchProvider::resolveAuthor(QString spaceId, QString username)
{
    touchKey(_authorSpaces, spaceId);
    while (_authorSpaces.size() > kMaxAuthorSpaces)
        _authors.remove(_authorSpaces.takeFirst());
    const QString lower = username.toLower();
    {
        // This reference ends with the block: changes to _authors during the await below could
        // leave it dangling.
        AuthorNames &names = _authors[spaceId];
        const auto known = names.ids.constFind(lower);
        if (known != names.ids.constEnd()) {
            touchKey(names.order, lower);
            co_return known.value();
        }
    }
    SpaceMembersQuery query;
    query.spaceId = spaceId;
    query.searchQuery = username;
    query.limit = 50;
    QPointer<MessageSearchProvider> self(this);
    QCoro::Task<Result<QList<SpaceMember>>> asking = _getSpaceMembers->execute(std::move(query));
    const Result<QList<SpaceMember>> members = co_await std::move(asking);
    if (!self || members.isFailure())
        co_return std::nullopt;
    std::optional<QString> userId;
    for (const SpaceMember &member : *members.data()) {
        // Only a username equal apart from case is accepted, whatever else the member search
        // returns: for "sam", Sam counts and samuel does not.
        if (member.username().compare(username, Qt::CaseInsensitive) == 0) {
            userId = member.userId();
            break;
        }
    }
    // The space may have been dropped from the cache while the request ran.
    touchKey(_authorSpaces, spaceId);
    while (_authorSpaces.size() > kMaxAuthorSpaces)
        _authors.remove(_authorSpaces.takeFirst());
    AuthorNames &names = _authors[spaceId];
    names.ids.insert(lower, userId);
    touchKey(names.order, lower);
    while (names.order.size() > kMaxAuthorsPerSpace)
        names.ids.remove(names.order.takeFirst());
    co_return userId;
}

void MessageSearchProvider::clearResults()
{
    _debounce->stop();
    _cooldown->stop();
    _cooldownEnd.reset();
    _cooldownRemaining = 0;
    ++_generation;
    _query.clear();
    forget();
    _changes.mark();
}

void MessageSearchProvider::dispose()
{
    _debounce->stop();
    _cooldown->stop();
    // Running requests aren't cancelled; the flag keeps their later marks from emitting changed().
    _disposed = true;
}

#include "moc_message_search_provider.cpp"
