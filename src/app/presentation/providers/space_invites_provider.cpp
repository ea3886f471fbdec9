/*
 * Holds the invite links and join requests of one space, keeps them current, and runs the actions
 * that change them. Loads replace the lists, server events patch them while their space matches
 * _spaceId, and actions go through runAction and fold the server's reply back in. Loads carry a
 * generation number, so a late reply to a superseded load or a cleared space is dropped. Each
 * coroutine that touches members after a wait first learns that the provider still exists. State
 * changes reach listeners through notify(), which marks a batcher whose callback emits changed().
 */
#include "presentation/providers/space_invites_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/api_exception.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"

#include <QPointer>

namespace {

// A busy mark kept as `ids` in `held` (links being revoked, requests being decided).
std::function<void(bool)> markingIds(QSet<QString> &held, QStringList ids)
{
    // The closure keeps a reference to the set but its own copy of the ids. The set is a member of
    // the provider, so the closure may be called only while the provider lives; runAction checks
    // that before it calls mark(false).
    return [&held, ids](bool busy) {
        for (const QString &id : ids) {
            if (busy)
                held.insert(id);
            else
                held.remove(id);
        }
    };
}

} // namespace

SpaceInvitesProvider::SpaceInvitesProvider(
    Clock &clock, EventBus &bus, ServerEventStream &server, UseCases useCases, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _batcher(this,
          [this] {
              // Tested here as well as in notify(), so a mark set before dispose() emits nothing
              // if it is delivered afterwards.
              if (!_disposed)
                  emit changed();
          })
    , _clock(clock)
{
    using namespace server;
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // The first connection fetches nothing; only a reconnect with a space already chosen
            // refreshes both lists.
            if (!event.isReconnected || !_spaceId || _spaceId->isEmpty())
                return;
            startQuietLinks(*_spaceId);
            startQuietRequests(*_spaceId);
        },
        this));
    // Created and updated events both end in upsertLink, so their order does not matter: an update
    // for an unknown link adds it, and a repeated creation replaces the held entry instead of
    // doubling it.
    _subscriptions.push_back(server.on<SpaceInviteLinkCreated>(
        [this](const SpaceInviteLinkCreated &event) {
            if (_spaceId && event.link.spaceId() == *_spaceId)
                upsertLink(event.link);
        },
        this));
    _subscriptions.push_back(server.on<SpaceInviteLinkUpdated>(
        [this](const SpaceInviteLinkUpdated &event) {
            if (_spaceId && event.link.spaceId() == *_spaceId)
                upsertLink(event.link);
        },
        this));
    _subscriptions.push_back(server.on<SpaceInviteLinkUsed>(
        [this](const SpaceInviteLinkUsed &event) {
            if (!_spaceId || event.spaceId != *_spaceId)
                return;
            // The event does not bring the new count, so the held one is raised by one, 4 to 5 for
            // example, and the time of use is taken from the local clock. An unknown link is
            // skipped, but the request below is still removed.
            if (const qsizetype index = indexOfLink(event.linkId); index >= 0) {
                SpaceInviteLink::Fields fields = _links.at(index).fields();
                fields.usesCount += 1;
                fields.lastUsedAt = _clock.now().toLocalTime();
                replaceLink(index, std::move(fields));
            }
            // A use that names a request settles it, so its row leaves the list. A use without a
            // request id leaves the requests alone.
            if (!event.requestId.isEmpty()) {
                QList<SpaceJoinRequest> kept;
                for (const SpaceJoinRequest &request : std::as_const(_joinRequests)) {
                    if (request.id != event.requestId)
                        kept.append(request);
                }
                _joinRequests = kept;
            }
            notify();
        },
        this));
    _subscriptions.push_back(server.on<SpaceInviteLinkRevoked>(
        [this](const SpaceInviteLinkRevoked &event) {
            if (!_spaceId || event.spaceId != *_spaceId)
                return;
            if (const qsizetype index = indexOfLink(event.linkId); index >= 0) {
                SpaceInviteLink::Fields fields = _links.at(index).fields();
                fields.revoked = true;
                fields.status = QStringLiteral("revoked");
                // Dropping the default mark makes defaultLink() pass over the revoked link, so
                // ensureDefaultLinkAndCopy() will not hand it out again.
                fields.isDefault = false;
                replaceLink(index, std::move(fields));
                notify();
            }
        },
        this));
    _subscriptions.push_back(server.on<SpaceJoinRequested>(
        [this](const SpaceJoinRequested &event) {
            onJoinRequested(event.spaceId, event.linkId, event.requestId, event.userId, event.displayName);
        },
        this));
    _subscriptions.push_back(server.on<SpaceAllowInviteLinksUpdated>(
        [this](const SpaceAllowInviteLinksUpdated &event) {
            // The links are fetched again rather than patched, and the requests stay as they are.
            if (_spaceId && event.spaceId == *_spaceId)
                startQuietLinks(event.spaceId);
        },
        this));
}

SpaceInvitesProvider::~SpaceInvitesProvider() = default;

// Returns a copy of the first link marked as default, so the result stays valid when _links is
// replaced during a later wait.
std::optional<SpaceInviteLink> SpaceInvitesProvider::defaultLink() const
{
    for (const SpaceInviteLink &link : _links) {
        if (link.isDefault())
            return link;
    }
    return std::nullopt;
}

// Together with archivedLinks() this splits the non-default links by isActive(), so a custom link
// appears in exactly one of the two. The default link is in neither, even when it is inactive.
QList<SpaceInviteLink> SpaceInvitesProvider::activeCustomLinks() const
{
    QList<SpaceInviteLink> out;
    for (const SpaceInviteLink &link : _links) {
        if (!link.isDefault() && link.isActive())
            out.append(link);
    }
    return out;
}

QList<SpaceInviteLink> SpaceInvitesProvider::archivedLinks() const
{
    QList<SpaceInviteLink> out;
    for (const SpaceInviteLink &link : _links) {
        if (!link.isDefault() && !link.isActive())
            out.append(link);
    }
    return out;
}

// Counts by status rather than by list size, because a loaded page is stored as it came and may
// hold requests that are no longer pending.
int SpaceInvitesProvider::pendingRequestsCount() const
{
    return static_cast<int>(std::count_if(
        _joinRequests.begin(), _joinRequests.end(), [](const SpaceJoinRequest &r) { return r.isPending(); }));
}

QCoro::Task<> SpaceInvitesProvider::loadForSpace(QString spaceId)
{
    // QCoro tasks start running when they are created, so both requests are under way before the
    // first wait. Awaiting each call directly would run them one after the other.
    QCoro::Task<> links = loadLinks(spaceId);
    QCoro::Task<> requests = loadRequests(spaceId);
    co_await std::move(links);
    co_await std::move(requests);
}

QCoro::Task<> SpaceInvitesProvider::loadLinks(QString spaceId, bool showLoading)
{
    // Raising the number makes earlier link loads stale. If space A is load 1 and space B is load
    // 2, A's late reply compares 1 with 2 and is dropped.
    const quint64 generation = ++_linkGeneration;
    _spaceId = spaceId;
    if (showLoading)
        _isLoadingLinks = true;
    _linksError.reset();
    notify();

    QPointer<SpaceInvitesProvider> self(this);
    auto useCase = _useCases.listLinks;
    const Result<QList<SpaceInviteLink>> result = co_await useCase->execute(spaceId);
    // The pointer is tested first because the members may be gone after the wait. The space is
    // compared as well as the number, since loadRequests() can change _spaceId without raising
    // _linkGeneration.
    if (!self || _disposed || generation != _linkGeneration || _spaceId != spaceId)
        co_return;
    if (result.isFailure())
        _linksError = result.error().message();
    else
        _links = *result.data();
    // Cleared by quiet loads too: one may have overtaken a visible load, whose own reply is then
    // dropped before it reaches this line.
    _isLoadingLinks = false;
    notify();
}

QCoro::Task<> SpaceInvitesProvider::loadRequests(QString spaceId, bool loadMore, bool showLoading)
{
    const quint64 generation = ++_requestGeneration;
    // Only a loadMore continues from the stored cursor; other loads send none and begin at the
    // first page.
    const std::optional<QString> cursor = loadMore ? std::optional<QString>(_requestsCursor) : std::nullopt;
    // Must be worked out before _requestsSpaceId is overwritten below. On a change of space the
    // old rows go at once, while a refresh of the same space keeps them on view until the reply
    // arrives.
    const bool spaceChanged = !loadMore && _requestsSpaceId != spaceId;
    _spaceId = spaceId;
    _requestsSpaceId = spaceId;
    if (!loadMore) {
        _requestsCursor.clear();
        _hasMoreRequests = false;
        if (spaceChanged)
            _joinRequests = {};
        if (showLoading)
            _isLoadingRequests = true;
    }
    _requestsError.reset();
    notify();

    QPointer<SpaceInvitesProvider> self(this);
    auto useCase = _useCases.listRequests;
    const Result<SpaceJoinRequestsPage> result = co_await useCase->execute(spaceId, cursor);
    if (!self || _disposed || generation != _requestGeneration || _requestsSpaceId != spaceId)
        co_return;
    if (result.isFailure()) {
        // The cursor is left as it was, so a failed loadMore can be repeated from the same place.
        // A failed refresh has already cleared it and reports no further pages.
        _requestsError = result.error().message();
    } else {
        const SpaceJoinRequestsPage &page = *result.data();
        if (loadMore) {
            // One pass with a set: pages repeat ids, and the list may be long.
            QList<SpaceJoinRequest> merged = _joinRequests;
            // Held rows win over repeated ones: with a and b held and a page of b and c, the
            // result is a, b, c. This also covers rows that a server event put at the front before
            // their page was loaded.
            QSet<QString> seen;
            seen.reserve(merged.size() + page.requests.size());
            for (const SpaceJoinRequest &held : std::as_const(merged))
                seen.insert(held.id);
            for (const SpaceJoinRequest &request : page.requests) {
                if (!seen.contains(request.id)) {
                    seen.insert(request.id);
                    merged.append(request);
                }
            }
            _joinRequests = merged;
        } else {
            // A first page replaces the whole list, including rows gathered by earlier loadMore
            // calls, and the cursor below starts again from it.
            _joinRequests = page.requests;
        }
        _requestsCursor = page.nextCursor;
        _hasMoreRequests = !page.nextCursor.isEmpty();
    }
    _isLoadingRequests = false;
    notify();
}

// Shared course of an action: raise the busy mark, clear the last error, wait, lower the mark. An
// empty result means either a failure, with its text in _actionError, or a provider destroyed
// meanwhile, so callers must test it before touching a member. On success nothing is notified
// here; the caller has to do so after storing the result, which publishes the lowered mark
// together with the new data.
template <typename T>
QCoro::Task<std::optional<T>> SpaceInvitesProvider::runAction(
    std::function<void(bool busy)> mark, std::function<QCoro::Task<Result<T>>()> start)
{
    mark(true);
    _actionError.reset();
    notify();
    QPointer<SpaceInvitesProvider> self(this);
    QCoro::Task<Result<T>> request = start();
    const Result<T> result = co_await std::move(request);
    // This must come before mark(false), since the mark writes to members of the provider.
    if (!self)
        co_return std::nullopt;
    mark(false);
    if (result.isFailure()) {
        _actionError = result.error().message();
        notify();
        co_return std::nullopt;
    }
    co_return std::optional<T>(*result.data());
}

QCoro::Task<std::optional<GenerateSpaceInviteLinkResult>> SpaceInvitesProvider::generateLink(QString spaceId,
    QString label, int ttlMinutes, int maxUses, bool requireApproval, QStringList tagIds, bool isDefault)
{
    // A second call while one is running gets an empty result and sets no error, so _actionError
    // tells a failure from a refused overlap.
    if (_isGenerating)
        co_return std::nullopt;
    InviteLinkSpec spec;
    spec.ttlMinutes = ttlMinutes;
    spec.maxUses = maxUses;
    spec.requireApproval = requireApproval;
    spec.tagIds = tagIds;
    spec.label = label;
    spec.isDefault = isDefault;
    // The lambda below holds its own share of the use case and copies of the arguments, so the
    // request does not depend on the provider's members.
    auto useCase = _useCases.generateLink;
    QCoro::Task<std::optional<GenerateSpaceInviteLinkResult>> generating
        = runAction<GenerateSpaceInviteLinkResult>([this](bool busy) { _isGenerating = busy; },
            [useCase, spaceId, spec] { return useCase->execute(spaceId, spec); });
    const std::optional<GenerateSpaceInviteLinkResult> result = co_await std::move(generating);
    if (!result)
        co_return std::nullopt;
    const GenerateSpaceInviteLinkResult made = *result;
    // Kept for the view until clearGeneratedLink(), clear() or a default-link operation resets it;
    // the caller also gets its own copy.
    _lastGeneratedLink = made;
    upsertLink(made.link);
    co_return made;
}

void SpaceInvitesProvider::clearGeneratedLink()
{
    _lastGeneratedLink.reset();
    notify();
}

QCoro::Task<bool> SpaceInvitesProvider::revokeLink(QString spaceId, QString linkId)
{
    // The guard is per link: a second revoke of the same id is refused, while different links can
    // be revoked at the same time.
    if (_revokingLinkIds.contains(linkId))
        co_return false;
    auto useCase = _useCases.revokeLink;
    QCoro::Task<std::optional<SpaceInviteLink>> revoking
        = runAction<SpaceInviteLink>(markingIds(_revokingLinkIds, { linkId }),
            [useCase, spaceId, linkId] { return useCase->execute(spaceId, linkId); });
    const std::optional<SpaceInviteLink> revoked = co_await std::move(revoking);
    if (!revoked)
        co_return false;
    upsertLink(*revoked);
    co_return true;
}

// Replaces the default link in two requests: generate the new one, then revoke the old. With no
// default held it only makes one. An empty result can therefore also mean that the new link exists
// but the old one could not be revoked; _actionError then holds the reason.
QCoro::Task<std::optional<SpaceInviteLink>> SpaceInvitesProvider::recreateDefaultLinkAndCopy(QString spaceId)
{
    if (_isRecreatingDefault || _isGenerating)
        co_return std::nullopt;
    const std::optional<SpaceInviteLink> old = defaultLink();
    if (!old) {
        const std::optional<SpaceInviteLink> made = co_await ensureDefaultLinkAndCopy(spaceId);
        co_return made;
    }
    _isRecreatingDefault = true;
    // Raised as well so that generateLink() refuses calls until both requests are done. For the
    // same reason the use case is called directly below, as generateLink() would refuse this call
    // too.
    _isGenerating = true;
    _actionError.reset();
    notify();
    QPointer<SpaceInvitesProvider> self(this);
    // The new link first: a refused one leaves the old link and its waiting requests as they were.
    const QString oldLabel = old->fields().label;
    InviteLinkSpec spec;
    spec.isDefault = true;
    // A label of blanks only counts as missing and gets the standard one; otherwise the old label
    // is passed on untrimmed.
    spec.label = oldLabel.trimmed().isEmpty() ? QStringLiteral("Основная ссылка") : oldLabel;
    spec.requireApproval = old->fields().requireApproval;
    spec.tagIds = old->fields().tagIds;
    auto generate = _useCases.generateLink;
    const Result<GenerateSpaceInviteLinkResult> made = co_await generate->execute(spaceId, spec);
    if (!self)
        co_return std::nullopt;
    // Reset before the outcome is examined, so neither path leaves an earlier generated link on
    // show.
    _lastGeneratedLink.reset();
    if (made.isFailure()) {
        _actionError = made.error().message();
        _isRecreatingDefault = false;
        _isGenerating = false;
        notify();
        co_return std::nullopt;
    }
    const SpaceInviteLink link = made.data()->link;
    // The server hands the default over to the new link.
    SpaceInviteLink::Fields replaced = old->fields();
    // Done before the revoke so that the list does not hold two defaults while waiting, or after
    // the revoke has failed. The old link keeps its place and the new one goes to the front.
    replaced.isDefault = false;
    upsertLink(SpaceInviteLink(std::move(replaced)));
    upsertLink(link);

    auto revoke = _useCases.revokeLink;
    const Result<SpaceInviteLink> revoked = co_await revoke->execute(spaceId, old->linkId());
    if (!self)
        co_return std::nullopt;
    _isRecreatingDefault = false;
    _isGenerating = false;
    if (revoked.isFailure()) {
        // The old address still works: say so rather than report a new link.
        _actionError = revoked.error().message();
        notify();
        co_return std::nullopt;
    }
    SpaceInviteLink::Fields archived = revoked.data()->fields();
    // The reply may still carry the default mark; storing it unchanged would give the list a
    // second default.
    archived.isDefault = false;
    upsertLink(SpaceInviteLink(std::move(archived)));
    co_return link;
}

// Returns the held default without a request, or makes one that requires approval. The link is
// only handed back to the caller; nothing here writes to a clipboard.
QCoro::Task<std::optional<SpaceInviteLink>> SpaceInvitesProvider::ensureDefaultLinkAndCopy(QString spaceId)
{
    if (const std::optional<SpaceInviteLink> held = defaultLink())
        co_return held;
    QPointer<SpaceInvitesProvider> self(this);
    const std::optional<GenerateSpaceInviteLinkResult> made
        = co_await generateLink(spaceId, QStringLiteral("Основная ссылка"), 0, 0, true, QStringList(), true);
    // The pointer needs its own test because _lastGeneratedLink is written next.
    if (!self || !made)
        co_return std::nullopt;
    // The returned link is the one made here, whatever another call did to lastGeneratedLink meanwhile.
    _lastGeneratedLink.reset();
    notify();
    co_return made->link;
}

QCoro::Task<bool> SpaceInvitesProvider::updateDefaultLinkSettings(QString linkId, QString spaceId,
    std::optional<bool> enabled, std::optional<bool> requireApproval, std::optional<QStringList> tagIds)
{
    if (_isUpdatingDefault)
        co_return false;
    // Settings the caller left out stay empty in the change instead of being filled from the held
    // link.
    InviteLinkChange change;
    change.enabled = enabled;
    change.requireApproval = requireApproval;
    change.tagIds = tagIds;
    auto useCase = _useCases.updateLink;
    QCoro::Task<std::optional<SpaceInviteLink>> updating
        = runAction<SpaceInviteLink>([this](bool busy) { _isUpdatingDefault = busy; },
            [useCase, spaceId, linkId, change] { return useCase->execute(spaceId, linkId, change); });
    const std::optional<SpaceInviteLink> updated = co_await std::move(updating);
    if (!updated)
        co_return false;
    upsertLink(*updated);
    co_return true;
}

QCoro::Task<bool> SpaceInvitesProvider::updateAllowInviteLinks(bool allow, QString spaceId)
{
    if (_isUpdatingAllowLinks)
        co_return false;
    auto useCase = _useCases.updateAllowLinks;
    QCoro::Task<std::optional<bool>> updating = runAction<bool>([this](bool busy) { _isUpdatingAllowLinks = busy; },
        [useCase, spaceId, allow] { return useCase->execute(spaceId, allow); });
    const std::optional<bool> updated = co_await std::move(updating);
    // Tests whether there is a reply, not its value. Switching links off may well return false
    // inside the optional, and that still counts as success. The setting itself is not stored
    // here.
    if (!updated)
        co_return false;
    notify();
    co_return true;
}

QCoro::Task<bool> SpaceInvitesProvider::approveRequest(QString spaceId, QString requestId)
{
    const bool done = co_await decideRequest(spaceId, requestId, true);
    co_return done;
}

QCoro::Task<bool> SpaceInvitesProvider::rejectRequest(QString spaceId, QString requestId)
{
    const bool done = co_await decideRequest(spaceId, requestId, false);
    co_return done;
}

// Sends one decision and applies the returned record to the list. Approval and rejection share the
// busy set, so a request being approved cannot be rejected at the same time, while other requests
// can be decided in parallel.
QCoro::Task<bool> SpaceInvitesProvider::decideRequest(QString spaceId, QString requestId, bool approve)
{
    if (_mutatingRequestIds.contains(requestId))
        co_return false;
    auto approving = _useCases.approveRequest;
    auto rejecting = _useCases.rejectRequest;
    QCoro::Task<std::optional<SpaceJoinRequest>> deciding = runAction<SpaceJoinRequest>(
        markingIds(_mutatingRequestIds, { requestId }), [approve, approving, rejecting, spaceId, requestId] {
            return approve ? approving->execute(spaceId, requestId) : rejecting->execute(spaceId, requestId);
        });
    const std::optional<SpaceJoinRequest> decided = co_await std::move(deciding);
    if (!decided)
        co_return false;
    const SpaceJoinRequest record = *decided;
    QList<SpaceJoinRequest> updated;
    updated.reserve(_joinRequests.size());
    // Runs over the list as it is after the wait, so rows added meanwhile survive. A decided row
    // disappears, one the server still reports as pending is refreshed in place, and a record that
    // is not held is not added.
    for (const SpaceJoinRequest &held : std::as_const(_joinRequests)) {
        if (held.id != record.id)
            updated.append(held);
        else if (record.isPending())
            updated.append(record);
    }
    _joinRequests = updated;
    notify();
    co_return true;
}

QCoro::Task<bool> SpaceInvitesProvider::bulkApproveRequests(QString spaceId, QStringList requestIds)
{
    if (requestIds.isEmpty())
        co_return false;
    auto useCase = _useCases.bulkApproveRequests;
    QCoro::Task<std::optional<BulkApproveJoinRequestsResult>> approving
        = runAction<BulkApproveJoinRequestsResult>(markingIds(_mutatingRequestIds, requestIds),
            [useCase, spaceId, requestIds] { return useCase->execute(spaceId, requestIds); });
    const std::optional<BulkApproveJoinRequestsResult> result = co_await std::move(approving);
    if (!result)
        co_return false;
    // Only ids the server confirms are removed. If a, b and c were sent and a and c came back, b
    // stays in the list, and the call still returns true. The named copy lets begin() and end()
    // refer to the same list.
    const QStringList approvedList = result->approvedIds;
    const QSet<QString> approved(approvedList.begin(), approvedList.end());
    QList<SpaceJoinRequest> kept;
    kept.reserve(_joinRequests.size());
    for (const SpaceJoinRequest &held : std::as_const(_joinRequests)) {
        if (!approved.contains(held.id))
            kept.append(held);
    }
    _joinRequests = kept;
    notify();
    co_return true;
}

// Applies a join request event to the list: an unknown id becomes a new row at the front, and a
// known one can only have its name changed. A repeated event thus adds no second row, and an empty
// name never overwrites a held one.
void SpaceInvitesProvider::onJoinRequested(const QString &spaceId, const QString &linkId, const QString &requestId,
    const QString &userId, const QString &displayName)
{
    if (!_spaceId || spaceId != *_spaceId)
        return;
    const QString name = displayName.trimmed();
    // By position: iterators of a shared list do not survive its copy being written.
    qsizetype heldAt = -1;
    for (qsizetype i = 0; i < _joinRequests.size() && heldAt < 0; ++i) {
        if (_joinRequests.at(i).id == requestId)
            heldAt = i;
    }
    if (heldAt < 0) {
        SpaceJoinRequest request;
        request.id = requestId;
        request.spaceId = spaceId;
        request.linkId = linkId;
        request.userId = userId;
        request.displayName = name;
        QList<SpaceJoinRequest> updated { request };
        updated.append(_joinRequests);
        _joinRequests = updated;
        notify();
    } else if (!name.isEmpty() && name != _joinRequests.at(heldAt).displayName.trimmed()) {
        QList<SpaceJoinRequest> updated = _joinRequests;
        updated[heldAt].displayName = name;
        _joinRequests = updated;
        notify();
    }
    // The event came without a name: the list has it.
    if (name.isEmpty())
        startQuietRequests(spaceId);
}

qsizetype SpaceInvitesProvider::indexOfLink(const QString &linkId) const
{
    for (qsizetype i = 0; i < _links.size(); ++i) {
        if (_links.at(i).linkId() == linkId)
            return i;
    }
    return -1;
}

// The index must come from indexOfLink() with no wait in between, because another task may replace
// _links. Listeners are not told here, so that callers can combine this with further changes
// before one notify().
void SpaceInvitesProvider::replaceLink(qsizetype index, SpaceInviteLink::Fields fields)
{
    QList<SpaceInviteLink> updated = _links;
    updated[index] = SpaceInviteLink(std::move(fields));
    _links = updated;
}

// Replaces a known link where it stands and puts an unknown one at the front. It always notifies,
// which is also how actions publish their lowered busy marks.
void SpaceInvitesProvider::upsertLink(const SpaceInviteLink &link)
{
    if (const qsizetype index = indexOfLink(link.linkId()); index >= 0) {
        replaceLink(index, link.fields());
    } else {
        QList<SpaceInviteLink> updated { link };
        updated.append(_links);
        _links = updated;
    }
    notify();
}

void SpaceInvitesProvider::startQuietLinks(const QString &spaceId)
{
    // The pointer and id are parameters, not captures: a coroutine copies its parameters into its
    // frame, whereas captures live in the lambda object, which is gone once this function returns.
    // The id also has to be a copy because callers may pass *_spaceId, which loadLinks() assigns.
    auto run = [](QPointer<SpaceInvitesProvider> provider, QString id) -> QCoro::Task<> {
        if (provider)
            co_await provider->loadLinks(std::move(id), false);
    };
    launchTask(this, run(QPointer<SpaceInvitesProvider>(this), spaceId), "start quiet links");
}

void SpaceInvitesProvider::startQuietRequests(const QString &spaceId)
{
    // Takes parameters instead of captures for the same reason as in startQuietLinks(). The load
    // starts at the first page and supersedes any request load still under way.
    auto run = [](QPointer<SpaceInvitesProvider> provider, QString id) -> QCoro::Task<> {
        if (provider)
            co_await provider->loadRequests(std::move(id), false, false);
    };
    launchTask(this, run(QPointer<SpaceInvitesProvider>(this), spaceId), "start quiet requests");
}

void SpaceInvitesProvider::clear()
{
    // Raised so that replies still on their way find a different number and cannot refill the
    // emptied lists. The busy marks are not reset here, because a running action lowers its own
    // when it ends.
    ++_linkGeneration;
    ++_requestGeneration;
    _spaceId.reset();
    _requestsSpaceId.reset();
    _links = {};
    _joinRequests = {};
    _isLoadingLinks = false;
    _isLoadingRequests = false;
    _linksError.reset();
    _requestsError.reset();
    _requestsCursor.clear();
    _hasMoreRequests = false;
    _actionError.reset();
    _lastGeneratedLink.reset();
    notify();
}

// Ends the provider's work before destruction: event handlers are cancelled, replies to running
// loads are dropped and changed() is no longer emitted. The flag is never lowered again, so a
// disposed provider cannot be put back to use.
void SpaceInvitesProvider::dispose()
{
    _disposed = true;
    for (EventSubscription &subscription : _subscriptions)
        subscription.cancel();
    _subscriptions.clear();
}

void SpaceInvitesProvider::notify()
{
    if (!_disposed)
        _batcher.mark();
}

#include "moc_space_invites_provider.cpp"
