#pragma once

#include "core/errors/result.h"
#include "domain/outgoing/message_checks.h"
#include "domain/repositories/message_repository.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The message use cases. Each checks its input first (a refused input sends
// nothing) and never throws: a repository's ApiException comes back in the
// Result as it is, any other failure as an UnknownApiException.

class LoadMessagesUseCase
{
public:
    explicit LoadMessagesUseCase(std::shared_ptr<MessageRepository> repository);
    // The newest page, or the page before or around the given index; newest first.
    [[nodiscard]] QCoro::Task<Result<QList<Message>>> execute(QString conversationId,
        std::optional<int> beforeMsgIndex = std::nullopt, std::optional<int> aroundMsgIndex = std::nullopt);

private:
    std::shared_ptr<MessageRepository> _repository;
};

// The catch-up of one open conversation: the messages after the newest held
// one that changed since the space's watermark.
class SyncMessagesUseCase
{
public:
    explicit SyncMessagesUseCase(std::shared_ptr<MessageRepository> repository);
    // `updatedSince`: ISO-8601 text in UTC.
    [[nodiscard]] QCoro::Task<Result<QList<Message>>> execute(
        QString conversationId, int afterMsgIndex, QString updatedSince);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class SendMessageUseCase
{
public:
    // UTF-16 code units, counted on the text as typed.
    static constexpr int kMaxTextLength = MessageChecks::kMaxLength;

    explicit SendMessageUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<Result<SendMessageResult>> execute(QString conversationId, QString text,
        std::optional<AttachmentEntries> attachments = std::nullopt,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt,
        std::optional<QString> parentMessageId = std::nullopt);

    // The refusal's message, or none when the message may go.
    static std::optional<QString> check(const QString &text, const std::optional<AttachmentEntries> &attachments);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class EditMessageUseCase
{
public:
    explicit EditMessageUseCase(std::shared_ptr<MessageRepository> repository);
    // `attachments` are the message's remaining entries; they are sent only
    // when `attachmentsChanged`.
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString conversationId, QString messageId, QString text,
        std::optional<AttachmentEntries> attachments = std::nullopt, bool attachmentsChanged = false,
        std::optional<QList<MentionDetail>> mentionDetails = std::nullopt);

    static std::optional<QString> check(
        const QString &text, const std::optional<AttachmentEntries> &attachments, bool attachmentsChanged);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class DeleteMessageUseCase
{
public:
    explicit DeleteMessageUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString messageId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

// The repository retries the read mark and logs a lost one; the failure
// still comes back, so that the store does not count it as read.
class MarkMessageReadUseCase
{
public:
    explicit MarkMessageReadUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString conversationId, int msgIndex);

private:
    std::shared_ptr<MessageRepository> _repository;
};

// Always succeeds: a lost mention read mark is only logged.
class MarkMentionReadUseCase
{
public:
    explicit MarkMentionReadUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString messageId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class MarkAttentionSeenUseCase
{
public:
    explicit MarkAttentionSeenUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<VoidResult> execute(QString conversationId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class SearchMentionsUseCase
{
public:
    static constexpr int kLimit = 10;

    explicit SearchMentionsUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<MentionTarget>>> execute(
        QString conversationId, QString query, QString spaceId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class ToggleReactionUseCase
{
public:
    explicit ToggleReactionUseCase(std::shared_ptr<MessageRepository> repository);
    // The message's reactions after the toggle.
    [[nodiscard]] QCoro::Task<Result<QList<ReactionSummary>>> execute(QString messageId, QString reactionKey);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class GetMessageReactionsUseCase
{
public:
    explicit GetMessageReactionsUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<ReactionSummary>>> execute(QString messageId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class GetMessageReactionsBatchUseCase
{
public:
    explicit GetMessageReactionsBatchUseCase(std::shared_ptr<MessageRepository> repository);
    // No ids: an empty map at once, without a request.
    [[nodiscard]] QCoro::Task<Result<ReactionsByMessage>> execute(QString conversationId, QStringList messageIds);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class GetReactionPresetsUseCase
{
public:
    explicit GetReactionPresetsUseCase(std::shared_ptr<MessageRepository> repository);
    [[nodiscard]] QCoro::Task<Result<QList<ReactionPreset>>> execute(QString spaceId);

private:
    std::shared_ptr<MessageRepository> _repository;
};

class UpsertReactionPresetUseCase
{
public:
    explicit UpsertReactionPresetUseCase(std::shared_ptr<MessageRepository> repository);
    // The preset as the server stored it.
    [[nodiscard]] QCoro::Task<Result<ReactionPreset>> execute(QString spaceId, ReactionPreset preset);

private:
    std::shared_ptr<MessageRepository> _repository;
};
