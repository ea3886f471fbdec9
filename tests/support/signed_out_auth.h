#pragma once

// SignedOutAuth: an account holder with no one signed in, for the holders a
// test builds without the accounts area. Its saved-session check finds no
// session before anyone listens, so it never reports a change.

#include "core/events/event_bus.h"
#include "domain/services/session_service.h"
#include "fake_auth_repository.h"
#include "fake_connection_manager.h"
#include "presentation/providers/auth_provider.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

struct SignedOutAuth
{
    operator AuthProvider &() { return provider; }

    // The check runs to its end at construction (the fake repository answers
    // at once); its pending report is delivered here, to no one.
    static std::unique_ptr<SessionService> settledSession(EventBus &bus, ConnectionManager &connection)
    {
        SessionService::Dependencies deps;
        deps.repository = std::make_shared<FakeAuthRepository>();
        deps.eventBus = &bus;
        deps.connectionManager = &connection;
        auto session = std::make_unique<SessionService>(std::move(deps));
        QCoreApplication::sendPostedEvents(session.get(), QEvent::MetaCall);
        return session;
    }

    EventBus bus;
    FakeConnectionManager connection;
    std::unique_ptr<SessionService> session = settledSession(bus, connection);
    AuthProvider provider { *session };
};
