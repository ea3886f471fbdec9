/*
 * Runs notification settings, mute and push endpoint operations against a shared
 * NotificationRepository. An execute method checks its required ids or tokens where it has them,
 * awaits the repository inside a try block, and turns the outcome into a Result. An ApiException
 * is returned as the failure itself, while another std::exception goes through
 * space_use_case::unexpected with a text naming the operation. No state is kept between calls
 * besides the repository pointer.
 */
#include "domain/use_cases/notifications/notification_use_cases.h"

#include "domain/use_cases/spaces/space_use_case_support.h"

namespace {
// Shared by mute and unmute, so both refuse an empty scope id with the same text.
const QString kEmptyScopeId = QStringLiteral("Scope ID must not be empty");
}

GetNotificationSettingsUseCase::GetNotificationSettingsUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<NotificationSettings>> GetNotificationSettingsUseCase::execute(
    std::optional<QString> spaceId, std::optional<QString> conversationId)
{
    using R = Result<NotificationSettings>;
    try {
        // The repository takes the conversation first and the space second, the reverse of this
        // method's own order. Both are optional strings, so a swap would compile and ask for the
        // wrong scope.
        co_return R::success(co_await _repository->getSettings(conversationId, spaceId));
    } catch (const ApiException &e) {
        // Handlers are tried in order, so the narrower one stands first; behind the std::exception
        // handler it could lose the error's own type. C++ forbids co_await inside a handler, so a
        // recovery step that has to wait must go after the try block.
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<NotificationSettings>(
            QStringLiteral("Unexpected error fetching notification settings: "), e);
    }
}

UpdateNotificationSettingsUseCase::UpdateNotificationSettingsUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<NotificationSettings>> UpdateNotificationSettingsUseCase::execute(
    NotificationRepository::LevelChange level, QString conversationId, std::optional<QString> spaceId,
    std::optional<bool> suppressMentionsWhenMuted)
{
    using R = Result<NotificationSettings>;
    // The scope is fixed to a conversation below, so its id is required, while the space id may be
    // left out.
    if (conversationId.isEmpty())
        co_return R::failure(ValidationException(QStringLiteral("Scope ID must not be empty for non-global scope")));
    try {
        // The level and the mention flag go on as given; an unset flag reaches the repository
        // still unset, which keeps it distinct from false.
        co_return R::success(co_await _repository->updateSettings(
            level, QStringLiteral("CONVERSATION"), conversationId, spaceId, suppressMentionsWhenMuted));
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<NotificationSettings>(
            QStringLiteral("Unexpected error updating notification settings: "), e);
    }
}

ListMutesUseCase::ListMutesUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<MuteState>>> ListMutesUseCase::execute()
{
    using R = Result<QList<MuteState>>;
    try {
        // Having no mutes is a success with an empty list; a failure means the list could not be
        // fetched.
        co_return R::success(co_await _repository->listMutes());
    } catch (const ApiException &e) {
        co_return R::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<QList<MuteState>>(QStringLiteral("Unexpected error listing mutes: "), e);
    }
}

RegisterPushEndpointUseCase::RegisterPushEndpointUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> RegisterPushEndpointUseCase::execute(QString token, QString transport)
{
    // One empty value is enough to refuse: token "abc" with transport "" never reaches the
    // repository. The text also names the platform, but that is a constant here and cannot be
    // empty.
    if (token.isEmpty() || transport.isEmpty())
        co_return VoidResult::failure(
            ValidationException(QStringLiteral("Platform, transport, and token must not be empty")));
    try {
        co_await _repository->upsertPushEndpoint(QStringLiteral("MACOS"), token, transport);
        // Reached only if the awaited call did not throw; the repository reports trouble by
        // exception, so returning normally is what counts as success.
        co_return VoidResult::success(Unit {});
    } catch (const ApiException &e) {
        co_return VoidResult::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Unit>(QStringLiteral("Unexpected error registering push endpoint: "), e);
    }
}

MuteUseCase::MuteUseCase(std::shared_ptr<NotificationRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<MuteState>> MuteUseCase::execute(
    qint64 durationSeconds, MuteScope scope, QString scopeId, bool suppressMentionsWhenMuted)
{
    using R = Result<MuteState>;
    // Only the scope id is checked here; duration, scope and mention flag pass through unchanged.
    // The returned MuteState is the repository's answer and is not built from these arguments.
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
        // The scope goes along with the id because the id alone does not say whether it names a
        // space or a conversation.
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
        // Takes no token, unlike registering: which endpoint to deactivate is left to the
        // repository.
        co_await _repository->deactivatePushEndpoint();
        co_return VoidResult::success(Unit {});
    } catch (const ApiException &e) {
        co_return VoidResult::failure(e);
    } catch (const std::exception &e) {
        co_return space_use_case::unexpected<Unit>(QStringLiteral("Unexpected error deactivating push endpoint: "), e);
    }
}
