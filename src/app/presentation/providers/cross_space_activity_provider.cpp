#include "presentation/providers/cross_space_activity_provider.h"

#include "core/async/task_launcher.h"
#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/load_space_activity_use_case.h"

CrossSpaceActivityProvider::CrossSpaceActivityProvider(
    EventBus &bus, std::shared_ptr<LoadSpaceActivityUseCase> loadActivity, LinkCheck isLinkUp, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _loadActivity(std::move(loadActivity))
    , _isLinkUp(std::move(isLinkUp))
{
    _debounceTimer.setSingleShot(true);
    _retryTimer.setSingleShot(true);
    QObject::connect(&_debounceTimer, &Timer::timeout, this, &CrossSpaceActivityProvider::startLoad);
    QObject::connect(&_retryTimer, &Timer::timeout, this, &CrossSpaceActivityProvider::startLoad);
    _loadedSubscription = _bus.on<SpacesLoadedEvent>([this](const SpacesLoadedEvent &) { startLoad(); }, this);
    _disconnectedSubscription
        = _bus.on<WebSocketDisconnectedEvent>([this](const WebSocketDisconnectedEvent &) { reset(); }, this);
}

CrossSpaceActivityProvider::~CrossSpaceActivityProvider() = default;

std::optional<SpaceActivitySummary> CrossSpaceActivityProvider::getActivity(const QString &spaceId) const
{
    const auto it = _summaries.constFind(spaceId);
    if (it == _summaries.constEnd())
        return std::nullopt;
    return *it;
}

int CrossSpaceActivityProvider::otherSpacesMentionCount(const QString &spaceId) const
{
    int total = 0;
    for (auto it = _summaries.constBegin(); it != _summaries.constEnd(); ++it) {
        if (it.key() != spaceId)
            total += it->mentionCount();
    }
    return total;
}

void CrossSpaceActivityProvider::scheduleRefresh()
{
    if (_disposed)
        return;
    _debounceTimer.start(debounceMs);
}

void CrossSpaceActivityProvider::startLoad()
{
    launchTask(this, loadActivity(), "load activity");
}

QCoro::Task<> CrossSpaceActivityProvider::loadActivity()
{
    if (_inFlight) {
        _pending = true;
        co_return;
    }
    _inFlight = true;
    _pending = false;
    _retryTimer.stop();

    QPointer<CrossSpaceActivityProvider> self(this);
    auto useCase = _loadActivity;
    const Result<QList<SpaceActivitySummary>> result = co_await useCase->execute();
    if (!self)
        co_return;

    if (result.isSuccess()) {
        const QList<SpaceActivitySummary> &list = *result.data();
        QHash<QString, SpaceActivitySummary> summaries;
        for (const SpaceActivitySummary &summary : list)
            summaries.insert(summary.spaceId(), summary);
        _summaries = std::move(summaries);
        _bus.publish<SpaceActivityUpdatedEvent>(list);
    } else {
        consolePrint(lcPresentation(), QStringLiteral("⚠️ loadActivity failed: ") + result.error().toString());
        _retryTimer.stop();
        if (!_disposed && _isLinkUp && _isLinkUp())
            _retryTimer.start(retryMs);
    }

    _inFlight = false;
    if (_disposed)
        co_return;
    notify();
    if (_pending) {
        _pending = false;
        scheduleRefresh();
    }
}

void CrossSpaceActivityProvider::reset()
{
    _summaries.clear();
    _debounceTimer.stop();
    _retryTimer.stop();
    if (!_disposed)
        notify();
}

void CrossSpaceActivityProvider::dispose()
{
    _disposed = true;
    _loadedSubscription.cancel();
    _disconnectedSubscription.cancel();
    _debounceTimer.stop();
    _retryTimer.stop();
}

void CrossSpaceActivityProvider::notify()
{
    if (_summaries == _notifiedSummaries)
        return;
    _notifiedSummaries = _summaries;
    emit changed();
}

#include "moc_cross_space_activity_provider.cpp"
