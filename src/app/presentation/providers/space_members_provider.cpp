/*
 * Holds the member list of one space and feeds it from three sources: pages fetched through a use
 * case, profiles fetched by id, and profile change events. A page request takes a number from
 * _generation before it suspends, and its reply is applied only while that number is current, so a
 * newer request or reset() retires it. Changes to the held list must also raise _membersVersion,
 * because notify() compares snapshots that carry this number and not the members. A reconnect
 * reloads the first page, after any load in progress has ended. Coroutines check a QPointer after
 * suspending, since the holder may be deleted meanwhile.
 */
#include "presentation/providers/space_members_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/profile_change_feed.h"
#include "domain/use_cases/spaces/get_space_members_use_case.h"
#include "domain/use_cases/spaces/invite_member_use_case.h"

#include <QPointer>

namespace {
QString profileKey(const QString &spaceId, const QString &userId)
{
    return spaceId + QStringLiteral("::") + userId;
}

// Blank text becomes no search, so loadMembers() treats " ann " as the same query as "ann" and can
// go on paging.
std::optional<QString> normalisedSearch(const std::optional<QString> &search)
{
    if (!search)
        return std::nullopt;
    const QString trimmed = search->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
} // namespace

SpaceMembersProvider::SpaceMembersProvider(EventBus &bus, ServerEventStream &serverEvents,
    std::shared_ptr<GetSpaceMembersUseCase> getMembers, std::shared_ptr<InviteMemberUseCase> inviteMember,
    QObject *parent)
    : QObject(parent)
    , _getMembers(std::move(getMembers))
    , _inviteMember(std::move(inviteMember))
{
    // The starting state is the baseline. A default Snapshot has limit 0 while the holder starts
    // at 100, so without this the first notify() would emit with nothing changed.
    _notified = snapshot();
    _connectedSubscription = bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            if (event.isReconnected)
                onReconnected();
        },
        this);
    _profileSubscriptions = followProfileChanges(
        serverEvents, bus, this, [this](const UserProfileChange &change) { applyProfile(change); });
}

SpaceMembersProvider::~SpaceMembersProvider() = default;

// Replaces a member only where applyTo() yields a changed copy; if none does, the version stays
// and notify() emits nothing.
void SpaceMembersProvider::applyProfile(const UserProfileChange &change)
{
    if (_disposed)
        return;
    for (SpaceMember &member : _members) {
        if (std::optional<SpaceMember> changed = change.applyTo(member)) {
            member = std::move(*changed);
            ++_membersVersion;
        }
    }
    notify();
}

// Lets ids be asked for again once the list that held their profiles has been cleared; no space
// means the keys of every space.
void SpaceMembersProvider::forgetAttemptedKeys(const std::optional<QString> &spaceId)
{
    if (!spaceId) {
        _attemptedProfileKeys.clear();
        return;
    }
    // The separator is part of the prefix: "s1::" matches "s1::u7" but leaves "s10::u7" alone.
    const QString prefix = *spaceId + QStringLiteral("::");
    _attemptedProfileKeys.removeIf([&prefix](const QString &key) { return key.startsWith(prefix); });
}

QCoro::Task<> SpaceMembersProvider::loadMembers(QString spaceId, MemberPageRequest request)
{
    const std::optional<QString> search = normalisedSearch(request.searchQuery);
    // The cursor fits only the query it came from, so a next page needs the same space, search and
    // limit. Asking for more at limit 50 when 100 is held starts over.
    const bool startOver
        = !request.loadMore || !_spaceId || *_spaceId != spaceId || search != _searchQuery || request.limit != _limit;
    // Two next-page requests would send the same cursor, so the later one is ignored. A request
    // that starts over goes ahead and supersedes the running one.
    if (!startOver && _isLoading)
        co_return;

    if (startOver) {
        const bool spaceChanged = !_spaceId || *_spaceId != spaceId;
        if (!_members.isEmpty()) {
            _members.clear();
            ++_membersVersion;
        }
        _cursor.reset();
        _spaceId = spaceId;
        _searchQuery = search;
        _limit = request.limit;
        _hasMore = false;
        forgetAttemptedKeys(spaceChanged ? std::nullopt : std::optional<QString>(spaceId));
    }
    const quint64 generation = ++_generation;
    _isLoading = true;
    _error.reset();
    notify();

    SpaceMembersQuery query;
    query.spaceId = spaceId;
    query.afterUserId = startOver ? std::nullopt : _cursor;
    query.limit = request.limit;
    query.searchQuery = search;

    QPointer<SpaceMembersProvider> self(this);
    // The local copy keeps the use case alive during the wait even if this holder is deleted.
    auto useCase = _getMembers;
    std::optional<Result<QList<SpaceMember>>> result;
    std::exception_ptr unexpected;
    try {
        result = co_await useCase->execute(std::move(query));
    } catch (...) {
        unexpected = std::current_exception();
    }
    // A newer request owns the list now: drop this reply.
    if (!self || generation != self->_generation) {
        // A superseded request still reports its exception to its own caller, but leaves the
        // loading flag to whoever raised _generation.
        if (unexpected)
            std::rethrow_exception(unexpected);
        co_return;
    }
    if (unexpected) {
        finishPage();
        std::rethrow_exception(unexpected);
    }

    // A failed next page keeps the members, cursor and _hasMore, so it can be asked for again; a
    // failed first page leaves the list cleared above.
    if (result->isFailure()) {
        _error = result->error().message();
    } else {
        const QList<SpaceMember> &page = *result->data();
        if (startOver) {
            _members = page;
            ++_membersVersion;
        } else {
            // mergeFetched() may have appended a member ahead of its page. With u1, u2 and a
            // back-filled u9 held, a page of u3 and u9 appends only u3.
            QSet<QString> known;
            for (const SpaceMember &member : std::as_const(_members))
                known.insert(member.userId());
            for (const SpaceMember &member : page) {
                if (!known.contains(member.userId())) {
                    known.insert(member.userId());
                    _members.append(member);
                    ++_membersVersion;
                }
            }
        }
        // Taken from the page and not from the end of _members, where a back-filled member may
        // stand out of page order.
        if (!page.isEmpty())
            _cursor = page.last().userId();
        // With limit 100, a page of 100 means there may be more and 99 means the end; an exactly
        // full last page costs one further, empty fetch.
        _hasMore = page.size() >= request.limit;
    }
    finishPage();
}

// Runs after a failure or exception too, or _isLoading would stay set and block further pages. The
// pending flag is lowered before the reload starts, so one deferred reconnect gives one reload.
void SpaceMembersProvider::finishPage()
{
    _isLoading = false;
    notify();
    if (!_pendingRefresh)
        return;
    _pendingRefresh = false;
    if (_spaceId) {
        consoleDebug(lcPresentation(),
            QStringLiteral("SpaceMembersProvider: In-flight load complete, running pending reconnect refresh for ")
                + *_spaceId);
        startReload(*_spaceId);
    }
}

void SpaceMembersProvider::startReload(const QString &spaceId)
{
    QPointer<SpaceMembersProvider> self(this);
    // The lambda captures nothing: its arguments are copied into the coroutine frame, while
    // captures would die with the lambda when startReload() returns.
    auto run = [](QPointer<SpaceMembersProvider> provider, QString id) -> QCoro::Task<> {
        try {
            if (provider)
                co_await provider->loadMembers(std::move(id));
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(), QStringLiteral("SpaceMembersProvider: Reload failed - ") + errorTextForm(e));
        }
    };
    launchTask(this, run(self, spaceId), "start reload");
}

void SpaceMembersProvider::onReconnected()
{
    if (_disposed || !_spaceId)
        return;
    // Several reconnects during one load collapse into a single reload, started by finishPage().
    if (_isLoading) {
        consoleDebug(lcPresentation(),
            QStringLiteral("SpaceMembersProvider: Reconnect during in-flight load, marking pending refresh for ")
                + *_spaceId);
        _pendingRefresh = true;
        return;
    }
    consoleDebug(lcPresentation(),
        QStringLiteral("SpaceMembersProvider: Reconnect detected, refreshing members for ") + *_spaceId);
    startReload(*_spaceId);
}

QCoro::Task<> SpaceMembersProvider::ensureProfilesLoaded(QStringList userIds, std::optional<QString> spaceId)
{
    if (_disposed)
        co_return;
    const QString targetSpace = spaceId ? *spaceId : _spaceId.value_or(QString());
    if (targetSpace.isEmpty())
        co_return;
    // Remembered to notice, after each wait, that the list has moved to another space.
    const std::optional<QString> startingSpace = _spaceId;

    QSet<QString> withAvatar;
    for (const SpaceMember &member : std::as_const(_members)) {
        if (!member.avatarUrl().isEmpty())
            withAvatar.insert(member.userId());
    }
    QStringList missing;
    QSet<QString> seen;
    for (const QString &userId : std::as_const(userIds)) {
        // A member held without an avatar is still asked for, but after one successful fetch the
        // attempted key stops repeats.
        if (userId.isEmpty() || userId.startsWith(QLatin1String("g_")) || withAvatar.contains(userId)
            || seen.contains(userId))
            continue;
        const QString key = profileKey(targetSpace, userId);
        if (_attemptedProfileKeys.contains(key) || _inFlightProfileKeys.contains(key))
            continue;
        seen.insert(userId);
        missing << userId;
    }
    if (missing.isEmpty())
        co_return;

    QStringList keys;
    for (const QString &userId : std::as_const(missing))
        keys << profileKey(targetSpace, userId);
    // Marked before the first suspension, so an overlapping call skips these ids.
    for (const QString &key : std::as_const(keys))
        _inFlightProfileKeys.insert(key);

    QPointer<SpaceMembersProvider> self(this);
    auto useCase = _getMembers;
    bool completed = false;
    try {
        // 1200 ids go out as chunks of 500, 500 and 200, one after another.
        for (qsizetype start = 0; start < missing.size(); start += profileChunkSize) {
            const QStringList chunk = missing.mid(start, profileChunkSize);
            SpaceMembersQuery query;
            query.spaceId = targetSpace;
            query.filterUserIds = chunk;
            query.limit = profileChunkSize;
            const Result<QList<SpaceMember>> result = co_await useCase->execute(std::move(query));
            if (!self)
                co_return;
            if (_disposed || (startingSpace && _spaceId != startingSpace))
                break;
            if (result.isFailure()) {
                // Those ids stay unattempted, so a later call asks again.
                consolePrint(lcPresentation(),
                    QStringLiteral("SpaceMembersProvider.ensureProfilesLoaded: use-case failure for chunk of %1 "
                                   "ids: %2")
                        .arg(chunk.size())
                        .arg(result.error().message()));
                continue;
            }
            mergeFetched(*result.data());
            // Marks ids the reply did not contain as well, so unknown users are not asked for on
            // every call.
            for (const QString &userId : chunk)
                _attemptedProfileKeys.insert(profileKey(targetSpace, userId));
        }
        completed = !_disposed && !(startingSpace && _spaceId != startingSpace);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceMembersProvider.ensureProfilesLoaded: ") + errorTextForm(e) + QLatin1Char('\n'));
    }
    // Released after success and failure alike; otherwise failed ids could not be retried.
    for (const QString &key : std::as_const(keys))
        _inFlightProfileKeys.remove(key);
    if (completed)
        notify();
}

// Appends unknown members and fills in known ones. It does not notify; the caller does so once
// after the last chunk.
void SpaceMembersProvider::mergeFetched(const QList<SpaceMember> &fetched)
{
    for (const SpaceMember &incoming : fetched) {
        auto stored = std::find_if(_members.begin(), _members.end(),
            [&incoming](const SpaceMember &m) { return m.userId() == incoming.userId(); });
        if (stored == _members.end()) {
            _members.append(incoming);
            ++_membersVersion;
            continue;
        }
        // Identity and membership stay; profile fields fill in where the fetch has them.
        SpaceMember::Fields merged = stored->fields();
        const SpaceMember::Fields &in = incoming.fields();
        // "Unknown" counts as no name, so it cannot overwrite a username already held.
        if (!in.username.isEmpty() && in.username != QLatin1String("Unknown"))
            merged.username = in.username;
        auto take = [](QString &target, const QString &value) {
            if (!value.isEmpty())
                target = value;
        };
        take(merged.firstName, in.firstName);
        take(merged.lastName, in.lastName);
        take(merged.serverDisplayName, in.serverDisplayName);
        take(merged.timezone, in.timezone);
        take(merged.avatarUrl, in.avatarUrl);
        SpaceMember updated(std::move(merged));
        // Comparing the whole member avoids raising the version, and so a signal, for a fetch that
        // brought nothing new.
        if (updated.toJson() != stored->toJson()) {
            *stored = std::move(updated);
            ++_membersVersion;
        }
    }
}

// Gives nothing both for a member not held and for one without an avatar.
std::optional<QString> SpaceMembersProvider::getAvatarUrlFor(const QString &userId) const
{
    for (const SpaceMember &member : _members) {
        if (member.userId() == userId)
            return member.avatarUrl().isEmpty() ? std::nullopt : std::optional<QString>(member.avatarUrl());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SpaceMembersProvider::inviteMember(QString spaceId, QString email)
{
    if (_isInviting)
        co_return std::nullopt;
    _isInviting = true;
    _error.reset();
    notify();

    QPointer<SpaceMembersProvider> self(this);
    auto useCase = _inviteMember;
    std::optional<Result<QString>> result;
    std::exception_ptr unexpected;
    try {
        // The space id is copied, not moved, because the reload below needs it again.
        result = co_await useCase->execute(spaceId, std::move(email));
        // With this status the list is reloaded before the invitation ends, so isInviting() stays
        // true until the reload is done.
        if (self && result->isSuccess() && *result->data() == QLatin1String("instant_join"))
            co_await self->loadMembers(spaceId);
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (!self) {
        if (unexpected)
            std::rethrow_exception(unexpected);
        co_return std::nullopt;
    }
    if (!unexpected && result->isFailure()) {
        // The permission refusal's message is meant for logs; the dialog shows this.
        _error = dynamic_cast<const PermissionException *>(&result->error())
            ? QStringLiteral("Недостаточно прав для приглашения участников")
            : result->error().message();
    }
    _isInviting = false;
    notify();
    if (unexpected)
        std::rethrow_exception(unexpected);
    co_return result->isSuccess() ? result->data() : std::nullopt;
}

void SpaceMembersProvider::reset()
{
    // Retires page replies still on their way. They will not reach finishPage(), which is why
    // _isLoading is lowered here.
    ++_generation;
    if (!_members.isEmpty()) {
        _members.clear();
        ++_membersVersion;
    }
    _isLoading = false;
    _error.reset();
    _hasMore = false;
    _spaceId.reset();
    _cursor.reset();
    _searchQuery.reset();
    _isInviting = false;
    _limit = defaultLimit;
    _inFlightProfileKeys.clear();
    _attemptedProfileKeys.clear();
    notify();
}

// Running requests are not cancelled; they may still resume, but notify() stays silent from here
// on.
void SpaceMembersProvider::dispose()
{
    _disposed = true;
    _connectedSubscription.cancel();
    for (EventSubscription &subscription : _profileSubscriptions)
        subscription.cancel();
    _inFlightProfileKeys.clear();
    _attemptedProfileKeys.clear();
}

SpaceMembersProvider::Snapshot SpaceMembersProvider::snapshot() const
{
    return Snapshot { _membersVersion, _spaceId, _searchQuery, _limit, _isLoading, _hasMore, _isInviting, _error };
}

void SpaceMembersProvider::notify()
{
    if (_disposed)
        return;
    Snapshot now = snapshot();
    if (now == _notified)
        return;
    // Stored before emitting, so a listener that calls back into this holder is compared with the
    // new state.
    _notified = std::move(now);
    emit changed();
}

#include "moc_space_members_provider.cpp"
