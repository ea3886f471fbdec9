#include "domain/use_cases/notifications/notification_use_cases.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

namespace {
const QString kEmptyScopeId = QStringLiteral("Scope ID must not be empty");
}

MuteUseCase::MuteUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<MuteState>> MuteUseCase::execute(
    qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted)
{
    using R = Result<MuteState>;
    if (scopeId.isEmpty())
        co_return R::failure(ValidationException(kEmptyScopeId));
    try {
        co_return R::success(co_await _repository->setMute(durationSeconds, scope, scopeId, suppressMentionsWhenMuted));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<MuteState>(QStringLiteral("Unexpected error setting mute: "), e);
    }
}

UnmuteUseCase::UnmuteUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> UnmuteUseCase::execute(MuteScope scope, QString scopeId)
{
    if (scopeId.isEmpty())
        co_return VoidResult::failure(ValidationException(kEmptyScopeId));
    try {
        co_await _repository->clearMute(scope, scopeId);
        co_return VoidResult::success(Unit {});
    } catch (const ApiException &e) {
        co_return VoidResult::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Unit>(QStringLiteral("Unexpected error clearing mute: "), e);
    }
}

DeactivatePushEndpointUseCase::DeactivatePushEndpointUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> DeactivatePushEndpointUseCase::execute()
{
    try {
        co_await _repository->deactivatePushEndpoint();
        co_return VoidResult::success(Unit {});
    } catch (const ApiException &e) {
        co_return VoidResult::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Unit>(QStringLiteral("Unexpected error deactivating push endpoint: "), e);
    }
}
