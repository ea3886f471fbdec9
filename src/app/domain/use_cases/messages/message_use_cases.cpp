/*
 * Runs the message operations against a shared MessageRepository: a use case starts the repository
 * call, hands its task to guarded or guardedVoid with a text for unexpected failures, and awaits
 * the Result. Where input is checked, the check comes before the repository call, so a refusal
 * ends the coroutine early. Loading and syncing use the same loadMessages call and differ in the
 * query fields they set. Sending and editing take their rules from MessageChecks through static
 * check functions. The repository pointer is the only thing a use case holds between calls.
 */
#include "domain/use_cases/messages/message_use_cases.h"

#include "domain/use_cases/use_case_guard.h"

#include "core/errors/error_text.h"
#include "domain/outgoing/message_checks.h"

// Named: unity builds share one unit among the use cases.
namespace message_use_case {

using use_case::guarded;
using use_case::guardedVoid;
using use_case::refused;

// No list and an empty list mean the same here: neither counts as having attachments, so a caller
// can pass either for a message of text alone.
bool hasEntries(const std::optional<AttachmentEntries> &attachments)
{
    return attachments && !attachments->isEmpty();
}

const QString kMessageIdRequired = QStringLiteral("Message ID is required");
const QString kReactionKeyRequired = QStringLiteral("Reaction key is required");
const QString kSpaceIdRequired = QStringLiteral("Space ID is required");

} // namespace message_use_case

// The pointer is taken by value and moved, so the use case shares ownership and keeps the
// repository alive. It must not be null, since execute dereferences it without a check.
LoadMessagesUseCase::LoadMessagesUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

// The parameters are taken by value, here and in the other execute methods, because a coroutine
// can outlive the caller's arguments: the copies stay in its frame until it ends. A reference
// parameter could dangle after the first suspension. Both indexes go into the query as given; with
// neither set, the query names just the conversation.
QCoro::Task<Result<QList<Message>>> LoadMessagesUseCase::execute(
    QString conversationId, std::optional<int> beforeMsgIndex, std::optional<int> aroundMsgIndex)
{
    MessagePageQuery query;
    query.conversationId = conversationId;
    query.beforeMsgIndex = beforeMsgIndex;
    query.aroundMsgIndex = aroundMsgIndex;
    // The query is a local of this coroutine and so lives until the awaited work is done. The text
    // given here tells a failed load from a failed sync, which goes through the same repository
    // method.
    QCoro::Task<Result<QList<Message>>> work = message_use_case::guarded(
        _repository->loadMessages(query), QStringLiteral("Unexpected error loading messages: "));
    co_return co_await std::move(work);
}

SyncMessagesUseCase::SyncMessagesUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<Message>>> SyncMessagesUseCase::execute(
    QString conversationId, int afterMsgIndex, QString updatedSince)
{
    // The before and around indexes stay at their defaults; the lower index bound and the change
    // time together make this a catch-up and not a page load. With afterMsgIndex 40, for instance,
    // the query carries 40 and updatedSince as its two limits.
    MessagePageQuery query;
    query.conversationId = conversationId;
    query.afterMsgIndex = afterMsgIndex;
    query.updatedSince = updatedSince;
    QCoro::Task<Result<QList<Message>>> work = message_use_case::guarded(
        _repository->loadMessages(query), QStringLiteral("Unexpected error syncing messages: "));
    co_return co_await std::move(work);
}

SendMessageUseCase::SendMessageUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

// Static, so a caller can ask before sending without having a repository. execute runs the same
// check again, so the answer a caller got earlier and the one that decides the send follow one
// rule.
std::optional<QString> SendMessageUseCase::check(
    const QString &text, const std::optional<AttachmentEntries> &attachments)
{
    // checkSend learns only whether there are entries, not what they hold. Its problem code is
    // turned into the refusal's text, and no problem becomes nullopt, which execute reads as leave
    // to send.
    const auto problem = MessageChecks::checkSend(text, message_use_case::hasEntries(attachments), kMaxTextLength);
    return problem ? std::optional(MessageChecks::refusalText(*problem)) : std::nullopt;
}

QCoro::Task<Result<SendMessageResult>> SendMessageUseCase::execute(QString conversationId, QString text,
    std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
    std::optional<QString> parentMessageId)
{
    // The check has to stay ahead of sendMessage: calling the repository method may already start
    // the request, before the task is awaited.
    if (const std::optional<QString> problem = check(text, attachments))
        co_return message_use_case::refused<SendMessageResult>(*problem);
    QCoro::Task<Result<SendMessageResult>> work = message_use_case::guarded(
        _repository->sendMessage(conversationId, text, attachments, mentionDetails, parentMessageId),
        QStringLiteral("Unexpected error sending message: "));
    co_return co_await std::move(work);
}

EditMessageUseCase::EditMessageUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

std::optional<QString> EditMessageUseCase::check(
    const QString &text, const std::optional<AttachmentEntries> &attachments, bool attachmentsChanged)
{
    // Unchanged attachments do not count: an edit that empties the text is
    // refused whatever the message holds.
    const bool keeps = attachmentsChanged && message_use_case::hasEntries(attachments);
    // With two entries, keeps is true if attachmentsChanged is true and false if it is not; with a
    // changed but empty list it is false as well. Unlike checkSend, this call passes no length
    // limit of its own.
    const auto problem = MessageChecks::checkEdit(text, keeps);
    return problem ? std::optional(MessageChecks::refusalText(*problem)) : std::nullopt;
}

QCoro::Task<VoidResult> EditMessageUseCase::execute(QString conversationId, QString messageId, QString text,
    std::optional<AttachmentEntries> attachments, bool attachmentsChanged,
    std::optional<QList<MentionDetail>> mentionDetails)
{
    // Unit is the value type of a refusal here because a successful edit has no payload to return.
    if (const std::optional<QString> problem = check(text, attachments, attachmentsChanged))
        co_return message_use_case::refused<Unit>(*problem);
    // The flag travels with the list, so the repository can tell attachments that were changed to
    // nothing from attachments that were left alone.
    QCoro::Task<VoidResult> work = message_use_case::guardedVoid(
        _repository->editMessage(conversationId, messageId, text, attachments, attachmentsChanged, mentionDetails),
        QString());
    co_return co_await std::move(work);
}

DeleteMessageUseCase::DeleteMessageUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> DeleteMessageUseCase::execute(QString messageId)
{
    // guardedVoid is the counterpart of guarded for repository calls whose success carries no
    // value; the caller learns just whether the deletion failed and why.
    QCoro::Task<VoidResult> work = message_use_case::guardedVoid(
        _repository->deleteMessage(messageId), QStringLiteral("Unexpected error deleting message: "));
    co_return co_await std::move(work);
}

MarkMessageReadUseCase::MarkMessageReadUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> MarkMessageReadUseCase::execute(QString conversationId, int msgIndex)
{
    QCoro::Task<VoidResult> work
        = message_use_case::guardedVoid(_repository->markAsRead(conversationId, msgIndex), QString());
    co_return co_await std::move(work);
}

MarkMentionReadUseCase::MarkMentionReadUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> MarkMentionReadUseCase::execute(QString messageId)
{
    QCoro::Task<VoidResult> work = message_use_case::guardedVoid(
        _repository->markMentionRead(messageId), QStringLiteral("Unexpected error marking mention as read: "));
    co_return co_await std::move(work);
}

MarkAttentionSeenUseCase::MarkAttentionSeenUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<VoidResult> MarkAttentionSeenUseCase::execute(QString conversationId)
{
    // An empty id is refused as a failed Result and not skipped silently, so the caller can tell
    // it from a mark that was made.
    if (conversationId.isEmpty())
        co_return message_use_case::refused<Unit>(QStringLiteral("Conversation ID is required"));
    QCoro::Task<VoidResult> work = message_use_case::guardedVoid(
        _repository->markAttentionSeen(conversationId), QStringLiteral("Unexpected error marking attention as seen: "));
    co_return co_await std::move(work);
}

SearchMentionsUseCase::SearchMentionsUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<MentionTarget>>> SearchMentionsUseCase::execute(
    QString conversationId, QString query, QString spaceId)
{
    // kLimit asks for at most 10 targets. The limit comes second in the repository's call, and the
    // conversation, query and space are all QStrings, so swapping them would still compile. An
    // empty query is passed on and not refused.
    QCoro::Task<Result<QList<MentionTarget>>> work
        = message_use_case::guarded(_repository->searchMentions(conversationId, kLimit, query, spaceId),
            QStringLiteral("Unexpected error searching mentions: "));
    co_return co_await std::move(work);
}

ToggleReactionUseCase::ToggleReactionUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ReactionSummary>>> ToggleReactionUseCase::execute(QString messageId, QString reactionKey)
{
    // The message id is checked first, so with both arguments empty the caller gets "Message ID is
    // required" and not the text about the key.
    if (messageId.isEmpty())
        co_return message_use_case::refused<QList<ReactionSummary>>(message_use_case::kMessageIdRequired);
    if (reactionKey.isEmpty())
        co_return message_use_case::refused<QList<ReactionSummary>>(message_use_case::kReactionKeyRequired);
    QCoro::Task<Result<QList<ReactionSummary>>> work = message_use_case::guarded(
        _repository->toggleReaction(messageId, reactionKey), QStringLiteral("Unexpected error toggling reaction: "));
    co_return co_await std::move(work);
}

GetMessageReactionsUseCase::GetMessageReactionsUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ReactionSummary>>> GetMessageReactionsUseCase::execute(QString messageId)
{
    // Uses the same refusal text as the toggle, so a missing message id reads alike in both.
    if (messageId.isEmpty())
        co_return message_use_case::refused<QList<ReactionSummary>>(message_use_case::kMessageIdRequired);
    QCoro::Task<Result<QList<ReactionSummary>>> work = message_use_case::guarded(
        _repository->getMessageReactions(messageId), QStringLiteral("Unexpected error loading reactions: "));
    co_return co_await std::move(work);
}

GetMessageReactionsBatchUseCase::GetMessageReactionsBatchUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<ReactionsByMessage>> GetMessageReactionsBatchUseCase::execute(
    QString conversationId, QStringList messageIds)
{
    // Nothing to look up is a success with an empty map, not a refusal, so a caller with no
    // messages on screen needs no special case. This comes before any use of conversationId.
    if (messageIds.isEmpty())
        co_return Result<ReactionsByMessage>::success({});
    QCoro::Task<Result<ReactionsByMessage>> work
        = message_use_case::guarded(_repository->getMessageReactionsBatch(conversationId, messageIds),
            QStringLiteral("Unexpected error loading reactions batch: "));
    co_return co_await std::move(work);
}

GetReactionPresetsUseCase::GetReactionPresetsUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<QList<ReactionPreset>>> GetReactionPresetsUseCase::execute(QString spaceId)
{
    // Presets are asked for by space, so without a space id there is nothing to address the
    // request to.
    if (spaceId.isEmpty())
        co_return message_use_case::refused<QList<ReactionPreset>>(message_use_case::kSpaceIdRequired);
    QCoro::Task<Result<QList<ReactionPreset>>> work = message_use_case::guarded(
        _repository->getReactionPresets(spaceId), QStringLiteral("Unexpected error loading reaction presets: "));
    co_return co_await std::move(work);
}

UpsertReactionPresetUseCase::UpsertReactionPresetUseCase(std::shared_ptr<MessageRepository> repository)
    : _repository(std::move(repository))
{
}

QCoro::Task<Result<ReactionPreset>> UpsertReactionPresetUseCase::execute(QString spaceId, ReactionPreset preset)
{
    // The checks run in the order space, key, value and stop at the first that fails. A preset
    // with key "like" and an empty value, sent with a valid space id, passes two checks and is
    // refused with the text about the emoji.
    if (spaceId.isEmpty())
        co_return message_use_case::refused<ReactionPreset>(message_use_case::kSpaceIdRequired);
    if (preset.reactionKey().isEmpty())
        co_return message_use_case::refused<ReactionPreset>(message_use_case::kReactionKeyRequired);
    if (preset.reactionValue().isEmpty())
        co_return message_use_case::refused<ReactionPreset>(QStringLiteral("Reaction value (emoji) is required"));
    QCoro::Task<Result<ReactionPreset>> work = message_use_case::guarded(
        _repository->upsertReactionPreset(spaceId, preset), QStringLiteral("Unexpected error upserting preset: "));
    co_return co_await std::move(work);
}
