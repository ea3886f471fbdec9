// What the server's message frames do to the held messages.

#include "domain/entities/agent_run_metadata.h"
#include "domain/stores/message_timeline.h"

namespace {

// Whether an edit of a message that carries an agent run is older than what is held.
bool timelineIgnoresRunEdit(const Message &stored, const std::optional<QString> &newMetadata, bool invalidMetadata,
    bool metadataGiven, const QString &newText)
{
    // Without a stored agent run there is nothing an edit could be older than, so ordinary
    // messages are never held back here.
    const std::optional<AgentRunMetadata> storedRun = AgentRunMetadata::tryParse(stored.botMetadataJson());
    if (!storedRun)
        return false;
    // Unreadable metadata cannot be ordered against the held run, so the whole edit is refused,
    // its text included.
    if (invalidMetadata)
        return true;
    // An edit that leaves the metadata out, repeats them or clears them passes without a sequence
    // check; only different, non-empty metadata go on to the comparison.
    if (!metadataGiven || newMetadata == stored.botMetadataJson() || !newMetadata || newMetadata->isEmpty())
        return false;
    const std::optional<AgentRunMetadata> newRun = AgentRunMetadata::tryParse(newMetadata);
    // Metadata that do not parse as a run may not take the place of one that does.
    if (!newRun)
        return true;
    if (newRun->sequence() < storedRun->sequence())
        return true;
    // Tested before the sequences are found to differ, so a finished run cannot be reopened by a
    // higher number: held 7 terminal, incoming 8 not terminal, the edit is ignored.
    if (storedRun->isTerminal() && !newRun->isTerminal())
        return true;
    // Lower numbers have left above, so a difference here means a newer edit: held 7, incoming 8
    // is accepted.
    if (newRun->sequence() != storedRun->sequence())
        return false;
    const bool sameState = newRun->status() == storedRun->status() && newRun->statusText() == storedRun->statusText()
        && newRun->isTerminal() == storedRun->isTerminal() && newRun->errorCode() == storedRun->errorCode();
    // With equal sequences the held version wins. Both at 7 with the text "ab" held and "abc"
    // incoming gives true, so the edit is dropped; it passes only when text and state are the same
    // and something else in the metadata differs.
    return !(newText == stored.text() && sameState);
}

} // namespace

// A message ends in one of three ways: ignored, absorbed by its held parent, or inserted in the
// list. The outcome tells the caller which, and droppedLocal can be set along with either of the
// last two.
MessageTimeline::NewMessageOutcome MessageTimeline::applyNewMessage(const Message &message)
{
    NewMessageOutcome outcome;
    // The test for an empty id keeps a timeline with no conversation from accepting a message
    // whose own conversation id is empty too.
    if (_conversationId.isEmpty() || message.conversationId() != _conversationId)
        return outcome;
    // Already shown (the send reply came first, or a repeat) or already
    // counted in its parent's thread summary: nothing to do twice.
    if (_messages.contains(message.id()) || _countedReplyIds.contains(message.id()))
        return outcome;
    // The server's copy of a send whose reply never came.
    outcome.droppedLocal = dropSupersededLocal(message);

    if (message.parentMessageId()) {
        if (const Message *parent = _messages.find(*message.parentMessageId())) {
            // Taken by value, so the steps below do not depend on the parent pointer while
            // replace() changes the held message.
            const Message held = *parent;
            if (held.thread()) {
                // Remembers the reply, which is not in _messages itself. Without this a repeated
                // frame would get past the check at the top and raise a count of 3 to 4 and then
                // to 5 for one reply.
                _countedReplyIds.insert(message.id());
                ThreadInfo::Changes threadChanges;
                threadChanges.replyCount = held.thread()->replyCount() + 1;
                threadChanges.lastAuthorId = message.authorId();
                Message::Changes changes;
                changes.thread = held.thread()->copyWith(threadChanges);
                replace(held.copyWith(changes));
            }
            // A reply to a system message stays out of the list even when there is no summary to
            // count it in. If the parent is not held, or is an ordinary message without a summary,
            // the reply goes on and is inserted like any other message.
            if (held.thread() || held.isSystem()) {
                outcome.parentCounted = true;
                return outcome;
            }
        }
    }
    const Message enriched = enrich(message);
    insertNewest(enriched);
    noteServerCopy(enriched);
    // Runs once the message is in the list and noted. The outcome carries the copy made before
    // this step, so changes made here do not show in outcome.message.
    applyPendingConfirmations();
    outcome.inserted = true;
    outcome.message = enriched;
    return outcome;
}

// Returns true only when a held message changed; moving _lastReadIndex alone does not count.
bool MessageTimeline::applyConversationRead(const QString &readerId, int lastReadIndex, const QDateTime &readTime)
{
    // The index only moves forward: a late frame with 9 leaves a held 12 as it is.
    if (_currentUserId && readerId == *_currentUserId && _lastReadIndex < lastReadIndex)
        _lastReadIndex = lastReadIndex;
    // Only messages a read can still change: those not read by their status,
    // unless the reader wrote them, and those whose entry for the reader is
    // not read.
    QSet<QString> candidates = _unreadByRecipient.value(readerId);
    for (auto it = _unreadByAuthor.cbegin(); it != _unreadByAuthor.cend(); ++it) {
        if (it.key() != readerId)
            candidates.unite(*it);
    }
    bool changedAny = false;
    // The set is a local copy, so the loop stays valid even if putAt() alters the indexes the ids
    // came from.
    for (const QString &id : std::as_const(candidates)) {
        const qsizetype at = _messages.indexOf(id);
        if (at < 0)
            continue;
        const Message &message = _messages.at(at);
        // The limit itself counts as read: with lastReadIndex 12, message 12 is marked and message
        // 13 is not.
        if (message.msgIndex() > lastReadIndex)
            continue;
        std::optional<QList<DeliveryStatus>> statuses = message.deliveryStatuses();
        bool changed = false;
        if (statuses) {
            for (DeliveryStatus &entry : *statuses) {
                if (entry.recipientId() != readerId)
                    continue;
                // An entry that is already read keeps its first read time.
                if (entry.status() != MessageStatus::read) {
                    DeliveryStatus::Changes entryChanges;
                    entryChanges.readAt = readTime;
                    entry = entry.copyWith(MessageStatus::read, entryChanges);
                    changed = true;
                }
                break;
            }
        }
        MessageStatus status = message.status();
        // One reader other than the author is enough to make the whole message read, even if it
        // has no entry for that reader.
        if (status != MessageStatus::read && readerId != message.authorId()) {
            status = MessageStatus::read;
            changed = true;
        }
        if (!changed)
            continue;
        Message::Changes changes;
        changes.status = status;
        changes.deliveryStatuses = statuses;
        // The reference into _messages must not be used after this call, which overwrites the
        // message at that position.
        putAt(at, message.copyWith(changes));
        changedAny = true;
    }
    return changedAny;
}

// A summary holds one read index and one unread count, those of the current user, so a read by
// anyone else changes nothing.
bool MessageTimeline::applyThreadRead(const QString &threadId, const QString &readerId, int lastReadIndex)
{
    if (!_currentUserId || readerId != *_currentUserId)
        return false;
    // The first held message with that thread, in list order.
    qsizetype first = -1;
    // One thread id can have several message ids, in no useful order, so the smallest position is
    // kept: positions 8, 3 and 5 give 3. Ids that are no longer in the list are passed over.
    for (auto it = _idsByThread.constFind(threadId); it != _idsByThread.constEnd() && it.key() == threadId; ++it) {
        const qsizetype at = _messages.indexOf(*it);
        if (at >= 0 && (first < 0 || at < first))
            first = at;
    }
    if (first < 0)
        return false;
    const Message &message = _messages.at(first);
    // The summary is used without a check, so _idsByThread may list only messages that have one. A
    // repeated or older index ends here and leaves the unread count alone.
    if (message.thread()->lastReadIndex() >= lastReadIndex)
        return false;
    ThreadInfo::Changes threadChanges;
    threadChanges.lastReadIndex = lastReadIndex;
    threadChanges.unreadCount = 0;
    Message::Changes changes;
    changes.thread = message.thread()->copyWith(threadChanges);
    putAt(first, message.copyWith(changes));
    return true;
}

// Works on the frame's single fields when they are complete, otherwise on the whole message it may
// carry. An edit never inserts: if the message is not held, the result is a default outcome.
MessageTimeline::EditOutcome MessageTimeline::applyEdit(const server::MessageEdited &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    const std::optional<QString> &text = event.text.read();
    const std::optional<QList<MentionDetail>> &mentionDetails = event.mentionDetails.read();
    // A missing text also leads to the fallback, as does a conversation id other than the one
    // shown.
    if (!messageId || !conversationId || *conversationId != _conversationId || !text) {
        if (event.message)
            return applyEdit(*event.message);
        return {};
    }

    std::optional<QList<FileAttachment>> attachments;
    std::optional<QList<MemeAttachment>> memes;
    // Both lists stay unset when the frame has no attachments, which is not the same as two empty
    // lists.
    if (const std::optional<MessageAttachments> &lists = event.attachments.read()) {
        attachments = lists->files;
        memes = lists->memes;
    }

    const bool metadataGiven = event.botMetadataGiven;
    const bool invalidMetadata = event.botMetadataInvalid;
    const std::optional<Message> stored = get(*messageId);
    if (!stored)
        return {};

    // Starts from the held value, so an edit without metadata compares as unchanged. The two
    // updates stay default unless the frame supplies something; a default update differs from one
    // built on nullopt, which is a value to be set.
    std::optional<QString> newMetadata = stored->botMetadataJson();
    FieldUpdate<QString> metadataUpdate;
    FieldUpdate<QString> severityUpdate;
    if (!metadataGiven) {
        // Severity follows its own flag only when no metadata came. With valid metadata both are
        // set together, a missing or empty severity as nullopt; with invalid metadata both updates
        // stay default.
        if (event.severityGiven)
            severityUpdate = FieldUpdate<QString>(event.severity);
    } else if (!invalidMetadata) {
        if (event.botMetadataJson && !event.botMetadataJson->isEmpty())
            newMetadata = event.botMetadataJson;
        else
            newMetadata.reset();
        metadataUpdate = FieldUpdate<QString>(newMetadata);
        severityUpdate = event.severity && !event.severity->isEmpty() ? FieldUpdate<QString>(event.severity)
                                                                      : FieldUpdate<QString>(std::nullopt);
    }

    EditOutcome outcome;
    outcome.messageId = *messageId;
    outcome.conversationId = *conversationId;
    outcome.metadataGiven = metadataGiven;
    // Invalid metadata block the edit only if the held message has a run; otherwise the new text
    // is still applied. The ids are filled in beforehand, so a refused edit can also be traced to
    // its message.
    if (timelineIgnoresRunEdit(*stored, newMetadata, invalidMetadata, metadataGiven && !invalidMetadata, *text)) {
        outcome.kind = EditOutcome::staleRun;
        return outcome;
    }
    Message::Changes changes;
    changes.text = *text;
    changes.editedAt = event.editedAt;
    changes.mentionDetails = mentionDetails;
    changes.attachments = attachments;
    changes.memeAttachments = memes;
    changes.botMetadataJson = metadataUpdate;
    changes.severity = severityUpdate;
    replace(stored->copyWith(changes));
    outcome.kind = EditOutcome::applied;
    return outcome;
}

// The message keeps its place in the list as an emptied, deleted one. The returned pair names it;
// nullopt means nothing was changed.
std::optional<std::pair<QString, QString>> MessageTimeline::applyDelete(const server::MessageDeleted &event)
{
    const std::optional<QString> &messageId = event.messageId.read();
    const std::optional<QString> &conversationId = event.conversationId.read();
    if (!messageId || !conversationId || *conversationId != _conversationId) {
        if (event.message)
            return applyDelete(*event.message);
        return std::nullopt;
    }
    const std::optional<Message> message = get(*messageId);
    if (!message)
        return std::nullopt;
    // Reached only for a held message, so a delete for an unknown id leaves no trace in this set.
    _serverDeletedIds.insert(*messageId);
    Message::Changes changes;
    changes.text = QString();
    changes.isDeleted = true;
    // An empty list is a value and replaces the held files, whereas an unset one, as in an edit
    // without attachments, supplies none.
    changes.attachments = QList<FileAttachment>();
    replace(message->copyWith(changes));
    return std::make_pair(*messageId, *conversationId);
}

// Takes the summary as given, without comparing it with the held one, so the last call wins.
bool MessageTimeline::applyThreadSummary(const QString &messageId, const ThreadInfo &thread)
{
    const std::optional<Message> message = get(messageId);
    if (!message)
        return false;
    Message::Changes changes;
    changes.thread = thread;
    replace(message->copyWith(changes));
    return true;
}

bool MessageTimeline::applyThreadCreated(const QString &rootId, const QString &threadId, const QString &title)
{
    const std::optional<Message> root = get(rootId);
    if (!root)
        return false;
    // Only id and title are filled in; the other fields keep their defaults, so counts from an
    // earlier summary are not carried over.
    ThreadInfo::Fields fields;
    fields.threadId = threadId;
    fields.title = title;
    // A fresh summary: the copy keeps an earlier one only when given none.
    Message::Fields messageFields = root->fields();
    messageFields.thread = ThreadInfo(std::move(fields));
    replace(Message(std::move(messageFields)));
    return true;
}

// True means the message is held, not that a file matched: with an unknown fileId the list is
// written back unchanged.
bool MessageTimeline::applyAttachmentStatus(const QString &messageId, const QString &fileId, const QString &status,
    std::optional<int> width, std::optional<int> height)
{
    const std::optional<Message> message = get(messageId);
    if (!message)
        return false;
    const FileAttachmentStatus newStatus = file_attachment_status::fromString(status);
    QList<FileAttachment> attachments = message->attachments();
    // Does not stop at the first match, so a file listed twice is updated in both places.
    for (FileAttachment &attachment : attachments) {
        if (attachment.fileId() != fileId)
            continue;
        attachment = attachment.copyWith(newStatus, width, height);
    }
    Message::Changes changes;
    changes.attachments = attachments;
    replace(message->copyWith(changes));
    return true;
}

// The list is the full new state and is not merged with the held reactions.
bool MessageTimeline::applyReactions(const QString &messageId, const QList<ReactionSummary> &reactions)
{
    const std::optional<Message> message = get(messageId);
    if (!message)
        return false;
    Message::Changes changes;
    changes.reactions = reactions;
    replace(message->copyWith(changes));
    return true;
}

// Updates two things by different rules: the overall status, which depends on what the message
// already has, and the recipient's entry, which takes the reported status directly.
bool MessageTimeline::applyDeliveryStatus(const QString &messageId, const QString &recipientId, MessageStatus status,
    std::optional<QDateTime> deliveredAt, std::optional<QDateTime> readAt, std::optional<QDateTime> failedAt,
    std::optional<QString> errorMessage)
{
    const std::optional<Message> message = get(messageId);
    if (!message)
        return false;
    MessageStatus overall = message->status();
    switch (status) {
    case MessageStatus::read:
        if (recipientId != message->authorId())
            overall = MessageStatus::read;
        break;
    // A read message stays read; pending and failed both become sent.
    case MessageStatus::sent:
    case MessageStatus::delivered:
        // Delivered is shown per recipient only.
        if (overall != MessageStatus::read)
            overall = MessageStatus::sent;
        break;
    case MessageStatus::failed:
        // Counts only while nothing better is known: a failure for one recipient does not undo an
        // overall sent or read.
        if (overall == MessageStatus::pending)
            overall = MessageStatus::failed;
        break;
    case MessageStatus::pending:
        break;
    }
    Message::Changes changes;
    changes.status = overall;
    if (message->deliveryStatuses()) {
        QList<DeliveryStatus> statuses = *message->deliveryStatuses();
        for (DeliveryStatus &entry : statuses) {
            if (entry.recipientId() != recipientId)
                continue;
            DeliveryStatus::Changes entryChanges;
            entryChanges.deliveredAt = deliveredAt;
            entryChanges.readAt = readAt;
            entryChanges.failedAt = failedAt;
            entryChanges.errorMessage = errorMessage;
            entry = entry.copyWith(status, entryChanges);
        }
        changes.deliveryStatuses = statuses;
    }
    replace(message->copyWith(changes));
    return true;
}

// Unlike applyDeliveryStatus(), sets the overall status without weighing it against the held one.
// The entry list is touched only when the current user is known and the list is not empty.
bool MessageTimeline::applyMyDeliveryStatus(const QString &messageId, MessageStatus status, const QDateTime &now)
{
    const std::optional<Message> message = get(messageId);
    if (!message)
        return false;
    Message::Changes changes;
    changes.status = status;
    if (_currentUserId && message->deliveryStatuses() && !message->deliveryStatuses()->isEmpty()) {
        QList<DeliveryStatus> statuses = *message->deliveryStatuses();
        for (DeliveryStatus &entry : statuses) {
            if (entry.recipientId() != *_currentUserId)
                continue;
            DeliveryStatus::Changes entryChanges;
            // Reading implies delivery, so read stamps both times with now, sent and delivered
            // stamp only deliveredAt, and pending and failed stamp neither.
            if (status == MessageStatus::sent || status == MessageStatus::delivered || status == MessageStatus::read)
                entryChanges.deliveredAt = now;
            if (status == MessageStatus::read)
                entryChanges.readAt = now;
            entry = entry.copyWith(status, entryChanges);
        }
        changes.deliveryStatuses = statuses;
    }
    replace(message->copyWith(changes));
    return true;
}
