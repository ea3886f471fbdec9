#include "presentation/providers/space_invites_provider.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/events/space_server_events.h"
#include "domain/use_cases/invitations/invite_link_use_cases.h"

#include <QPointer>

SpaceInvitesProvider::SpaceInvitesProvider(EventBus &bus, ServerEventStream &server, UseCases useCases, QObject *parent)
    : QObject(parent)
    , _useCases(std::move(useCases))
    , _batcher(this, [this] {
        if (!_disposed)
            emit changed();
    })
{
    using namespace server;
    _subscriptions.push_back(bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            if (!event.isReconnected || !_spaceId || _spaceId->isEmpty())
                return;
            startQuietLinks(*_spaceId);
            startQuietRequests(*_spaceId);
        },
        this));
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
            if (const qsizetype index = indexOfLink(event.linkId); index >= 0) {
                SpaceInviteLink::Fields fields = _links.at(index).fields();
                fields.usesCount += 1;
                fields.lastUsedAt = Clock::instance().now().toLocalTime();
                replaceLink(index, std::move(fields));
            }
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
            if (_spaceId && event.spaceId == *_spaceId)
                startQuietLinks(event.spaceId);
        },
        this));
}

SpaceInvitesProvider::~SpaceInvitesProvider() = default;

std::optional<SpaceInviteLink> SpaceInvitesProvider::defaultLink() const
{
    for (const SpaceInviteLink &link : _links) {
        if (link.isDefault())
            return link;
    }
    return std::nullopt;
}

int SpaceInvitesProvider::pendingRequestsCount() const
{
    return static_cast<int>(std::count_if(
        _joinRequests.begin(), _joinRequests.end(), [](const SpaceJoinRequest &r) { return r.isPending(); }));
}

QCoro::Task<> SpaceInvitesProvider::loadForSpace(QString spaceId)
{
    QCoro::Task<> links = loadLinks(spaceId);
    QCoro::Task<> requests = loadRequests(spaceId);
    co_await std::move(links);
    co_await std::move(requests);
}

QCoro::Task<> SpaceInvitesProvider::loadLinks(QString spaceId, bool showLoading)
{
    const quint64 generation = ++_linkGeneration;
    _spaceId = spaceId;
    if (showLoading)
        _isLoadingLinks = true;
    _linksError.reset();
    notify();

    QPointer<SpaceInvitesProvider> self(this);
    auto useCase = _useCases.listLinks;
    const Result<QList<SpaceInviteLink>> result = co_await useCase->execute(spaceId);
    if (!self || _disposed || generation != _linkGeneration || _spaceId != spaceId)
        co_return;
    if (result.isFailure())
        _linksError = result.error().message();
    else
        _links = *result.data();
    _isLoadingLinks = false;
    notify();
}

QCoro::Task<> SpaceInvitesProvider::loadRequests(QString spaceId, bool loadMore, bool showLoading)
{
    const quint64 generation = ++_requestGeneration;
    const std::optional<QString> cursor = loadMore ? std::optional<QString>(_requestsCursor) : std::nullopt;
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
        _requestsError = result.error().message();
    } else {
        const SpaceJoinRequestsPage &page = *result.data();
        if (loadMore) {
            QList<SpaceJoinRequest> merged = _joinRequests;
            for (const SpaceJoinRequest &request : page.requests) {
                const bool known = std::any_of(merged.begin(), merged.end(),
                    [&request](const SpaceJoinRequest &held) { return held.id == request.id; });
                if (!known)
                    merged.append(request);
            }
            _joinRequests = merged;
        } else {
            _joinRequests = page.requests;
        }
        _requestsCursor = page.nextCursor;
        _hasMoreRequests = !page.nextCursor.isEmpty();
    }
    _isLoadingRequests = false;
    notify();
}

void SpaceInvitesProvider::onJoinRequested(const QString &spaceId, const QString &linkId, const QString &requestId,
    const QString &userId, const QString &displayName)
{
    if (!_spaceId || spaceId != *_spaceId)
        return;
    const QString name = displayName.trimmed();
    const auto held = std::find_if(_joinRequests.begin(), _joinRequests.end(),
        [&requestId](const SpaceJoinRequest &request) { return request.id == requestId; });
    if (held == _joinRequests.end()) {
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
    } else if (!name.isEmpty() && name != held->displayName.trimmed()) {
        QList<SpaceJoinRequest> updated = _joinRequests;
        updated[std::distance(_joinRequests.begin(), held)].displayName = name;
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

void SpaceInvitesProvider::replaceLink(qsizetype index, SpaceInviteLink::Fields fields)
{
    QList<SpaceInviteLink> updated = _links;
    updated[index] = SpaceInviteLink(std::move(fields));
    _links = updated;
}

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
    auto run = [](QPointer<SpaceInvitesProvider> provider, QString id) -> QCoro::Task<> {
        if (provider)
            co_await provider->loadLinks(std::move(id), false);
    };
    launchTask(this, run(QPointer<SpaceInvitesProvider>(this), spaceId), "start quiet links");
}

void SpaceInvitesProvider::startQuietRequests(const QString &spaceId)
{
    auto run = [](QPointer<SpaceInvitesProvider> provider, QString id) -> QCoro::Task<> {
        if (provider)
            co_await provider->loadRequests(std::move(id), false, false);
    };
    launchTask(this, run(QPointer<SpaceInvitesProvider>(this), spaceId), "start quiet requests");
}

void SpaceInvitesProvider::clear()
{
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
    notify();
}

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
