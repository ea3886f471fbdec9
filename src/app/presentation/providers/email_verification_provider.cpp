/*
 * Runs the three account e-mail requests through one shared coroutine. Each of them hands its use
 * case to request, which asks startAction for the user id, awaits the call and gives back a value
 * or nothing. Only a value leads on to the session: a verified code or a new address replaces the
 * stored user, and a verified code is also published on the bus. The use cases are shared
 * pointers, while the session is watched through a QPointer and may vanish between steps.
 */
#include "presentation/providers/email_verification_provider.h"

#include "core/errors/error_text.h"
#include "core/events/event_bus.h"
#include "domain/events/auth_events.h"
#include "domain/services/session_service.h"
#include "domain/use_cases/auth/email_verification_use_cases.h"

namespace {
const QString kNoUser = QStringLiteral("User not authenticated");
} // namespace

EmailVerificationProvider::EmailVerificationProvider(SessionService &session,
    std::shared_ptr<VerifyEmailUseCase> verifyEmail, std::shared_ptr<ResendVerificationUseCase> resendVerification,
    std::shared_ptr<UpdateEmailUseCase> updateEmail, EventBus &bus, QObject *parent)
    : QObject(parent)
    , _session(&session)
    , _verifyEmail(std::move(verifyEmail))
    , _resendVerification(std::move(resendVerification))
    , _updateEmail(std::move(updateEmail))
    , _bus(bus)
    , _batcher(this, [this] { emit changed(); })
{
}

EmailVerificationProvider::~EmailVerificationProvider() = default;

// An equal text is dropped before the batcher is marked, so clearing an error that is already
// empty notifies nobody.
void EmailVerificationProvider::setError(std::optional<QString> error)
{
    if (_error == error)
        return;
    _error = std::move(error);
    _batcher.mark();
}

// A missing session or user leaves kNoUser as the error; otherwise the previous failure is wiped
// before the new call begins.
std::optional<QString> EmailVerificationProvider::startAction()
{
    if (!_session || !_session->user()) {
        setError(kNoUser);
        return std::nullopt;
    }
    setError(std::nullopt);
    return _session->user()->userId();
}

template <typename T>
QCoro::Task<std::optional<T>> EmailVerificationProvider::request(
    std::function<QCoro::Task<Result<T>>(QString userId)> start, QString thrownPrefix)
{
    // The provider can be destroyed while the request is awaited, so this guard is tested before a
    // member is touched again.
    QPointer<EmailVerificationProvider> self(this);
    const std::optional<QString> userId = startAction();
    if (!userId)
        co_return std::nullopt;
    // The outcome is read after the catch: g++ 12 mishandles a co_return inside one.
    std::optional<Result<T>> result;
    // After the try block either result is filled or this holds the text, for example "Email
    // verification error: " followed by the exception's own text.
    QString thrown;
    try {
        QCoro::Task<Result<T>> running = start(*userId);
        result.emplace(co_await std::move(running));
    } catch (const std::exception &e) {
        thrown = thrownPrefix + errorTextForm(e);
    }
    if (!self)
        co_return std::nullopt;
    if (result && result->isSuccess())
        co_return std::optional<T>(*result->data());
    setError(result ? result->error().message() : thrown);
    co_return std::nullopt;
}

QCoro::Task<bool> EmailVerificationProvider::verifyEmail(QString code)
{
    // The copy goes into the lambda and keeps the use case alive through the whole await, even if
    // the provider goes away.
    auto useCase = _verifyEmail;
    QCoro::Task<std::optional<bool>> verifying
        = request<bool>([useCase, code](QString userId) { return useCase->execute(userId, code); },
            QStringLiteral("Email verification error: "));
    const std::optional<bool> verified = co_await std::move(verifying);
    if (!verified)
        co_return false;
    // The session or its user may have gone during the await, so both are looked up again.
    if (_session && _session->user()) {
        User::Changes changes;
        changes.emailVerified = true;
        const User verifiedUser = _session->user()->copyWith(changes);
        _session->replaceUser(verifiedUser);
        _bus.publish<EmailVerifiedEvent>(verifiedUser);
    }
    // Runs even when the session has no user left, and only after the verified user is in place.
    if (_session)
        _session->finishVerification();
    co_return true;
}

QCoro::Task<bool> EmailVerificationProvider::resendVerification()
{
    auto useCase = _resendVerification;
    QCoro::Task<std::optional<bool>> sending = request<bool>(
        [useCase](QString userId) { return useCase->execute(userId); }, QStringLiteral("Resend verification error: "));
    const std::optional<bool> sent = co_await std::move(sending);
    // The answer is whether the request succeeded; the bool inside the reply is not read.
    co_return sent.has_value();
}

QCoro::Task<bool> EmailVerificationProvider::updateEmail(QString newEmail)
{
    auto useCase = _updateEmail;
    QCoro::Task<std::optional<QString>> updating
        = request<QString>([useCase, newEmail](QString userId) { return useCase->execute(userId, newEmail); },
            QStringLiteral("Email update error: "));
    const std::optional<QString> confirmed = co_await std::move(updating);
    if (!confirmed)
        co_return false;
    if (_session && _session->user()) {
        User::Changes changes;
        // The stored address is the one the reply confirms, not the newEmail passed in, and it
        // counts as unverified again.
        changes.email = *confirmed;
        changes.emailVerified = false;
        _session->replaceUser(_session->user()->copyWith(changes));
    }
    co_return true;
}

#include "moc_email_verification_provider.cpp"
