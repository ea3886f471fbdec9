/*
 * Passes the screens' sign-in requests on to the session service and keeps the navigation state
 * beside it. The session's change signal is forwarded as this object's own, so a screen needs to
 * listen only here. Each request is a coroutine that does nothing once the session object is gone.
 */
#include "presentation/providers/auth_provider.h"

AuthProvider::AuthProvider(SessionService &session, QObject *parent)
    : QObject(parent)
    , _session(&session)
{
    connect(&session, &SessionService::changed, this, &AuthProvider::changed);
    // Sign-out starts from the first page of the signed-in part again.
    connect(&session, &SessionService::signingOut, this, [this] { _navigationState = AppNavigationState::initial(); });
}

AuthProvider::~AuthProvider() = default;

QCoro::Task<> AuthProvider::checkSavedToken()
{
    // The guarded pointer is copied into the coroutine before it suspends, so no member of this
    // object is read after the wait.
    QPointer<SessionService> session = _session;
    if (session)
        co_await session->checkSavedToken();
}

QCoro::Task<> AuthProvider::retryConnection()
{
    QPointer<SessionService> session = _session;
    if (session)
        co_await session->retryConnection();
}

QCoro::Task<> AuthProvider::login(QString email, QString password)
{
    QPointer<SessionService> session = _session;
    if (session)
        co_await session->login(std::move(email), std::move(password));
}

QCoro::Task<> AuthProvider::registerUser(QString username, QString email, QString password)
{
    QPointer<SessionService> session = _session;
    if (session)
        co_await session->registerUser(std::move(username), std::move(email), std::move(password));
}

QCoro::Task<bool> AuthProvider::restoreAccount(QString email, QString password)
{
    QPointer<SessionService> session = _session;
    // Without a session the answer is false, the same as for a restore that did not succeed.
    if (!session)
        co_return false;
    const bool restored = co_await session->restoreAccount(std::move(email), std::move(password));
    co_return restored;
}

QCoro::Task<> AuthProvider::logout()
{
    QPointer<SessionService> session = _session;
    if (session)
        co_await session->logout();
}

void AuthProvider::updateNavigationState(AppNavigationState state)
{
    // The new state is stored before the signal, so a slot that reads it back sees the new value.
    _navigationState = std::move(state);
    emit changed();
}

#include "moc_auth_provider.cpp"
