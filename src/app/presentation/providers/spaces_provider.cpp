/*
 * Keeps the list of spaces and the selected one, and tells listeners when either changes. The list
 * comes from loadSpaces(), from a SpacesLoadedEvent, or piecemeal from server frames, and after a
 * whole list restoreSelectedSpace() settles the selection. State is written through small setters
 * that raise _revision on a real difference; notify() marks the batcher, and flushNotification()
 * emits changed() if the revision has moved. Coroutines remember _epoch before they wait and give
 * up when clear() has raised it, while _choices tells a restore that a newer selection was made
 * meanwhile.
 */
#include "presentation/providers/spaces_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/network/connection_manager.h"
#include "core/storage/storage_repository.h"
#include "domain/entities/space_invite_link.h"
#include "domain/events/space_events.h"
#include "domain/events/space_invite_events.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/spaces/create_space_use_case.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"

#include <algorithm>

namespace {

const QString kNoConnection = QStringLiteral("Нет соединения с сервером");

// Every field the same. Compared field by field: a list of thousands of
// spaces is compared on every reload.
bool sameContent(const Space &a, const Space &b)
{
    return a.isSameSnapshot(b) && a.createdAt() == b.createdAt() && a.limits() == b.limits();
}

bool sameContent(const QList<Space> &a, const QList<Space> &b)
{
    if (a.size() != b.size())
        return false;
    // QList copies share their storage until one is modified, so the same pointer with the same
    // size means the same elements. This spares the walk when a list comes back unchanged.
    if (a.constData() == b.constData())
        return true;
    // Compared by position, so the same spaces in another order count as a change.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameContent(a[i], b[i]))
            return false;
    }
    return true;
}

QStringList idsOf(const QList<Space> &spaces)
{
    QStringList ids;
    for (const Space &space : spaces)
        ids << space.spaceId();
    return ids;
}

// The stored choice is written in the background; a failed write changes nothing.
QCoro::Task<> writeSelection(std::shared_ptr<StorageRepository> storage, QString spaceId)
{
    try {
        co_await storage->write(SpacesProvider::selectedSpaceKey, spaceId);
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("SpacesProvider: Failed to store the selected space - ") + errorTextForm(e));
    }
}

} // namespace

SpacesProvider::SpacesProvider(ConnectionManager *connectionManager, std::shared_ptr<CreateSpaceUseCase> createSpace,
    EventBus &bus, std::shared_ptr<LoadSpacesUseCase> loadSpaces, std::shared_ptr<StorageRepository> storage,
    ServerEventStream &server, QObject *parent)
    : QObject(parent)
    , _connectionManager(connectionManager)
    , _createSpace(std::move(createSpace))
    , _bus(bus)
    , _loadSpaces(std::move(loadSpaces))
    , _storage(std::move(storage))
    , _batcher(this, [this] { flushNotification(); })
{
    subscribeToServer(server);
    _loadedSubscription = _bus.on<SpacesLoadedEvent>(
        [this](const SpacesLoadedEvent &event) { launchTask(this, onSpacesLoaded(event.spaces), "on spaces loaded"); },
        this);
    _connectedSubscription = _bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // A reconnect, a running load or a filled list needs no first-load indicator.
            // Otherwise the flag is raised without starting a load here; onSpacesLoaded() or
            // onLoadFailed() lowers it.
            if (event.isReconnected || _isLoading || !_spaces.isEmpty())
                return;
            // The catch-up's first load brings the list (or its failure).
            _awaitingFirstList = true;
            setLoading(true);
            notify();
        },
        this);
    _updatedSubscription
        = _bus.on<SpaceUpdatedEvent>([this](const SpaceUpdatedEvent &event) { onSpaceUpdated(event.space); }, this);
    _loadFailedSubscription = _bus.on<SpacesLoadFailedEvent>(
        [this](const SpacesLoadFailedEvent &event) { onLoadFailed(event.message); }, this);
}

SpacesProvider::~SpacesProvider() = default;

void SpacesProvider::dispose()
{
    // Set for the coroutines that are waiting now: they test it on resuming and leave the state
    // alone.
    _disposed = true;
    _serverSubscriptions.clear();
    _loadedSubscription.cancel();
    _connectedSubscription.cancel();
    _updatedSubscription.cancel();
    _loadFailedSubscription.cancel();
}

// Waits for the connection, fetches the list, announces it and then restores the selection. The
// loading flag is lowered at the end, so listeners see the list and its selection settled together
// with it.
QCoro::Task<> SpacesProvider::loadSpaces()
{
    // A call during a running load is dropped, not queued. The wait begun by the first connection
    // counts as such a load.
    if (_isLoading || _disposed)
        co_return;
    // This load reports its own outcome; a first-connection mark is over.
    _awaitingFirstList = false;
    const quint64 epoch = _epoch;
    QPointer<SpacesProvider> self(this);
    setLoading(true);
    setError(std::nullopt);
    notify();

    // Stays false when there is no manager, when the wait ends unconnected and when it throws, so
    // the three cases share one error text.
    bool connected = false;
    try {
        if (_connectionManager) {
            const bool up = co_await _connectionManager->waitUntilConnected(connectionWait);
            connected = up;
        }
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("SpacesProvider: Waiting for the connection failed - ") + errorTextForm(e));
    }
    // The loading flag needs no care on this exit, because clear() has lowered it already.
    if (!self || self->_disposed || self->_epoch != epoch)
        co_return;

    if (!connected) {
        setError(kNoConnection);
    } else {
        auto useCase = _loadSpaces;
        const Result<QList<Space>> result = co_await useCase->execute();
        if (!self || self->_disposed || self->_epoch != epoch)
            co_return;
        // The list held so far stays in place, so a failed reload shows an error beside the old
        // spaces.
        if (result.isFailure()) {
            const QString message = result.error().message();
            setError(message);
            consolePrint(lcPresentation(), QStringLiteral("SpacesProvider: Failed to load spaces - ") + message);
        } else {
            const QList<Space> spaces = *result.data();
            // Stored before the event goes out, so handlers that ask this provider find the new
            // list.
            setSpaces(spaces);
            setListLoaded(true);
            // This class subscribes to the event as well, so onSpacesLoaded() handles it too. The
            // list is stored by then, and its setSpaces() normally finds no difference.
            _bus.publish<SpacesLoadedEvent>(spaces);
            consoleDebug(lcPresentation(), QStringLiteral("SpacesProvider: Loaded %1 spaces").arg(spaces.size()));
            if (spaces.isEmpty()) {
                consoleDebug(lcPresentation(), QStringLiteral("SpacesProvider: No spaces found"));
            } else {
                QStringList names;
                for (const Space &space : spaces)
                    names << space.name();
                consoleDebug(
                    lcPresentation(), QStringLiteral("SpacesProvider: Space IDs: ") + spaceListText(idsOf(spaces)));
                consoleDebug(lcPresentation(), QStringLiteral("SpacesProvider: Space names: ") + spaceListText(names));
            }
            // False means that the state was cleared or disposed during the restore; the flags
            // then belong to whoever did that.
            const bool current = co_await restoreSelectedSpace(epoch);
            if (!self || !current)
                co_return;
        }
    }
    setLoading(false);
    notify();
}

// Picks the current space after a list has arrived: a choice made meanwhile, then the stored one,
// then the first in the list. Returns false when the caller must stop because its epoch is over.
QCoro::Task<bool> SpacesProvider::restoreSelectedSpace(quint64 epoch)
{
    QPointer<SpacesProvider> self(this);
    auto storage = _storage;
    // Compared after the read. A higher count shows that selectSpace() or createSpace() ran in
    // between.
    const quint64 choices = _choices;
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(selectedSpaceKey);
    } catch (const std::exception &e) {
        // An unreadable choice counts as none; the first space is taken instead.
        consolePrint(lcPresentation(),
            QStringLiteral("SpacesProvider: Failed to read the selected space - ") + errorTextForm(e));
    }
    if (!self || self->_disposed || self->_epoch != epoch)
        co_return false;
    // A space chosen while the store answered (a join, a tap) is newer than
    // what the store held when it was asked; its write may still be on the way.
    if (_choices != choices && _currentSpace) {
        const QString chosen = _currentSpace->spaceId();
        // The newer choice is kept if the list still has it. No event is published here, since the
        // method that made the choice announces it. If it has left the list, the stored choice is
        // tried.
        if (std::any_of(
                _spaces.cbegin(), _spaces.cend(), [&chosen](const Space &space) { return space.spaceId() == chosen; }))
            co_return true;
    }

    std::optional<Space> restored;
    // A stored id that is not in the list restores nothing. With "s7" stored and s1, s2 listed, s1
    // becomes current and is written in place of "s7".
    if (stored && !stored->isEmpty()) {
        for (const Space &space : std::as_const(_spaces)) {
            if (space.spaceId() == *stored) {
                restored = space;
                break;
            }
        }
    }
    if (restored) {
        // Set even when the id is unchanged, so that the current space takes over the fields of
        // the freshly loaded record.
        setCurrentSpace(restored);
    } else if (!_spaces.isEmpty()) {
        // A copy, because _spaces may be replaced while the write below is awaited.
        const Space first = _spaces.first();
        setCurrentSpace(first);
        try {
            co_await storage->write(selectedSpaceKey, first.spaceId());
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(),
                QStringLiteral("SpacesProvider: Failed to store the selected space - ") + errorTextForm(e));
        }
        if (!self || self->_disposed || self->_epoch != epoch)
            co_return false;
    }
    // Reads the current space after the waits, so a selection made during the write is the one
    // announced. The event goes out even when the selection stayed the same.
    _bus.publish<CurrentSpaceChangedEvent>(
        _currentSpace ? std::optional<QString>(_currentSpace->spaceId()) : std::nullopt);
    co_return true;
}

QCoro::Task<> SpacesProvider::onSpacesLoaded(QList<Space> spaces)
{
    if (_disposed)
        co_return;
    const quint64 epoch = _epoch;
    QPointer<SpacesProvider> self(this);
    setSpaces(spaces);
    setListLoaded(true);
    consoleDebug(lcPresentation(),
        QStringLiteral("SpacesProvider: Received SpacesLoadedEvent with %1 spaces").arg(spaces.size()));
    const bool current = co_await restoreSelectedSpace(epoch);
    if (!self || !current)
        co_return;
    // The awaited first list is here, so a failure reported later must not be taken for its
    // outcome.
    _awaitingFirstList = false;
    if (_isLoading)
        setLoading(false);
    notify();
}

void SpacesProvider::onLoadFailed(const QString &message)
{
    // Only the first-connection mark waits on the catch-up; a load of our own
    // reports its own outcome.
    if (_disposed || !_awaitingFirstList)
        return;
    _awaitingFirstList = false;
    consolePrint(lcPresentation(), QStringLiteral("SpacesProvider: First spaces load failed - ") + message);
    setError(message);
    setLoading(false);
    notify();
}

void SpacesProvider::onSpaceUpdated(const Space &space)
{
    if (_disposed)
        return;
    // A space that is not listed is ignored; onSpaceCreated() and the loads are what add entries.
    for (const Space &listed : std::as_const(_spaces)) {
        if (listed.spaceId() != space.spaceId())
            continue;
        if (listed.isSameSnapshot(space))
            return;
        replaceListed(space);
        notify();
        // The loop must end here: replaceListed() has replaced the list that it walks.
        return;
    }
}

// Replaces the listed space with the same id, and the current one when it is that space.
void SpacesProvider::replaceListed(const Space &space)
{
    // Edited as a copy, because setSpaces() compares the new list with the old one to decide
    // whether anything changed.
    QList<Space> spaces = _spaces;
    for (Space &listed : spaces) {
        if (listed.spaceId() == space.spaceId())
            listed = space;
    }
    setSpaces(std::move(spaces));
    // The current space is held as a separate copy and would otherwise keep the old name or
    // settings.
    if (_currentSpace && _currentSpace->spaceId() == space.spaceId())
        setCurrentSpace(space);
}

// Returns false for an id that is not listed and leaves the selection, the store and the listeners
// untouched.
bool SpacesProvider::selectSpace(const QString &spaceId)
{
    for (const Space &space : std::as_const(_spaces)) {
        if (space.spaceId() != spaceId)
            continue;
        // Raised so that a restore waiting for the store sees this choice and does not put the
        // older one back.
        ++_choices;
        setCurrentSpace(space);
        // The write runs on its own, so the selection and its event do not wait for the store.
        launchTask(this, writeSelection(_storage, spaceId), "write selected space");
        _bus.publish<CurrentSpaceChangedEvent>(spaceId);
        notify();
        return true;
    }
    return false;
}

QCoro::Task<std::optional<Space>> SpacesProvider::createSpace(QString name, QString description)
{
    const quint64 epoch = _epoch;
    QPointer<SpacesProvider> self(this);
    setLoading(true);
    setError(std::nullopt);
    notify();

    auto useCase = _createSpace;
    auto storage = _storage;
    const Result<Space> result = co_await useCase->execute(std::move(name), std::move(description));
    // The space may exist on the server although this state is over, so the caller still gets it;
    // list and selection are left alone.
    if (!self || self->_disposed || self->_epoch != epoch)
        co_return result.isSuccess() ? result.data() : std::nullopt;

    std::optional<Space> created;
    if (result.isFailure()) {
        setError(result.error().message());
    } else {
        created = *result.data();
        // The server's "space.created" frame may have listed it already.
        bool listed = false;
        for (const Space &space : std::as_const(_spaces))
            listed = listed || space.spaceId() == created->spaceId();
        // Appending a listed space again would show it twice, so its record is replaced instead.
        if (listed) {
            replaceListed(*created);
        } else {
            QList<Space> spaces = _spaces;
            spaces.append(*created);
            setSpaces(std::move(spaces));
        }
        ++_choices;
        setCurrentSpace(created);
        try {
            // A failed write is logged and the new space stays selected for this session; the next
            // restore works from whatever the store holds.
            co_await storage->write(selectedSpaceKey, created->spaceId());
        } catch (const std::exception &e) {
            consolePrint(lcPresentation(),
                QStringLiteral("SpacesProvider: Failed to store the selected space - ") + errorTextForm(e));
        }
        if (!self || self->_disposed || self->_epoch != epoch)
            co_return created;
        _bus.publish<CurrentSpaceChangedEvent>(created->spaceId());
    }
    setLoading(false);
    notify();
    co_return created;
}

QCoro::Task<> SpacesProvider::clear()
{
    // Raised before anything is emptied, so a coroutine that resumes later cannot fill the lists
    // again with data from before.
    ++_epoch;
    _awaitingFirstList = false;
    setSpaces({});
    setCurrentSpace(std::nullopt);
    setLoading(false);
    setListLoaded(false);
    setError(std::nullopt);
    _bus.publish<CurrentSpaceChangedEvent>(std::nullopt);
    notify();
    auto storage = _storage;
    // The state is empty and announced before this wait. A failure to remove the key is not caught
    // here and reaches the caller that awaits the task.
    co_await storage->remove(selectedSpaceKey);
}

void SpacesProvider::startLoad()
{
    // Frames may arrive in quick succession; loadSpaces() returns at once for those that come
    // while a load runs.
    launchTask(this, loadSpaces(), "load spaces");
}

// In the using directive, "server" is looked up as a namespace and not as the parameter of the
// same name, while server.on() below means the parameter.
void SpacesProvider::subscribeToServer(ServerEventStream &server)
{
    // The other areas read the frames from the stream themselves. A frame that
    // means one of the application's own events, which other sources raise too
    // (invitations activated, a join decided), is announced as that event.
    using namespace server;
    // The subscriptions are collected in one list, so that dispose() can end them together.
    auto keep = [this](EventSubscription subscription) { _serverSubscriptions.push_back(std::move(subscription)); };
    keep(server.on<SpaceAvatarVariantsReady>(
        [this](const SpaceAvatarVariantsReady &event) {
            // Avatars built from the reloaded records show the new variants.
            if (!event.spaceId.isEmpty())
                startLoad();
        },
        this));
    // The frame carries the whole space, so it is listed without asking the server again.
    keep(server.on<SpaceCreated>([this](const SpaceCreated &event) { onSpaceCreated(event.space); }, this));
    keep(server.on<SpaceUpdated>(
        [this](const SpaceUpdated &event) {
            if (!event.space.spaceId().isEmpty())
                onSpaceUpdated(event.space);
        },
        this));
    // Passed on as an application event; no load is started from here.
    keep(server.on<SpaceInvitationsAccepted>(
        [this](const SpaceInvitationsAccepted &event) {
            consoleDebug(
                lcPresentation(), QStringLiteral("SpacesProvider: Received space.invitations_accepted notification"));
            consoleDebug(lcPresentation(), QStringLiteral("  - Accepted count: %1").arg(event.acceptedCount));
            consoleDebug(lcPresentation(), QStringLiteral("  - Space IDs: ") + spaceListText(event.spaceIds));
            _bus.publish<InvitationsActivatedEvent>(event.acceptedCount, event.spaceIds);
        },
        this));
    // The frame brings ids and not a full record, so the list is fetched anew.
    keep(server.on<SpaceMemberJoined>(
        [this](const SpaceMemberJoined &event) {
            consoleDebug(lcPresentation(), QStringLiteral("SpacesProvider: Received space.member_joined notification"));
            consoleDebug(lcPresentation(), QStringLiteral("  - Space ID: ") + event.spaceId);
            consoleDebug(lcPresentation(), QStringLiteral("  - Request ID: ") + event.requestId);
            consoleDebug(lcPresentation(), QStringLiteral("  - Join type: ") + event.joinType);
            startLoad();
        },
        this));
    keep(server.on<SpaceInvitationReceived>(
        [this](const SpaceInvitationReceived &event) {
            consoleDebug(
                lcPresentation(), QStringLiteral("SpacesProvider: Received space.invitation_received notification"));
            consoleDebug(lcPresentation(), QStringLiteral("  - Space: %1 (%2)").arg(event.spaceName, event.spaceId));
            consoleDebug(lcPresentation(), QStringLiteral("  - Inviter: ") + event.inviterId);
        },
        this));
    keep(server.on<SpaceJoinApproved>(
        [this](const SpaceJoinApproved &event) {
            // Announced even without a space id, so that whoever waits for the request hears of
            // it; the reload needs the id.
            _bus.publish<SpaceJoinApprovedEvent>(event.spaceId, event.requestId);
            if (!event.spaceId.isEmpty())
                startLoad();
        },
        this));
    keep(server.on<SpaceJoinRejected>(
        [this](const SpaceJoinRejected &event) {
            _bus.publish<SpaceJoinRejectedEvent>(event.spaceId, event.requestId, event.reason, event.reasonCode);
        },
        this));
    keep(server.on<SpaceAllowInviteLinksUpdated>(
        [this](const SpaceAllowInviteLinksUpdated &event) {
            for (const Space &listed : std::as_const(_spaces)) {
                if (listed.spaceId() == event.spaceId) {
                    // copyWith() builds the new record before replaceListed() swaps the list under
                    // the loop, and the break keeps the loop from touching the old one.
                    replaceListed(listed.copyWith({ .allowInviteLinks = event.allowInviteLinks }));
                    notify();
                    break;
                }
            }
        },
        this));
}

// Adds the space at the end without selecting it. createSpace() for the same space may finish
// before or after this frame; whichever comes second finds the entry and updates it.
void SpacesProvider::onSpaceCreated(const Space &space)
{
    if (space.spaceId().isEmpty())
        return;
    // Points into _spaces, so it must not be used once setSpaces() or replaceListed() has run.
    const Space *listed = nullptr;
    for (const Space &candidate : std::as_const(_spaces)) {
        if (candidate.spaceId() == space.spaceId())
            listed = &candidate;
    }
    if (!listed) {
        QList<Space> spaces = _spaces;
        spaces.append(space);
        setSpaces(std::move(spaces));
        notify();
    } else if (!listed->isSameSnapshot(space)) {
        replaceListed(space);
        notify();
    }
}

void SpacesProvider::setSpaces(QList<Space> spaces)
{
    if (sameContent(_spaces, spaces))
        return;
    _spaces = std::move(spaces);
    ++_revision;
}

void SpacesProvider::setCurrentSpace(std::optional<Space> space)
{
    // Equal when both are empty, or when both hold a space with the same content. The first test
    // guards the dereference of _currentSpace in the second.
    const bool same = space.has_value() == _currentSpace.has_value() && (!space || sameContent(*space, *_currentSpace));
    if (same)
        return;
    _currentSpace = std::move(space);
    ++_revision;
}

void SpacesProvider::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    // A flag that goes up and down within one turn raises the revision twice, from 5 to 7 for
    // example, so listeners are still told although the value is back where it was.
    _isLoading = loading;
    ++_revision;
}

void SpacesProvider::setListLoaded(bool loaded)
{
    if (_listLoaded == loaded)
        return;
    _listLoaded = loaded;
    ++_revision;
}

void SpacesProvider::setError(std::optional<QString> error)
{
    if (_error == error)
        return;
    _error = std::move(error);
    ++_revision;
}

void SpacesProvider::notify()
{
    _batcher.mark();
}

void SpacesProvider::flushNotification()
{
    // Listeners hear each turn's changes once, and only real ones.
    if (_revision == _notifiedRevision)
        return;
    // Noted before the signal, so a change made by a listener during changed() gets a higher
    // revision and is announced in its turn.
    _notifiedRevision = _revision;
    emit changed();
}

#include "moc_spaces_provider.cpp"
