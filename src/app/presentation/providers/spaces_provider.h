#pragma once

#include "core/events/change_batcher.h"
#include "core/events/event_bus.h"
#include "domain/entities/space.h"
#include "domain/events/server_event_stream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class ConnectionManager;
class CreateSpaceUseCase;
class LoadSpacesUseCase;
class StorageRepository;

// The signed-in user's spaces and the current space. Loads the list, keeps the
// choice across restarts, and applies the server's "space." frames to it.
class SpacesProvider : public QObject
{
    Q_OBJECT
public:
    static inline const QString selectedSpaceKey = QStringLiteral("selected_space_id");
    static constexpr std::chrono::milliseconds connectionWait { 10000 };

    SpacesProvider(ConnectionManager *connectionManager, std::shared_ptr<CreateSpaceUseCase> createSpace, EventBus &bus,
        std::shared_ptr<LoadSpacesUseCase> loadSpaces, std::shared_ptr<StorageRepository> storage,
        ServerEventStream &server, QObject *parent = nullptr);
    ~SpacesProvider() override;

    const QList<Space> &spaces() const { return _spaces; }
    const std::optional<Space> &currentSpace() const { return _currentSpace; }
    bool isLoading() const { return _isLoading; }
    // A list has arrived since the fresh state (start-up, clear()). Screens
    // wait for the first one; a reload after it runs behind what they show.
    bool hasLoadedList() const { return _listLoaded; }
    const std::optional<QString> &error() const { return _error; }

    // Reloads the list unless a load already runs. A failure ends up in error().
    [[nodiscard]] QCoro::Task<> loadSpaces();
    // Makes a listed space current; false (and no change) for any other id.
    bool selectSpace(const QString &spaceId);
    // Creates a space and makes it current. Returns the created space, so that
    // follow-up work (its avatar) targets it by id rather than by whatever is
    // current when that work ends; none on failure.
    [[nodiscard]] QCoro::Task<std::optional<Space>> createSpace(QString name, QString description);
    // Back to the fresh state; forgets the stored choice (its failure reaches the caller).
    [[nodiscard]] QCoro::Task<> clear();
    void dispose();

signals:
    void changed();

private:
    void subscribeToServer(ServerEventStream &server);
    void onSpaceCreated(const Space &space);
    QCoro::Task<> onSpacesLoaded(QList<Space> spaces);
    void onSpaceUpdated(const Space &space);
    void onLoadFailed(const QString &message);
    // Picks the current space from the stored choice; false when a clear() overtook it.
    QCoro::Task<bool> restoreSelectedSpace(quint64 epoch);
    void startLoad();

    void setSpaces(QList<Space> spaces);
    void setCurrentSpace(std::optional<Space> space);
    void setLoading(bool loading);
    void setListLoaded(bool loaded);
    void setError(std::optional<QString> error);
    void replaceListed(const Space &space);
    void notify();
    void flushNotification();

    QPointer<ConnectionManager> _connectionManager;
    std::shared_ptr<CreateSpaceUseCase> _createSpace;
    EventBus &_bus;
    std::shared_ptr<LoadSpacesUseCase> _loadSpaces;
    std::shared_ptr<StorageRepository> _storage;

    QList<Space> _spaces;
    std::optional<Space> _currentSpace;
    bool _isLoading = false;
    bool _listLoaded = false;
    std::optional<QString> _error;
    // Loading was marked by the first connection; only the catch-up ends it.
    bool _awaitingFirstList = false;
    // Raised by clear(): work started before it must not bring old state back.
    quint64 _epoch = 0;
    // Raised whenever a space is chosen: a stored choice read before it is stale.
    quint64 _choices = 0;
    bool _disposed = false;
    quint64 _revision = 0;
    quint64 _notifiedRevision = 0;
    ChangeBatcher _batcher;

    std::vector<EventSubscription> _serverSubscriptions;
    EventSubscription _loadedSubscription;
    EventSubscription _connectedSubscription;
    EventSubscription _updatedSubscription;
    EventSubscription _loadFailedSubscription;
};
