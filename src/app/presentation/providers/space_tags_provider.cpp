/*
 * Replies of the tag use cases are gathered into one set of fields that the getters read: tag
 * order, tags by id, assignments per user, and two lookups derived from these. Loads are
 * coroutines that take a number before they wait and compare it afterwards, so a late reply to a
 * superseded request is dropped. Changes go through mutate() or batchMutate(), which send the
 * request and then call refresh() instead of editing the fields themselves. Server events reach
 * the same refresh() through startRefresh(), and notify() marks the batcher that emits changed().
 */
#include "presentation/providers/space_tags_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/server_event_stream.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/tags/space_tag_use_cases.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

SpaceTagsProvider::SpaceTagsProvider(std::shared_ptr<GetSpacePermissionsCatalogUseCase> getCatalog,
    std::shared_ptr<GetSpaceTagAssignmentsUseCase> getAssignments, std::shared_ptr<GetSpaceTagsUseCase> getTags,
    std::shared_ptr<GetUserSpaceTagsUseCase> getUserSpaceTags, std::shared_ptr<ManageSpaceTagUseCase> manageTag,
    ServerEventStream &serverEvents, QObject *parent)
    : QObject(parent)
    , _getCatalog(std::move(getCatalog))
    , _getAssignments(std::move(getAssignments))
    , _getTags(std::move(getTags))
    , _getUserSpaceTags(std::move(getUserSpaceTags))
    , _manageTag(std::move(manageTag))
    , _batcher(this, [this] {
        // notify() tests the flag when a change is marked; it is tested again here because
        // dispose() may come between the mark and this callback.
        if (!_disposed)
            emit changed();
    })
{
    _tagsUpdated = serverEvents.on<server::SpaceTagsUpdated>(
        [this](const server::SpaceTagsUpdated &event) {
            // Events for other spaces are ignored, since their tags are asked for when they are
            // loaded. Before a space is held there is nothing to reload.
            if (!event.spaceId.isEmpty() && _spaceId && event.spaceId == *_spaceId)
                startRefresh();
        },
        this);
}

SpaceTagsProvider::~SpaceTagsProvider() = default;

QList<SpaceTag> SpaceTagsProvider::tags() const
{
    QList<SpaceTag> list;
    // The map is sorted by id, so the server's order has to come from _tagOrder. setTags() fills
    // both together, which is why the lookup finds a tag for each id.
    list.reserve(_tagOrder.size());
    for (const QString &id : _tagOrder)
        list.append(_tagsById.value(id));
    return list;
}

QStringList SpaceTagsProvider::tagIdsForUser(const QString &userId) const
{
    return _assignments.value(userId);
}

QList<SpaceTag> SpaceTagsProvider::tagsForUser(const QString &userId) const
{
    // Sorted once per change of tags or assignments: lists ask per row and paint.
    const auto cached = _sortedTagsByUser.constFind(userId);
    // A user without tags is cached too, as an empty list, so a hit is told by the iterator and
    // not by the content.
    if (cached != _sortedTagsByUser.constEnd())
        return *cached;
    // The lower-cased name is kept beside the tag, so it is computed once per tag and not again in
    // each comparison of the sort.
    QList<QPair<QString, SpaceTag>> keyed;
    for (const QString &id : _assignments.value(userId)) {
        // An assignment may still name a tag that has been deleted.
        const auto tag = _tagsById.constFind(id);
        if (tag != _tagsById.constEnd())
            keyed.append({ tag->name.toLower(), *tag });
    }
    // Tags whose names differ in case alone compare equal; the stable sort leaves them in the
    // order of the assignment, so "Admin" and "admin" do not swap places between calls.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const QPair<QString, SpaceTag> &a, const QPair<QString, SpaceTag> &b) { return a.first < b.first; });
    QList<SpaceTag> list;
    list.reserve(keyed.size());
    for (const auto &entry : std::as_const(keyed))
        list.append(entry.second);
    // The cache is filled from a const getter. Code that changes _tagsById or _assignments must
    // clear it, as setTags(), rebuildCounts(), holdSpace() and clear() do, or rows keep showing
    // old tags.
    _sortedTagsByUser.insert(userId, list);
    return list;
}

QStringList SpaceTagsProvider::userIdsForTag(const QString &tagId) const
{
    return _usersByTag.value(tagId);
}

int SpaceTagsProvider::usersCountForTag(const QString &tagId) const
{
    const auto found = _usersByTag.constFind(tagId);
    return found == _usersByTag.constEnd() ? 0 : int(found->size());
}

// Inverts user-to-tags into tag-to-users. It must run after _assignments changes, because
// userIdsForTag() and usersCountForTag() read the result alone.
void SpaceTagsProvider::rebuildCounts()
{
    _sortedTagsByUser.clear();
    // Once per reload, so lists asking per row stay linear.
    _usersByTag.clear();
    for (auto it = _assignments.cbegin(); it != _assignments.cend(); ++it) {
        for (const QString &tagId : it.value()) {
            QStringList &users = _usersByTag[tagId];
            // One user's tags are handled in a single run, so a tag named twice for that user
            // finds the user as the last entry. With "u1" carrying [t1, t1], t1 lists u1 once and
            // counts 1.
            if (users.isEmpty() || users.constLast() != it.key())
                users.append(it.key());
        }
    }
}

// Asked after each wait of a tag load, once the QPointer has shown that the object still exists.
// The space is compared as well as the number, because clear() and a permission load for another
// space change the held space without raising _loadGeneration.
bool SpaceTagsProvider::isCurrent(quint64 generation, const QString &spaceId) const
{
    return !_disposed && generation == _loadGeneration && _spaceId == spaceId;
}

void SpaceTagsProvider::holdSpace(const QString &spaceId)
{
    // A reload of the held space keeps its data, so the screen goes on showing it until the reply
    // comes.
    if (_spaceId == spaceId)
        return;
    // Another space's tags and permissions must never show as this one's.
    const bool hadSpace = _spaceId.has_value();
    _spaceId = spaceId;
    _memberIds.clear();
    _membersLoaded = false;
    _tagOrder.clear();
    _tagsById.clear();
    _assignments.clear();
    _usersByTag.clear();
    _sortedTagsByUser.clear();
    _canManageTags = false;
    _tagLimits = SpaceTagLimits::zero();
    _effectivePermissions.clear();
    _permissionsLoaded = false;
    _permissionCatalog.clear();
    _error.reset();
    // For the first space the fields were empty before and still are, so listeners have nothing
    // new to read.
    if (hadSpace)
        notify();
}

// Replaces the whole set. A tag without an id is dropped, since nothing could look it up or assign
// it. For ids a, b, a the order is a, b, and a has the content of the last entry.
void SpaceTagsProvider::setTags(const QList<SpaceTag> &tags)
{
    _sortedTagsByUser.clear();
    _tagOrder.clear();
    _tagsById.clear();
    for (const SpaceTag &tag : tags) {
        if (tag.id.isEmpty())
            continue;
        // A later tag with the same id takes the earlier one's place.
        if (!_tagsById.contains(tag.id))
            _tagOrder.append(tag.id);
        _tagsById.insert(tag.id, tag);
    }
}

// Runs in up to three steps: tags, assignments, then the permission catalogue. A failure in the
// first two ends the load with the error set and leaves what was held for this space; a failed
// catalogue still keeps the new tags and assignments.
QCoro::Task<> SpaceTagsProvider::loadForMembers(QString spaceId, QStringList memberUserIds)
{
    const quint64 generation = ++_loadGeneration;
    holdSpace(spaceId);
    // The superseded load returns early on its old number and does not lower the flag itself.
    _isLoading = false; // a tag-only load this one supersedes
    // Repeats are removed but the order of first appearance is kept, because the prefix comparison
    // below depends on it.
    QStringList unique;
    for (const QString &id : std::as_const(memberUserIds)) {
        if (!unique.contains(id))
            unique << id;
    }
    // A list that goes on from the one loaded (the member list's next page)
    // asks only for the members it adds: the tags and the others'
    // assignments are current, and "space.tags.updated" keeps them so.
    const bool continues = _membersLoaded && unique.size() > _memberIds.size()
        && std::equal(_memberIds.cbegin(), _memberIds.cend(), unique.cbegin());
    // With [a, b] loaded, [a, b, c] asks for c alone. [b, a, c] is not a continuation and [a, b]
    // adds nobody, so both are loaded in full.
    const QStringList asked = continues ? unique.mid(_memberIds.size()) : unique;
    _memberIds = unique;
    // Stays false until the load has come through, so a failed or superseded page makes the next
    // call start over instead of building on a gap.
    _membersLoaded = false;

    // The object may be destroyed during a wait. The QPointer shows that afterwards, and the local
    // shared pointers keep the use cases alive for the calls already made.
    QPointer<SpaceTagsProvider> self(this);
    auto getTags = _getTags;
    auto getAssignments = _getAssignments;
    auto getCatalog = _getCatalog;

    const bool couldManageTags = continues && _canManageTags;
    if (!continues) {
        const Result<SpaceTagsData> tags = co_await getTags->execute(spaceId);
        if (!self || !isCurrent(generation, spaceId))
            co_return;
        if (tags.isFailure()) {
            _error = tags.error().message();
            notify();
            co_return;
        }
        setTags(tags.data()->tags);
        _canManageTags = tags.data()->canManageTags;
    }

    const Result<SpaceTagAssignmentsData> assignments = co_await getAssignments->execute(spaceId, asked);
    if (!self || !isCurrent(generation, spaceId))
        co_return;
    if (assignments.isFailure()) {
        _error = assignments.error().message();
        notify();
        co_return;
    }
    // A full load also drops members who are no longer asked for; a further page adds its entries
    // to those held.
    if (!continues)
        _assignments.clear();
    for (const SpaceTagAssignment &entry : assignments.data()->assignments) {
        if (!entry.userId.isEmpty())
            _assignments.insert(entry.userId, entry.tagIds);
    }
    rebuildCounts();
    // Either reply may grant the right here. If the catalogue is then loaded, its own flag has the
    // last word.
    _canManageTags = _canManageTags || assignments.data()->canManageTags;
    // Reset before the catalogue is asked, so that an error from that step is still there when
    // _membersLoaded is decided.
    _error.reset();

    // The catalogue a further page found held already stays.
    if (_canManageTags && !couldManageTags) {
        const Result<SpacePermissionsCatalog> catalog = co_await getCatalog->execute(spaceId);
        if (!self || !isCurrent(generation, spaceId))
            co_return;
        if (catalog.isFailure()) {
            _error = catalog.error().message();
        } else {
            const SpacePermissionsCatalog &data = *catalog.data();
            _effectivePermissions = data.effectivePermissions;
            _permissionsLoaded = true;
            _canManageTags = data.canManageTags;
            _permissionCatalog = data.permissions;
            _tagLimits = data.tagLimits;
        }
    }
    if (!_canManageTags) {
        _permissionCatalog.clear();
        _tagLimits = SpaceTagLimits::zero();
    }
    _membersLoaded = !_error.has_value();
    notify();
}

QCoro::Task<> SpaceTagsProvider::loadTagsOnly(QString spaceId)
{
    const quint64 generation = ++_loadGeneration;
    holdSpace(spaceId);
    // With the member list emptied, a later loadForMembers() is a full load. Assignments already
    // held for the same space stay readable.
    _memberIds.clear();
    _membersLoaded = false;
    _isLoading = true;
    _error.reset();
    notify();

    QPointer<SpaceTagsProvider> self(this);
    auto getTags = _getTags;
    const Result<SpaceTagsData> tags = co_await getTags->execute(spaceId);
    if (!self || !isCurrent(generation, spaceId))
        co_return;
    if (tags.isFailure()) {
        _error = tags.error().message();
    } else {
        setTags(tags.data()->tags);
        _canManageTags = tags.data()->canManageTags;
        _error.reset();
    }
    _isLoading = false;
    notify();
}

// Numbered apart from the tag loads, so both can run for the same space without cancelling each
// other. For another space, holdSpace() makes a running tag load stale.
QCoro::Task<> SpaceTagsProvider::loadCurrentUserPermissions(QString spaceId, QString userId)
{
    if (spaceId.isEmpty() || userId.isEmpty())
        co_return;
    holdSpace(spaceId);
    _currentUserId = userId;
    _permissionsLoaded = false;
    const quint64 request = ++_permissionsRequest;
    _permissionsAsked = PermissionsKey { spaceId, userId };

    QPointer<SpaceTagsProvider> self(this);
    auto useCase = _getUserSpaceTags;
    const Result<UserSpaceTagsData> result = co_await useCase->execute(spaceId, userId);
    if (!self)
        co_return;
    // A newer request has put its own key here, and that one must stay until its own reply.
    if (_permissionsRequest == request)
        _permissionsAsked.reset();
    // A newer permission load, or a change of the held space or user, makes the
    // reply void: replies to crossing requests may arrive in any order.
    if (_disposed || request != _permissionsRequest || _spaceId != spaceId || _currentUserId != userId)
        co_return;
    // The earlier permissions stay readable, but permissionsLoaded() is false and the key is gone,
    // so the next ensurePermissionsLoaded() asks again.
    if (result.isFailure()) {
        consolePrint(lcPresentation(),
            QStringLiteral("SpaceTagsProvider: Failed to load current user permissions: ") + result.error().message());
        co_return;
    }
    _effectivePermissions = result.data()->effectivePermissions;
    _canManageTags = result.data()->canManageTags;
    _permissionsLoaded = true;
    notify();
}

// When the same load is already on its way this returns at once without waiting for it, so callers
// must read permissionsLoaded() or listen for changed().
QCoro::Task<> SpaceTagsProvider::ensurePermissionsLoaded(QString spaceId, QString userId)
{
    // Loaded for another user (a sign-in on the same machine) counts as not
    // loaded. A load of the same already on its way is not asked again.
    if (_spaceId == spaceId && _currentUserId == userId
        && (_permissionsLoaded || _permissionsAsked == PermissionsKey { spaceId, userId }))
        co_return;
    co_await loadCurrentUserPermissions(std::move(spaceId), std::move(userId));
}

QCoro::Task<> SpaceTagsProvider::refresh()
{
    if (!_spaceId)
        co_return;
    // Copied, because the held space and user can change during the waits below.
    const QString spaceId = *_spaceId;
    const QString userId = _currentUserId.value_or(QString());
    QPointer<SpaceTagsProvider> self(this);
    // The tags changed: everything held is asked again.
    _membersLoaded = false;
    // The member load goes first and the permission load second, so the latter's reply decides
    // _canManageTags and the effective permissions. It runs even when the member load failed, as
    // long as the same space is held.
    co_await loadForMembers(spaceId, _memberIds);
    if (!self || _spaceId != spaceId || userId.isEmpty())
        co_return;
    co_await loadCurrentUserPermissions(spaceId, userId);
}

void SpaceTagsProvider::startRefresh()
{
    // A burst of events while a reload runs becomes one follow-up reload.
    if (_refreshRunning) {
        _refreshQueued = true;
        return;
    }
    _refreshRunning = true;
    ++_serverReloads;
    // The lambda captures nothing and gets the provider as a parameter: parameters live in the
    // coroutine's frame, while captures would end with the lambda object.
    auto run = [](QPointer<SpaceTagsProvider> provider) -> QCoro::Task<> {
        try {
            if (provider)
                co_await provider->refresh();
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(), QStringLiteral("SpaceTagsProvider: Refresh failed - ") + errorTextForm(e));
        }
        if (!provider)
            co_return;
        provider->_refreshRunning = false;
        // The mark is taken down before the follow-up starts, so an event during that one can
        // queue another. Five events during one reload lead to one more reload, not five.
        if (std::exchange(provider->_refreshQueued, false))
            provider->startRefresh();
    };
    launchTask(this, run(QPointer<SpaceTagsProvider>(this)), "start refresh");
}

QString SpaceTagsProvider::otherSpaceHeldText()
{
    return QStringLiteral("The tags of this space are no longer loaded");
}

// With no space held the change is refused silently; the error text is for the case that another
// space took its place.
bool SpaceTagsProvider::holdsForChange(const QString &spaceId)
{
    if (!_spaceId)
        return false;
    if (*_spaceId == spaceId)
        return true;
    _error = otherSpaceHeldText();
    notify();
    return false;
}

QCoro::Task<SpaceTagsProvider::Change> SpaceTagsProvider::createTag(
    QString spaceId, QString name, QString color, QString icon, bool isMentionable, QStringList permissions)
{
    SpaceTagManageRequest request;
    request.action = SpaceTagAction::create;
    request.name = name;
    request.permissions = permissions;
    request.isMentionable = isMentionable;
    request.color = color;
    request.icon = icon;
    co_return co_await mutate(std::move(spaceId), std::move(request));
}

QCoro::Task<SpaceTagsProvider::Change> SpaceTagsProvider::updateTag(QString spaceId, QString tagId, QString name,
    QString color, QString icon, bool isMentionable, QStringList permissions)
{
    SpaceTagManageRequest request;
    request.action = SpaceTagAction::update;
    request.id = tagId;
    request.name = name;
    request.permissions = permissions;
    request.isMentionable = isMentionable;
    request.color = color;
    request.icon = icon;
    co_return co_await mutate(std::move(spaceId), std::move(request));
}

QCoro::Task<bool> SpaceTagsProvider::deleteTag(QString spaceId, QString tagId)
{
    SpaceTagManageRequest request;
    request.action = SpaceTagAction::remove;
    request.id = tagId;
    const Change change = co_await mutate(std::move(spaceId), std::move(request));
    co_return change.accepted;
}

QCoro::Task<bool> SpaceTagsProvider::assignTagToUsers(QString spaceId, QString tagId, QStringList userIds)
{
    co_return co_await changeMembers(
        std::move(spaceId), SpaceTagAction::addMember, std::move(tagId), std::move(userIds));
}

QCoro::Task<bool> SpaceTagsProvider::unassignTagFromUsers(QString spaceId, QString tagId, QStringList userIds)
{
    co_return co_await changeMembers(
        std::move(spaceId), SpaceTagAction::removeMember, std::move(tagId), std::move(userIds));
}

QCoro::Task<bool> SpaceTagsProvider::changeMembers(
    QString spaceId, SpaceTagAction action, QString tagId, QStringList userIds)
{
    SpaceTagManageRequest request;
    request.action = action;
    request.id = tagId;
    request.targetUserIds = userIds;
    const Change change = co_await mutate(std::move(spaceId), std::move(request));
    co_return change.accepted;
}

QCoro::Task<SpaceTagsProvider::Change> SpaceTagsProvider::mutate(QString spaceId, SpaceTagManageRequest request)
{
    if (!holdsForChange(spaceId))
        co_return Change {};
    _error.reset();
    notify();
    QPointer<SpaceTagsProvider> self(this);
    auto useCase = _manageTag;
    // Copied before the wait, since a load of another space sets _tagLimits back to zero.
    const SpaceTagLimits limits = _tagLimits;
    const Result<std::optional<SpaceTag>> result = co_await useCase->execute(spaceId, std::move(request), limits);
    if (!self)
        co_return Change {};
    // A refused change leaves the server's tags as they were, so there is no reload.
    if (result.isFailure()) {
        _error = result.error().message();
        notify();
        co_return Change {};
    }
    // The acceptance is settled here. A reload that fails afterwards sets error() but does not
    // turn the result into a failure.
    Change change { true, *result.data() };
    co_await refresh();
    if (self)
        notify();
    co_return change;
}

QCoro::Task<bool> SpaceTagsProvider::batchMutate(QString spaceId, QList<SpaceTagManageRequest> requests)
{
    // Nothing to send counts as success, and that includes the case of no held space, unlike in
    // mutate().
    if (!_spaceId || requests.isEmpty())
        co_return true;
    if (!holdsForChange(spaceId))
        co_return false;
    _error.reset();
    notify();
    QPointer<SpaceTagsProvider> self(this);
    auto useCase = _manageTag;
    const SpaceTagLimits limits = _tagLimits;
    std::vector<QCoro::Task<Result<std::optional<SpaceTag>>>> running;
    running.reserve(requests.size());
    // A QCoro task starts when it is created, so the requests are under way before the first one
    // is awaited.
    for (const SpaceTagManageRequest &request : std::as_const(requests))
        running.push_back(useCase->execute(spaceId, request, limits));
    std::optional<QString> firstFailure;
    // All tasks are awaited even after a failure, in request order. If the first and third fail,
    // the first one's message is kept, whichever reply came earlier.
    for (auto &task : running) {
        const Result<std::optional<SpaceTag>> result = co_await std::move(task);
        if (result.isFailure() && !firstFailure)
            firstFailure = result.error().message();
    }
    if (!self)
        co_return false;
    if (firstFailure) {
        _error = firstFailure;
        notify();
    }
    // Some of the requests may have been accepted beside a failed one, so the state is asked again
    // in both cases.
    co_await refresh();
    if (!self)
        co_return false;
    // The reload clears the error on success; a failed change keeps its text.
    if (firstFailure)
        _error = firstFailure;
    notify();
    co_return !firstFailure.has_value();
}

// The load counters are left alone, so numbers given out earlier are not used again. Running loads
// find no held space on their return and drop their replies.
void SpaceTagsProvider::clear()
{
    _spaceId.reset();
    _currentUserId.reset();
    _permissionsAsked.reset();
    _memberIds.clear();
    _membersLoaded = false;
    _tagOrder.clear();
    _tagsById.clear();
    _assignments.clear();
    _usersByTag.clear();
    _sortedTagsByUser.clear();
    _effectivePermissions.clear();
    _permissionCatalog.clear();
    _canManageTags = false;
    _permissionsLoaded = false;
    _tagLimits = SpaceTagLimits::zero();
    _error.reset();
    _isLoading = false;
    notify();
}

// The data stays readable, but running loads discard their replies and changed() is no longer
// emitted.
void SpaceTagsProvider::dispose()
{
    _disposed = true;
    _tagsUpdated.cancel();
}

void SpaceTagsProvider::notify()
{
    if (!_disposed)
        _batcher.mark();
}

#include "moc_space_tags_provider.cpp"
