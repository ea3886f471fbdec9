#pragma once

#include "core/events/event_bus.h"
#include "core/time/clock.h"
#include "domain/entities/space_activity_summary.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class LoadSpaceActivityUseCase;

// Activity counters of every space of the user. Refreshes are debounced and
// run one at a time; a failed load is retried while the link stays up.
class CrossSpaceActivityProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 debounceMs = 300;
    static constexpr qint64 retryMs = 5000;

    // Whether the server link is up now; a failed load is retried only then.
    using LinkCheck = std::function<bool()>;

    CrossSpaceActivityProvider(EventBus &bus, std::shared_ptr<LoadSpaceActivityUseCase> loadActivity,
        LinkCheck isLinkUp, QObject *parent = nullptr);
    ~CrossSpaceActivityProvider() override;

    const QHash<QString, SpaceActivitySummary> &summaries() const { return _summaries; }
    std::optional<SpaceActivitySummary> getActivity(const QString &spaceId) const;
    // Sum of the mention counts of every other space.
    int otherSpacesMentionCount(const QString &spaceId) const;

    // A reload 300 ms after the last of a burst of calls.
    void scheduleRefresh();
    // Reloads now, or once more after the running load when one runs.
    [[nodiscard]] QCoro::Task<> loadActivity();
    void reset();
    void dispose();

signals:
    void changed();

private:
    void startLoad();
    void notify();

    EventBus &_bus;
    std::shared_ptr<LoadSpaceActivityUseCase> _loadActivity;
    LinkCheck _isLinkUp;

    QHash<QString, SpaceActivitySummary> _summaries;
    QHash<QString, SpaceActivitySummary> _notifiedSummaries;
    bool _inFlight = false;
    bool _pending = false;
    bool _disposed = false;
    Timer _debounceTimer;
    Timer _retryTimer;

    EventSubscription _loadedSubscription;
    EventSubscription _disconnectedSubscription;
};
