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

void EmailVerificationProvider::setError(std::optional<QString> error)
{
    if (_error == error)
        return;
    _error = std::move(error);
    _batcher.mark();
}

std::optional<QString> EmailVerificationProvider::startAction()
{
    if (!_session || !_session->user()) {
        setError(kNoUser);
        return std::nullopt;
    }
    setError(std::nullopt);
    return _session->user()->userId();
}

QCoro::Task<bool> EmailVerificationProvider::verifyEmail(QString code)
{
    QPointer<EmailVerificationProvider> self(this);
    const std::optional<QString> userId = startAction();
    if (!userId)
        co_return false;
    auto useCase = _verifyEmail;
    try {
        const Result<bool> result = co_await useCase->execute(*userId, code);
        if (!self)
            co_return false;
        if (result.isFailure()) {
            setError(result.error().message());
            co_return false;
        }
        if (_session && _session->user()) {
            User::Changes changes;
            changes.emailVerified = true;
            const User verified = _session->user()->copyWith(changes);
            _session->replaceUser(verified);
            _bus.publish<EmailVerifiedEvent>(verified);
        }
        if (_session)
            _session->finishVerification();
        co_return true;
    } catch (const std::exception &e) {
        if (self)
            setError(QStringLiteral("Email verification error: ") + errorTextForm(e));
    }
    co_return false;
}

QCoro::Task<bool> EmailVerificationProvider::resendVerification()
{
    QPointer<EmailVerificationProvider> self(this);
    const std::optional<QString> userId = startAction();
    if (!userId)
        co_return false;
    auto useCase = _resendVerification;
    try {
        const Result<bool> result = co_await useCase->execute(*userId);
        if (!self)
            co_return false;
        if (result.isSuccess())
            co_return true;
        setError(result.error().message());
    } catch (const std::exception &e) {
        if (self)
            setError(QStringLiteral("Resend verification error: ") + errorTextForm(e));
    }
    co_return false;
}

QCoro::Task<bool> EmailVerificationProvider::updateEmail(QString newEmail)
{
    QPointer<EmailVerificationProvider> self(this);
    const std::optional<QString> userId = startAction();
    if (!userId)
        co_return false;
    auto useCase = _updateEmail;
    try {
        const Result<QString> result = co_await useCase->execute(*userId, newEmail);
        if (!self)
            co_return false;
        if (result.isFailure()) {
            setError(result.error().message());
            co_return false;
        }
        if (_session && _session->user()) {
            User::Changes changes;
            changes.email = *result.data();
            changes.emailVerified = false;
            _session->replaceUser(_session->user()->copyWith(changes));
        }
        co_return true;
    } catch (const std::exception &e) {
        if (self)
            setError(QStringLiteral("Email update error: ") + errorTextForm(e));
    }
    co_return false;
}
