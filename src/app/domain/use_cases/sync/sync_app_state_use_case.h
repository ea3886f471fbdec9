#pragma once

#include "core/events/event_bus.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class LoadSpacesUseCase;

// Catch-up after connecting. For now it covers the first connection after
// start or sign-in: it loads the spaces and announces them with
// SpacesLoadedEvent, or announces the failure with SpacesLoadFailedEvent so
// that the spaces store never stays in its first-connection loading state.
class SyncAppStateUseCase : public QObject
{
    Q_OBJECT
public:
    SyncAppStateUseCase(EventBus &bus, std::shared_ptr<LoadSpacesUseCase> loadSpaces, QObject *parent = nullptr);
    ~SyncAppStateUseCase() override;

    // Loads the spaces and announces the outcome. A run that a newer one or a
    // sign-out overtook announces nothing.
    [[nodiscard]] QCoro::Task<> loadSpacesAfterConnect();

private:
    EventBus &_bus;
    std::shared_ptr<LoadSpacesUseCase> _loadSpaces;
    EventSubscription _connectedSubscription;
    EventSubscription _sessionClearedSubscription;
    quint64 _run = 0;
};
