/*
 * Turns chat operations into requests over the server link and reads the replies into domain
 * types. A method builds a payload, puts it in a Spec with the request type and a failure text,
 * and hands that to fetch when it needs data from the reply or to exchange when only success
 * matters. fetch itself goes through exchange, so both routes reject a payload of the wrong kind.
 * A Spec's refuse hook, where one is set, chooses the exception for a refused request. The JSON
 * helpers the methods share sit in message_wire.
 */
#include "data/repositories/message_repository_impl.h"

#include "core/errors/error_text.h"
#include "core/json/json_read.h"
#include "core/network/retry_policy.h"
#include "domain/errors/ephemeral_command_exception.h"

#include <QJsonArray>

// Named, not anonymous: unity builds put other repositories in the same unit.
namespace message_wire {

// Request types live outside the coroutines: GCC cannot keep a string
// literal's temporary array across a suspension point.
const QString kSend = QStringLiteral("message.send");
const QString kList = QStringLiteral("message.list");
const QString kEdit = QStringLiteral("message.edit");
const QString kDelete = QStringLiteral("message.delete");
const QString kMarkRead = QStringLiteral("message.mark_read");
const QString kMarkMentionRead = QStringLiteral("message.mark_mention_read");
const QString kAttentionSeen = QStringLiteral("conversation.attention_seen");
const QString kToggleReaction = QStringLiteral("message.reaction.toggle");
const QString kListReactions = QStringLiteral("message.reaction.list");
const QString kListReactionsBatch = QStringLiteral("message.reaction.list_batch");
const QString kPresets = QStringLiteral("message.reaction.presets");
const QString kUpsertPreset = QStringLiteral("message.reaction.preset.upsert");
const QString kSearchMentions = QStringLiteral("message.search_mentions");
const QString kSearchMessages = QStringLiteral("search.messages");

// Compared exactly, including case, with a reply's "error_code".
const QString kRecipientDeleted = QStringLiteral("RECIPIENT_DELETED");
// Starts the single log line that markMentionRead writes for a failure.
const QString kMentionReadFailed = QStringLiteral("Failed to mark mention as read: ");

// Keeps the order of the list; an empty list gives an empty array, which callers decide whether to
// send.
QJsonArray mentionDetailsJson(const QList<MentionDetail> &details)
{
    QJsonArray out;
    for (const MentionDetail &detail : details)
        out.append(detail.toJson());
    return out;
}

QJsonArray entriesJson(const AttachmentEntries &entries)
{
    QJsonArray out;
    for (const QJsonObject &entry : entries)
        out.append(entry);
    return out;
}

// A send refused because the other side of a direct chat deleted the account.
ApiExceptionPtr recipientDeleted(const QJsonObject &payload, const QString &conversationId)
{
    // Null means "not this case", covering both a missing code and a different one. sendMessage
    // asks this twice, once for a refusal and once for a reply that was not treated as one.
    if (json::stringOrNone(payload, QStringLiteral("error_code")) != kRecipientDeleted)
        return nullptr;
    // The server's error text is passed on as it is and may be absent.
    return std::make_shared<RecipientDeletedException>(
        conversationId, json::stringOrNone(payload, QStringLiteral("error")));
}

// Works for a T with a static fromJson that takes a JSON object, and keeps the reply's order.
// Nothing is caught here, so if one entry's fromJson throws, the whole list fails rather than
// losing that entry.
template <typename T> QList<T> recordList(const QJsonObject &payload, const QString &key)
{
    QList<T> out;
    for (const QJsonObject &entry : json::objectList(payload, key))
        out.append(T::fromJson(entry));
    return out;
}

// The error's own message, without its kind.
QString failureText(const std::exception_ptr &error)
{
    return errorMessage(error);
}

} // namespace message_wire

// _requests is declared first and gets copies, so moving config and logger into the members after
// it takes nothing away from it.
MessageRepositoryImpl::MessageRepositoryImpl(WebSocketClient *client, ApiConfig config, ApiLogger logger)
    : _requests(client, config, logger)
    , _config(std::move(config))
    , _logger(std::move(logger))
{
}

// The Spec is taken by value so that the coroutine owns it while suspended. The result is the
// whole frame with the payload still inside, which is what _requests.read expects later.
QCoro::Task<QJsonObject> MessageRepositoryImpl::exchange(ServerRequest::Spec spec) const
{
    QCoro::Task<QJsonObject> sent = _requests.exchange(spec);
    const QJsonObject reply = co_await std::move(sent);
    // A payload that is there but is no object is nonsense, not "nothing".
    const std::function<bool(const QJsonObject &)> check = [&reply](const QJsonObject &) {
        // The check ignores its argument and looks at the raw frame. A missing or null payload
        // passes, while {"payload": []} or {"payload": "x"} throws.
        const QJsonValue payload = reply.value(QStringLiteral("payload"));
        if (!payload.isUndefined() && !payload.isNull() && !payload.isObject())
            throw json::TypeError(QStringLiteral("payload"), QStringLiteral("object"), payload);
        // The value carries no meaning; read needs some result type, and the caller below drops
        // it.
        return true;
    };
    // Running the check through read gives its TypeError the same treatment as an error thrown by
    // a reader in fetch. The lambda refers to the local `reply`, which is fine because read
    // finishes before this function goes on.
    _requests.read<bool>(spec, reply, check);
    co_return reply;
}

// The template's body is in this source file, so it can be instantiated only here; a call from
// another translation unit would not find the definition.
template <typename T>
QCoro::Task<T> MessageRepositoryImpl::fetch(
    ServerRequest::Spec spec, std::function<T(const QJsonObject &payload)> reader) const
{
    // exchange gets its own copy of the Spec, because the same Spec is needed again to read the
    // payload.
    QCoro::Task<QJsonObject> exchanged = exchange(spec);
    const QJsonObject reply = co_await std::move(exchanged);
    co_return _requests.read<T>(spec, reply, reader);
}

// Sends one message and returns it as the server stored it. Two outcomes leave as exceptions of
// their own type: a recipient who deleted the account, and a command whose answer is not stored as
// a message.
QCoro::Task<SendMessageResult> MessageRepositoryImpl::sendMessage(QString conversationId, QString text,
    std::optional<AttachmentEntries> attachments, std::optional<QList<MentionDetail>> mentionDetails,
    std::optional<QString> parentMessageId)
{
    QJsonObject payload { { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("text"), text } };
    // An empty list is left out of the payload, just like no list.
    if (mentionDetails && !mentionDetails->isEmpty())
        payload.insert(QStringLiteral("mention_details"), message_wire::mentionDetailsJson(*mentionDetails));
    // Only presence is tested, so an id that is set but empty would still be sent.
    if (parentMessageId)
        payload.insert(QStringLiteral("parent_message_id"), *parentMessageId);
    if (attachments && !attachments->isEmpty())
        payload.insert(QStringLiteral("attachments"), message_wire::entriesJson(*attachments));

    ServerRequest::Spec spec { message_wire::kSend, payload, QStringLiteral("Failed to send message") };
    // Gives this one refusal its own exception type, which carries the conversation id; for other
    // refusals the hook returns null. The id is captured by copy because the hook runs once the
    // reply is in.
    spec.refuse = [conversationId](const ServerRefusal &refusal) {
        return message_wire::recipientDeleted(refusal.payload, conversationId);
    };
    const std::function<SendMessageResult(const QJsonObject &)> reader
        = [conversationId, parentMessageId](const QJsonObject &body) {
              // An error code may come without an error text.
              if (const ApiExceptionPtr deleted = message_wire::recipientDeleted(body, conversationId))
                  deleted->raise();
              // This has to come before the lookup of "message": an ephemeral reply that holds no
              // stored message would otherwise end as "Message object not found in response". The
              // exception carries the text to show and where it belongs.
              if (json::optionalBool(body, QStringLiteral("ephemeral")).value_or(false)) {
                  throw EphemeralCommandException(
                      conversationId, parentMessageId, json::string(body, QStringLiteral("ephemeral_content")));
              }
              // A send without a stored message counts as a failure, since the caller would have
              // no message to put in the chat.
              const std::optional<QJsonObject> stored = json::optionalObject(body, QStringLiteral("message"));
              if (!stored)
                  throw UnknownApiException(QStringLiteral("Message object not found in response"));
              Message message = Message::fromJson(*stored);
              // The statuses come beside the message in the reply, not within it. A list with
              // entries is put on the message through copyWith; a missing or empty one leaves the
              // message as fromJson built it.
              const std::optional<QJsonArray> statuses = json::arrayIfAny(body, QStringLiteral("delivery_statuses"));
              if (statuses && !statuses->isEmpty()) {
                  Message::Changes changes;
                  changes.deliveryStatuses
                      = message_wire::recordList<DeliveryStatus>(body, QStringLiteral("delivery_statuses"));
                  message = message.copyWith(changes);
              }
              return SendMessageResult { message };
          };
    QCoro::Task<SendMessageResult> request = fetch<SendMessageResult>(spec, reader);
    co_return co_await std::move(request);
}

// Loads one page of a conversation, in the order in which the server lists it; nothing is sorted
// here.
QCoro::Task<QList<Message>> MessageRepositoryImpl::loadMessages(MessagePageQuery query)
{
    QJsonObject payload { { QStringLiteral("conversation_id"), query.conversationId },
        { QStringLiteral("limit"), query.limit } };
    // The test is for presence, not value, so an index of 0 is sent. The bounds are independent of
    // one another, and if several are set they all go out and the server decides how they combine.
    if (query.beforeMsgIndex)
        payload.insert(QStringLiteral("before_msg_index"), *query.beforeMsgIndex);
    if (query.afterMsgIndex)
        payload.insert(QStringLiteral("after_msg_index"), *query.afterMsgIndex);
    if (query.aroundMsgIndex)
        payload.insert(QStringLiteral("around_msg_index"), *query.aroundMsgIndex);
    if (query.updatedSince)
        payload.insert(QStringLiteral("updated_since"), *query.updatedSince);
    const ServerRequest::Spec spec { message_wire::kList, payload, QStringLiteral("Failed to load messages") };
    const std::function<QList<Message>(const QJsonObject &)> reader
        = [](const QJsonObject &body) { return message_wire::recordList<Message>(body, QStringLiteral("messages")); };
    QCoro::Task<QList<Message>> request = fetch<QList<Message>>(spec, reader);
    co_return co_await std::move(request);
}

// Completes without a value once the server has accepted the edit. The changed message is not
// returned, so a caller that needs it must get it another way.
QCoro::Task<> MessageRepositoryImpl::editMessage(QString conversationId, QString messageId, QString text,
    std::optional<AttachmentEntries> attachments, bool attachmentsChanged,
    std::optional<QList<MentionDetail>> mentionDetails)
{
    QJsonObject payload { { QStringLiteral("conversation_id"), conversationId },
        { QStringLiteral("message_id"), messageId }, { QStringLiteral("text"), text } };
    // No list and an empty list both leave the key out, so the request does not tell them apart.
    if (mentionDetails && !mentionDetails->isEmpty())
        payload.insert(QStringLiteral("mention_details"), message_wire::mentionDetailsJson(*mentionDetails));
    // Without the flag the server keeps the attachments; with it, an empty
    // list removes them all.
    if (attachmentsChanged) {
        // With the flag set, a missing list goes out as [] just like an empty one. With it unset,
        // a list that was passed in is not sent at all.
        payload.insert(QStringLiteral("attachments_changed"), true);
        payload.insert(
            QStringLiteral("attachments"), message_wire::entriesJson(attachments.value_or(AttachmentEntries())));
    }
    const ServerRequest::Spec spec { message_wire::kEdit, payload, QStringLiteral("Failed to edit message") };
    // exchange is enough here: a normal return means the request was neither refused nor answered
    // with a malformed payload.
    QCoro::Task<QJsonObject> request = exchange(spec);
    co_await std::move(request);
}

// The message id alone names the target, with no conversation id. A refusal or link failure
// reaches the caller as an exception.
QCoro::Task<> MessageRepositoryImpl::deleteMessage(QString messageId)
{
    const ServerRequest::Spec spec { message_wire::kDelete, QJsonObject { { QStringLiteral("message_id"), messageId } },
        QStringLiteral("Failed to delete message") };
    QCoro::Task<QJsonObject> request = exchange(spec);
    co_await std::move(request);
}

// Marks a conversation read up to the given index, retrying by the configured policy. When the
// attempts are used up, the failure is logged once and thrown on.
QCoro::Task<> MessageRepositoryImpl::markAsRead(QString conversationId, int msgIndex)
{
    ServerRequest::Spec spec { message_wire::kMarkRead,
        QJsonObject {
            { QStringLiteral("conversation_id"), conversationId }, { QStringLiteral("msg_index"), msgIndex } },
        QStringLiteral("Failed to mark as read") };
    // A refusal with the error "no access" becomes "markAsRead server error: no access"; one
    // without a text uses the generic wording.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        return std::make_shared<UnknownApiException>(
            QStringLiteral("markAsRead server error: ") + refusal.error.value_or(ServerRequest::genericRefusal));
    };
    // Only link failures are tried again; a refusal would only be refused again.
    const RetryPolicy policy = _config.retryPolicy;
    // A task stands for one run of a coroutine and cannot be repeated, so the policy gets a
    // function that starts a new exchange from the captured Spec for each attempt. It captures
    // `this`, so the repository must outlive the retries.
    std::function<QCoro::Task<QJsonObject>()> attempt = [this, spec] { return exchange(spec); };
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> retried = policy.execute<QJsonObject>(std::move(attempt));
        co_await std::move(retried);
    } catch (...) {
        // Kept so that logging happens after the handler, and so that the rethrow below passes on
        // the original exception with its type.
        failure = std::current_exception();
    }
    if (failure) {
        // The failure text is filled in last, so a "%1" inside it is not mistaken for a place
        // marker.
        _logger.logError(QStringLiteral("markAsRead failed after retries for %1:%2: %3")
                             .arg(conversationId)
                             .arg(msgIndex)
                             .arg(message_wire::failureText(failure)));
        // The caller must not count a mark the server never took.
        std::rethrow_exception(failure);
    }
}

// Best effort, unlike markAsRead: there is one attempt, and a failure ends in the log without
// reaching the caller.
QCoro::Task<> MessageRepositoryImpl::markMentionRead(QString messageId)
{
    ServerRequest::Spec spec { message_wire::kMarkMentionRead,
        QJsonObject { { QStringLiteral("message_id"), messageId } }, QStringLiteral("Failed to mark mention as read") };
    // Every failure is logged once below, with the same prefix.
    spec.unexpected
        = [](const QString &text) -> ApiExceptionPtr { return std::make_shared<UnknownApiException>(text); };
    std::exception_ptr failure;
    // Creating the task is inside the try too, so a failure at the start is caught like one during
    // the wait.
    try {
        QCoro::Task<QJsonObject> request = exchange(spec);
        co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // There is no rethrow, so the coroutine completes normally even when the mark was not taken.
    // Callers must not read completion as proof of success.
    if (failure)
        _logger.logError(message_wire::kMentionReadFailed + message_wire::failureText(failure));
}

// Makes one attempt, and neither logs nor catches here, so the caller has to handle a failure.
QCoro::Task<> MessageRepositoryImpl::markAttentionSeen(QString conversationId)
{
    ServerRequest::Spec spec { message_wire::kAttentionSeen,
        QJsonObject { { QStringLiteral("conversation_id"), conversationId } },
        QStringLiteral("Failed to mark attention as seen") };
    // Repeats the Spec's failure text as a prefix and adds the server's reason, or the generic one
    // if it gave none.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        return std::make_shared<UnknownApiException>(QStringLiteral("Failed to mark attention as seen: ")
            + refusal.error.value_or(ServerRequest::genericRefusal));
    };
    QCoro::Task<QJsonObject> request = exchange(spec);
    co_await std::move(request);
}

// Sends only the key to flip, not whether the reaction should end up on or off. The result is the
// list of summaries in the reply, not a change worked out locally.
QCoro::Task<QList<ReactionSummary>> MessageRepositoryImpl::toggleReaction(QString messageId, QString reactionKey)
{
    const ServerRequest::Spec spec { message_wire::kToggleReaction,
        QJsonObject { { QStringLiteral("message_id"), messageId }, { QStringLiteral("reaction_key"), reactionKey } },
        QStringLiteral("Failed to toggle reaction") };
    const std::function<QList<ReactionSummary>(const QJsonObject &)> reader = [](const QJsonObject &body) {
        return message_wire::recordList<ReactionSummary>(body, QStringLiteral("reactions"));
    };
    QCoro::Task<QList<ReactionSummary>> request = fetch<QList<ReactionSummary>>(spec, reader);
    co_return co_await std::move(request);
}

// Reads the same "reactions" list as toggleReaction, so either result can be handled in the same
// way.
QCoro::Task<QList<ReactionSummary>> MessageRepositoryImpl::getMessageReactions(QString messageId)
{
    const ServerRequest::Spec spec { message_wire::kListReactions,
        QJsonObject { { QStringLiteral("message_id"), messageId } },
        QStringLiteral("Failed to get message reactions") };
    const std::function<QList<ReactionSummary>(const QJsonObject &)> reader = [](const QJsonObject &body) {
        return message_wire::recordList<ReactionSummary>(body, QStringLiteral("reactions"));
    };
    QCoro::Task<QList<ReactionSummary>> request = fetch<QList<ReactionSummary>>(spec, reader);
    co_return co_await std::move(request);
}

QCoro::Task<ReactionsByMessage> MessageRepositoryImpl::getMessageReactionsBatch(
    QString conversationId, QStringList messageIds)
{
    // All ids go out in a single request; they are neither split into chunks nor cleared of
    // duplicates here.
    const ServerRequest::Spec spec { message_wire::kListReactionsBatch,
        QJsonObject { { QStringLiteral("conversation_id"), conversationId },
            { QStringLiteral("message_ids"), QJsonArray::fromStringList(messageIds) } },
        QStringLiteral("Failed to get message reactions batch") };
    const std::function<ReactionsByMessage(const QJsonObject &)> reader = [](const QJsonObject &body) {
        // Filled only from the reply: a requested message that the reply leaves out has no entry,
        // which differs from an entry with an empty list.
        ReactionsByMessage byMessage;
        // A later item for the same message replaces an earlier one.
        for (const QJsonObject &item : json::objectList(body, QStringLiteral("items")))
            byMessage.insert(json::string(item, QStringLiteral("message_id")),
                message_wire::recordList<ReactionSummary>(item, QStringLiteral("reactions")));
        return byMessage;
    };
    QCoro::Task<ReactionsByMessage> request = fetch<ReactionsByMessage>(spec, reader);
    co_return co_await std::move(request);
}

// A reply with an empty "presets" list gives an empty result, not an error.
QCoro::Task<QList<ReactionPreset>> MessageRepositoryImpl::getReactionPresets(QString spaceId)
{
    const ServerRequest::Spec spec { message_wire::kPresets, QJsonObject { { QStringLiteral("space_id"), spaceId } },
        QStringLiteral("Failed to get reaction presets") };
    const std::function<QList<ReactionPreset>(const QJsonObject &)> reader = [](const QJsonObject &body) {
        return message_wire::recordList<ReactionPreset>(body, QStringLiteral("presets"));
    };
    QCoro::Task<QList<ReactionPreset>> request = fetch<QList<ReactionPreset>>(spec, reader);
    co_return co_await std::move(request);
}

QCoro::Task<ReactionPreset> MessageRepositoryImpl::upsertReactionPreset(QString spaceId, ReactionPreset preset)
{
    // The default flag is the server's to decide.
    const QJsonObject entry { { QStringLiteral("reaction_key"), preset.reactionKey() },
        { QStringLiteral("reaction_value"), preset.reactionValue() }, { QStringLiteral("label"), preset.label() },
        { QStringLiteral("is_active"), preset.isActive() } };
    const ServerRequest::Spec spec { message_wire::kUpsertPreset,
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("preset"), entry } },
        QStringLiteral("Failed to upsert reaction preset") };
    const std::function<ReactionPreset(const QJsonObject &)> reader = [](const QJsonObject &body) {
        // The raw value is tested, so a missing, null or wrongly typed preset ends in the same
        // exception instead of a preset built from an empty object.
        const QJsonValue stored = body.value(QStringLiteral("preset"));
        if (!stored.isObject())
            throw UnknownApiException(QStringLiteral("No preset in upsert response"));
        // Built from the reply rather than from the argument, so the caller sees what the server
        // answered.
        return ReactionPreset::fromJson(stored.toObject());
    };
    QCoro::Task<ReactionPreset> request = fetch<ReactionPreset>(spec, reader);
    co_return co_await std::move(request);
}

// The query text is sent unchanged, even when empty, and the limit is passed to the server without
// being applied to the reply here.
QCoro::Task<QList<MentionTarget>> MessageRepositoryImpl::searchMentions(
    QString conversationId, int limit, QString query, QString spaceId)
{
    const ServerRequest::Spec spec { message_wire::kSearchMentions,
        QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("conversation_id"), conversationId },
            { QStringLiteral("query"), query }, { QStringLiteral("limit"), limit } },
        QStringLiteral("Failed to search mentions") };
    const std::function<QList<MentionTarget>(const QJsonObject &)> reader = [](const QJsonObject &body) {
        return message_wire::recordList<MentionTarget>(body, QStringLiteral("targets"));
    };
    QCoro::Task<QList<MentionTarget>> request = fetch<QList<MentionTarget>>(spec, reader);
    co_return co_await std::move(request);
}

// Sends a message search with only the filters that are in use and returns one page. The cursor in
// the query carries the search on from an earlier page.
QCoro::Task<SearchMessagesPage> MessageRepositoryImpl::searchMessages(SearchMessagesQuery query)
{
    QJsonObject payload { { QStringLiteral("query"), query.query }, { QStringLiteral("limit"), query.limit } };
    if (!query.spaceIds.isEmpty())
        payload.insert(QStringLiteral("space_ids"), QJsonArray::fromStringList(query.spaceIds));
    // Unlike the parent id in sendMessage, a filter that is set but empty counts as not set.
    if (query.conversationId && !query.conversationId->isEmpty())
        payload.insert(QStringLiteral("conversation_id"), *query.conversationId);
    if (query.fromUserId && !query.fromUserId->isEmpty())
        payload.insert(QStringLiteral("from_user_id"), *query.fromUserId);
    // The key is sent only as true; otherwise it is left out rather than sent as false.
    if (query.hasAttachments)
        payload.insert(QStringLiteral("has_attachments"), true);
    // Trimmed before the test, so a cursor of blanks is the same as none.
    const QString cursor = query.cursor ? query.cursor->trimmed() : QString();
    if (!cursor.isEmpty())
        payload.insert(QStringLiteral("cursor"), cursor);

    ServerRequest::Spec spec { message_wire::kSearchMessages, payload, QStringLiteral("Failed to search messages") };
    // The search names a rate limit only in its text; "error_code" is not read.
    spec.refuse = [](const ServerRefusal &refusal) -> ApiExceptionPtr {
        // Lower case makes the match independent of the server's spelling: "Rate limit exceeded,
        // try later" is recognised. A refusal without a text becomes an empty string, matches
        // neither phrase and returns null like other refusals.
        const QString text = refusal.error.value_or(QString()).toLower();
        if (text.contains(QLatin1String("rate limit exceeded")) || text.contains(QLatin1String("too many requests")))
            return std::make_shared<RateLimitException>(QStringLiteral("Rate limit exceeded"));
        return nullptr;
    };
    // A page holds what was asked for: a server that sends more gets the
    // rest counted, not read.
    const int limit = query.limit;
    // The reader captures just the number, the same one sent as "limit", so the request and the
    // cut of the reply cannot disagree.
    const std::function<SearchMessagesPage(const QJsonObject &)> reader
        = [limit](const QJsonObject &body) { return SearchMessagesPage::fromJson(body, limit); };
    QCoro::Task<SearchMessagesPage> request = fetch<SearchMessagesPage>(spec, reader);
    co_return co_await std::move(request);
}
