#include "domain/use_cases/sync/sync_app_state_use_case.h"

#include "core/events/connection_events.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "domain/events/auth_events.h"
#include "domain/events/space_events.h"
#include "domain/use_cases/spaces/load_spaces_use_case.h"

#include <QPointer>

SyncAppStateUseCase::SyncAppStateUseCase(EventBus &bus, std::shared_ptr<LoadSpacesUseCase> loadSpaces, QObject *parent)
    : QObject(parent)
    , _bus(bus)
    , _loadSpaces(std::move(loadSpaces))
{
    _connectedSubscription = _bus.on<WebSocketConnectedEvent>(
        [this](const WebSocketConnectedEvent &event) {
            // The client announces a fresh authenticated link (start or sign-in)
            // as not reconnected; reconnects come from the supervisor.
            if (event.isReconnected())
                return;
            consolePrint(lcDomain(), QStringLiteral("SyncAppStateUseCase: First connection, loading spaces"));
            auto run = loadSpacesAfterConnect();
            Q_UNUSED(run)
        },
        this);
    // A list that arrives after sign-out belongs to the old session.
    _sessionClearedSubscription
        = _bus.on<AuthSessionClearedEvent>([this](const AuthSessionClearedEvent &) { ++_run; }, this);
}

SyncAppStateUseCase::~SyncAppStateUseCase() = default;

QCoro::Task<> SyncAppStateUseCase::loadSpacesAfterConnect()
{
    const quint64 run = ++_run;
    QPointer<SyncAppStateUseCase> self(this);
    auto loadSpaces = _loadSpaces;
    Result<QList<Space>> result = Result<QList<Space>>::failure(UnknownApiException(QString()));
    try {
        result = co_await loadSpaces->execute();
    } catch (const std::exception &e) {
        result = Result<QList<Space>>::failure(
            UnknownApiException(QStringLiteral("Unexpected error loading spaces: ") + QString::fromUtf8(e.what())));
    }
    if (!self || run != self->_run)
        co_return;
    if (result.isSuccess()) {
        const QList<Space> &spaces = *result.data();
        consolePrint(lcDomain(), QStringLiteral("SyncAppStateUseCase: Loaded %1 spaces").arg(spaces.size()));
        _bus.publish<SpacesLoadedEvent>(spaces);
    } else {
        const QString message = result.error().message();
        consolePrint(lcDomain(), QStringLiteral("SyncAppStateUseCase: Failed to load spaces - ") + message);
        _bus.publish<SpacesLoadFailedEvent>(message);
    }
}
