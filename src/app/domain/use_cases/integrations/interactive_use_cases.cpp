/*
 * Sends button clicks and modal submissions to the interactive repository once their required
 * fields are found non-blank. The request is moved into the repository call only after the checks,
 * and both operations answer with the same ButtonClickResponse type.
 */
#include "domain/use_cases/integrations/interactive_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

ClickInteractiveElementUseCase::ClickInteractiveElementUseCase(
    std::shared_ptr<IntegrationInteractiveRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<ButtonClickResponse>> ClickInteractiveElementUseCase::execute(ButtonClickRequest request)
{
    // Pairs each required field with its message; the order of rows decides which message wins
    // when several are blank. The pointers refer to `request`, which lives in the coroutine frame,
    // so they must not be read after it is moved below.
    const std::pair<const QString *, const char *> required[] = {
        { &request.spaceId, "space_id is required" },
        { &request.conversationId, "conversation_id is required" },
        { &request.messageId, "message_id is required" },
        { &request.actionId, "action_id is required" },
        { &request.signedToken, "signed_token is required" },
    };
    for (const auto &[value, message] : required) {
        // Trimming serves the test only: the request is passed on with its values unchanged.
        if (value->trimmed().isEmpty())
            co_return use_case::refused<ButtonClickResponse>(QString::fromUtf8(message));
    }
    // Holds the repository for the whole await, independent of the lifetime of this object.
    const std::shared_ptr<IntegrationInteractiveRepository> repository = _repository;
    QCoro::Task<Result<ButtonClickResponse>> guarded = use_case::guarded(
        repository->clickButton(std::move(request)), QStringLiteral("Ошибка выполнения действия: "));
    co_return co_await std::move(guarded);
}

SubmitInteractiveModalUseCase::SubmitInteractiveModalUseCase(
    std::shared_ptr<IntegrationInteractiveRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<ButtonClickResponse>> SubmitInteractiveModalUseCase::execute(ModalSubmitRequest request)
{
    // A token of spaces counts as missing; other fields of the form are not examined here.
    if (request.token.trimmed().isEmpty())
        co_return use_case::refused<ButtonClickResponse>(QStringLiteral("modal token is required"));
    const std::shared_ptr<IntegrationInteractiveRepository> repository = _repository;
    QCoro::Task<Result<ButtonClickResponse>> guarded
        = use_case::guarded(repository->submitModal(std::move(request)), QStringLiteral("Ошибка отправки формы: "));
    co_return co_await std::move(guarded);
}
