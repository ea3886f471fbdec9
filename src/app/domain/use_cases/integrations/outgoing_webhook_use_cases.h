/*
 * Declares the input rules for outgoing webhooks and one coroutine class for each operation on
 * them. The classes share a macro that supplies the constructor and the private repository
 * reference, so each adds only its own execute, and create and update add prepare as well. The
 * usual path is a draft passed to execute, checked and normalised by prepare, and then handed to
 * the repository. No class keeps state between calls beyond that shared reference.
 */
#pragma once

#include "core/errors/result.h"
#include "domain/repositories/integration_outgoing_webhook_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The input rules of outgoing webhooks; each gives the message of the first
// rule that fails, or none.
namespace outgoing_validators {
// Measured on the name as entered, before prepare trims it.
inline constexpr int kMaxNameLength = 80;
inline constexpr int kMaxDescriptionLength = 500;
inline constexpr int kMaxKeywords = 20;
// Both keyword lengths apply to the trimmed keyword and are inclusive, so 2 and 100 characters are
// accepted.
inline constexpr int kMinKeywordLength = 2;
inline constexpr int kMaxKeywordLength = 100;
// The lowest size accepted when context is on. A size of 0 appears in a prepared draft only to go
// with context being off.
inline constexpr int kMinContextSize = 1;
inline constexpr int kMaxContextSize = 50;

// Takes an optional so that create can pass a missing name and get the "required" message; update
// calls it only for a name that is given.
std::optional<QString> validateName(const std::optional<QString> &name);
std::optional<QString> validateUrl(const std::optional<QString> &url);
std::optional<QString> validateEventTypes(const QList<OutgoingWebhookEventType> &eventTypes);
// An absent config counts as the "all" config, then has to match `mode`.
std::optional<QString> validateTrigger(TriggerMode mode, const std::optional<TriggerConfig> &config);
std::optional<QString> validateDescription(const std::optional<QString> &description);
std::optional<QString> validateContextSize(int size);
} // namespace outgoing_validators

// The eight outgoing webhook use cases; none throws.
#define QUORVELIN_OUTGOING_USE_CASE_BODY(Name)                                                                         \
public:                                                                                                                \
    explicit Name(std::shared_ptr<IntegrationOutgoingWebhookRepository> repository)                                    \
        : _repository(std::move(repository))                                                                           \
    {                                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    std::shared_ptr<IntegrationOutgoingWebhookRepository> _repository;                                                 \
                                                                                                                       \
public:

class ListOutgoingWebhooksUseCase
{
    // The macro ends with `public:`, so the execute that follows is public although the macro
    // declares a private field before it. The argument must be the class name, since it becomes
    // the constructor's name.
    QUORVELIN_OUTGOING_USE_CASE_BODY(ListOutgoingWebhooksUseCase)
    [[nodiscard]] QCoro::Task<Result<QList<OutgoingWebhook>>> execute(QString spaceId);
};

class GetOutgoingWebhookUseCase
{
    QUORVELIN_OUTGOING_USE_CASE_BODY(GetOutgoingWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<OutgoingWebhook>> execute(QString webhookId, QString spaceId);
};

class CreateOutgoingWebhookUseCase
{
    // Both methods below take the draft by value, so normalising it leaves the caller's object
    // unchanged unless the caller moves it in.
    QUORVELIN_OUTGOING_USE_CASE_BODY(CreateOutgoingWebhookUseCase)
    // Name, URL, event types and the trigger mode are required in `draft`.
    [[nodiscard]] QCoro::Task<Result<OutgoingWebhookCreationResult>> execute(
        QString spaceId, OutgoingWebhookDraft draft);
    // The first failing check, else the draft as it is sent.
    static std::variant<QString, OutgoingWebhookDraft> prepare(OutgoingWebhookDraft draft);
};

class UpdateOutgoingWebhookUseCase
{
    // Absent fields in the draft skip their checks, so a partial draft is accepted.
    QUORVELIN_OUTGOING_USE_CASE_BODY(UpdateOutgoingWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<OutgoingWebhook>> execute(
        QString webhookId, QString spaceId, OutgoingWebhookDraft draft);
    // The message of the first failing check, else the draft with its given texts trimmed. Being
    // static and making no request, it can be called without a repository.
    static std::variant<QString, OutgoingWebhookDraft> prepare(OutgoingWebhookDraft draft);
};

class DeleteOutgoingWebhookUseCase
{
    QUORVELIN_OUTGOING_USE_CASE_BODY(DeleteOutgoingWebhookUseCase)
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString webhookId, QString spaceId);
};

class RotateOutgoingSigningSecretUseCase
{
    // Takes no draft and checks nothing itself; both ids go to the repository as given.
    QUORVELIN_OUTGOING_USE_CASE_BODY(RotateOutgoingSigningSecretUseCase)
    [[nodiscard]] QCoro::Task<Result<OutgoingWebhookRotationResult>> execute(QString webhookId, QString spaceId);
};

class TestOutgoingWebhookUseCase
{
    QUORVELIN_OUTGOING_USE_CASE_BODY(TestOutgoingWebhookUseCase)
    [[nodiscard]] QCoro::Task<Result<OutgoingWebhookTestResult>> execute(QString webhookId, QString spaceId);
};

class ListOutgoingDeliveriesUseCase
{
    // The filter is the only argument checked; the two ids are passed on unchanged.
    QUORVELIN_OUTGOING_USE_CASE_BODY(ListOutgoingDeliveriesUseCase)
    // `filter`: "all", "success" or "failed"; anything else is refused unsent.
    [[nodiscard]] QCoro::Task<Result<QList<OutgoingWebhookDelivery>>> execute(
        QString webhookId, QString filter, QString spaceId);
};

#undef QUORVELIN_OUTGOING_USE_CASE_BODY
