#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "core/time/clock.h"
#include "domain/entities/user_presence.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class GetMultiplePresencesUseCase;

// The presence cache: the views ask it for the presences of the people they
// show. Batch fetches are limited to 10 in each 60-second window; one over
// the limit is dropped, not queued.
class PresenceProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBatchFetchesPerWindow = 10;
    static constexpr qint64 kBatchWindowMs = 60 * 1000;
    static constexpr qint64 kHeartbeatIntervalMs = 60 * 1000;

    PresenceProvider(
        EventBus &bus, std::shared_ptr<GetMultiplePresencesUseCase> getMultiplePresences, QObject *parent = nullptr);
    ~PresenceProvider() override;

    std::optional<UserPresence> getPresence(const QString &userId) const;
    // False when nothing is held for the user.
    bool isOnline(const QString &userId) const;

    // Watches the ids and fetches those without a stored presence in one
    // batch. A failed fetch changes nothing.
    [[nodiscard]] QCoro::Task<> fetchPresences(QStringList userIds);

    void stopHeartbeat();
    bool isHeartbeatActive() const { return _heartbeat.isActive(); }

    // Sign-out: forgets every presence, the watched ids and the fetch limit.
    void clearCache();

signals:
    void changed();

private:
    EventBus &_bus;
    std::shared_ptr<GetMultiplePresencesUseCase> _getMultiplePresences;
    QHash<QString, UserPresence> _presences;
    QSet<QString> _trackedIds;
    std::optional<qint64> _batchWindowStartMs; // process-clock milliseconds
    int _batchCount = 0;
    Timer _heartbeat;
    // Bumped by clearCache: replies to fetches sent before it are dropped.
    quint64 _epoch = 0;
    ChangeBatcher _changes;
};
