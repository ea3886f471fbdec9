/*
 * Keeps the newest-first message list of one conversation and applies pages, catch-up records,
 * send replies, profile changes and upload results to it. Changes go through insertAt, putAt,
 * removeAt and assign, which keep three things in step: the list, the lookup indexes and the row
 * changes a view later collects with takeRowChanges. Only sortNewestFirst writes the list
 * directly, which works because the indexes hold ids and not positions. The user's failed sends
 * sit in the same list under ids with the local prefix, while their state lives in the outgoing
 * queue, so code that drops such a message has to settle the queue as well.
 */
#include "domain/stores/message_timeline.h"

#include "domain/outgoing/outgoing_queue.h"
#include "domain/use_cases/messages/send_retry_data.h"

#include <algorithm>

namespace {

// The entry a read by `recipientId` looks at: the first one for that recipient.
const DeliveryStatus *timelineEntryFor(const Message &message, const QString &recipientId)
{
    if (!message.deliveryStatuses())
        return nullptr;
    // The returned pointer reaches into the message's own list, so it must not outlive the
    // message.
    for (const DeliveryStatus &entry : *message.deliveryStatuses()) {
        if (entry.recipientId() == recipientId)
            return &entry;
    }
    return nullptr;
}

// Takes an id out of one bucket and erases the bucket once it is empty, so keys of people with
// nothing unread do not pile up. An unknown key or id changes nothing, which lets indexRemove call
// this without checking first.
void timelineDropFrom(QHash<QString, QSet<QString>> &buckets, const QString &key, const QString &id)
{
    const auto it = buckets.find(key);
    if (it == buckets.end())
        return;
    it->remove(id);
    if (it->isEmpty())
        buckets.erase(it);
}

} // namespace

// Keeps a reference to the queue, so the queue must outlive the timeline. The owner is only the
// key under which the queue's items are looked up or forgotten.
MessageTimeline::MessageTimeline(OutgoingQueue &outgoing, const QObject *owner)
    : _outgoing(outgoing)
    , _owner(owner)
{
}

// ---- the conversation -------------------------------------------------------------

void MessageTimeline::beginConversation()
{
    // -1 lies below every real index, so the first call of raiseLastReadIndex with 0 or more takes
    // effect.
    _lastReadIndex = -1;
    forgetLocalSends();
    // Both id sets belong to the conversation being left. Read mentions, pending confirmations and
    // the member cache are not touched here; they have clear methods of their own.
    _countedReplyIds.clear();
    _serverDeletedIds.clear();
    ++_epoch;
}

void MessageTimeline::clearMessages()
{
    // An empty list stays as it is, which spares the views a needless reset.
    if (_messages.isEmpty())
        return;
    assign({});
}

void MessageTimeline::setCurrentUserId(const std::optional<QString> &userId)
{
    if (_currentUserId == userId)
        return;
    _currentUserId = userId;
    // Of the indexes, only the own unread deliveries depend on who the user is, so the others need
    // no rebuild.
    rebuildOwnDeliveries();
}

// ---- reading ----------------------------------------------------------------------

std::optional<Message> MessageTimeline::get(const QString &id) const
{
    const Message *message = _messages.find(id);
    return message ? std::optional<Message>(*message) : std::nullopt;
}

// Takes the first non-local message in list order, so the answer is the newest one only while the
// list is sorted newest first.
std::optional<Message> MessageTimeline::newestServerMessage() const
{
    for (const Message &message : messages()) {
        if (!message.id().startsWith(kLocalPrefix))
            return message;
    }
    return std::nullopt;
}

bool MessageTimeline::hasOwnMessageAt(int msgIndex) const
{
    if (!_currentUserId)
        return false;
    // A QMultiHash keeps entries with equal keys next to each other, so the walk can stop at the
    // first different key.
    for (auto it = _idsByMsgIndex.constFind(msgIndex); it != _idsByMsgIndex.constEnd() && it.key() == msgIndex; ++it) {
        const Message *message = _messages.find(*it);
        if (message && message->authorId() == *_currentUserId)
            return true;
    }
    return false;
}

QStringList MessageTimeline::ownUnreadDeliveriesUpTo(int msgIndex) const
{
    // The set has no order, so each id is paired with its position and the pairs are sorted. Ids
    // found at positions 4, 0 and 2 come back in the order 0, 2, 4, which is newest first.
    QList<std::pair<qsizetype, QString>> found;
    for (const QString &id : _ownUnreadDeliveries) {
        const qsizetype at = _messages.indexOf(id);
        if (at >= 0 && _messages.at(at).msgIndex() <= msgIndex)
            found.append({ at, id });
    }
    std::sort(found.begin(), found.end());
    QStringList ids;
    ids.reserve(found.size());
    for (const auto &entry : std::as_const(found))
        ids << entry.second;
    return ids;
}

int MessageTimeline::countThreads(const QSet<QString> &threadIds) const
{
    int count = 0;
    for (const QString &threadId : threadIds)
        count += static_cast<int>(_idsByThread.count(threadId));
    return count;
}

int MessageTimeline::lowestThreadIndex(const QSet<QString> &threadIds) const
{
    // An optional marks "nothing found yet"; starting from 0 would make 0 win over every positive
    // index.
    std::optional<int> lowest;
    for (const QString &threadId : threadIds) {
        for (auto it = _idsByThread.constFind(threadId); it != _idsByThread.constEnd() && it.key() == threadId; ++it) {
            if (const Message *message = _messages.find(*it))
                lowest = lowest ? std::min(*lowest, message->msgIndex()) : message->msgIndex();
        }
    }
    return lowest.value_or(0);
}

// These ids suit applyReactionsBatch: a message that gets an empty answer there has its count set
// to 0 and is no longer listed here.
QStringList MessageTimeline::idsMissingReactions() const
{
    QStringList ids;
    for (const Message &message : messages()) {
        if (message.reactionCount() > 0 && message.reactions().isEmpty())
            ids << message.id();
    }
    return ids;
}

// ---- changing the list ------------------------------------------------------------------

void MessageTimeline::insertAt(qsizetype position, const Message &message)
{
    _messages.insert(position, message);
    indexAdd(message);
    _rows.inserted(message.id());
}

// Replaces the record at a position, which may bring a new id. With the same id the views see a
// changed row; with another id they see the old row removed and the new one inserted.
void MessageTimeline::putAt(qsizetype position, const Message &message)
{
    const Message old = _messages.at(position);
    // Compares addresses, not contents: when both messages share one fields object, nothing has
    // changed and no row is reported.
    if (&old.fields() == &message.fields())
        return;
    // The old entries must go before the new ones are added. In the reverse order, a message that
    // keeps its id and index would lose the entry just added.
    indexRemove(old);
    _messages.replaceAt(position, message);
    indexAdd(message);
    if (old.id() == message.id()) {
        _rows.changed(message.id());
    } else {
        _rows.removed(old.id());
        _rows.inserted(message.id());
    }
}

void MessageTimeline::removeAt(qsizetype position)
{
    // A copy is needed because the list slot is gone by the time the row change is recorded.
    const Message old = _messages.at(position);
    indexRemove(old);
    _messages.removeAt(position);
    _rows.removed(old.id());
}

// Replaces the whole list, rebuilds every index from nothing and records one reset instead of
// single row changes.
void MessageTimeline::assign(const QList<Message> &messages)
{
    _messages.assign(messages);
    _idsByMsgIndex.clear();
    _idsByThread.clear();
    _unreadByAuthor.clear();
    _unreadByRecipient.clear();
    _ownUnreadDeliveries.clear();
    for (const Message &message : messages)
        indexAdd(message);
    _rows.reset();
}

void MessageTimeline::insertNewest(const Message &message)
{
    insertAt(0, message);
}

bool MessageTimeline::replace(const Message &message)
{
    const qsizetype at = _messages.indexOf(message.id());
    if (at < 0)
        return false;
    putAt(at, message);
    return true;
}

bool MessageTimeline::remove(const QString &id)
{
    const qsizetype at = _messages.indexOf(id);
    if (at < 0)
        return false;
    removeAt(at);
    // A local message and its queue item go together. Taking a row out with removeAt alone would
    // leave the item in the queue.
    if (id.startsWith(kLocalPrefix))
        _outgoing.forget(id);
    return true;
}

// Restores descending message index after a merge. The sort is stable, so messages with equal
// indexes keep their order, and a list already in order reports no rows.
void MessageTimeline::sortNewestFirst()
{
    const QList<Message> &held = messages();
    const auto newerFirst = [](const Message &a, const Message &b) { return a.msgIndex() > b.msgIndex(); };
    if (std::is_sorted(held.cbegin(), held.cend(), newerFirst))
        return;
    QList<Message> sorted = held;
    std::stable_sort(sorted.begin(), sorted.end(), newerFirst);
    // A message that changed its place moved: out of its old row, into its new one.
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (sorted.at(i).id() != held.at(i).id()) {
            _rows.removed(sorted.at(i).id());
            _rows.inserted(sorted.at(i).id());
        }
    }
    // Must come after the comparison above, since `held` refers to the live list. The timeline's
    // own assign would replace the row moves with a full reset.
    _messages.assign(sorted);
}

// ---- indexes -----------------------------------------------------------------------------

bool MessageTimeline::ownDeliveryUnread(const Message &message) const
{
    // Only the user's own messages with at least one delivery entry can count; with no user set,
    // none do.
    if (!_currentUserId || message.authorId() != *_currentUserId || !message.deliveryStatuses()
        || message.deliveryStatuses()->isEmpty())
        return false;
    // The user's own entry, else the first one.
    const DeliveryStatus *entry = timelineEntryFor(message, *_currentUserId);
    if (!entry)
        entry = &message.deliveryStatuses()->first();
    return entry->status() != MessageStatus::read;
}

// Enters a message under each key that later lookups use. It must mirror indexRemove: a new index
// needs a line in both, and in assign, which clears them all.
void MessageTimeline::indexAdd(const Message &message)
{
    const QString &id = message.id();
    _idsByMsgIndex.insert(message.msgIndex(), id);
    if (message.thread())
        _idsByThread.insert(message.thread()->threadId(), id);
    if (message.status() != MessageStatus::read)
        _unreadByAuthor[message.authorId()].insert(id);
    if (message.deliveryStatuses()) {
        // Only the first entry per recipient counts, as in timelineEntryFor. If a recipient is
        // listed first as read and then again as unread, the message does not enter that
        // recipient's bucket.
        QSet<QString> seen;
        for (const DeliveryStatus &entry : *message.deliveryStatuses()) {
            if (seen.contains(entry.recipientId()))
                continue;
            seen.insert(entry.recipientId());
            if (entry.status() != MessageStatus::read)
                _unreadByRecipient[entry.recipientId()].insert(id);
        }
    }
    if (ownDeliveryUnread(message))
        _ownUnreadDeliveries.insert(id);
}

// Needs the message as it was when indexed, because the keys are derived from its fields. Given a
// newer version with another index or thread, it would leave the old entries behind.
void MessageTimeline::indexRemove(const Message &message)
{
    const QString &id = message.id();
    _idsByMsgIndex.remove(message.msgIndex(), id);
    if (message.thread())
        _idsByThread.remove(message.thread()->threadId(), id);
    if (message.status() != MessageStatus::read)
        timelineDropFrom(_unreadByAuthor, message.authorId(), id);
    if (message.deliveryStatuses()) {
        // Goes through all entries without the first-entry and unread tests of indexAdd, since
        // dropping an id that is not in a bucket does nothing.
        for (const DeliveryStatus &entry : *message.deliveryStatuses())
            timelineDropFrom(_unreadByRecipient, entry.recipientId(), id);
    }
    _ownUnreadDeliveries.remove(id);
}

void MessageTimeline::rebuildOwnDeliveries()
{
    _ownUnreadDeliveries.clear();
    for (const Message &message : messages()) {
        if (ownDeliveryUnread(message))
            _ownUnreadDeliveries.insert(message.id());
    }
}

// ---- members --------------------------------------------------------------------------------

Message MessageTimeline::enrich(const Message &message) const
{
    const QString name = _memberUsernames.value(message.authorId());
    const QString avatar = _memberAvatarUrls.value(message.authorId());
    // The two fields follow different rules: a cached name replaces the message's name, while a
    // cached avatar only fills one that is missing or empty.
    const bool useName = !name.isEmpty();
    const bool useAvatar = !avatar.isEmpty() && (!message.authorAvatarUrl() || message.authorAvatarUrl()->isEmpty());
    if (!useName && !useAvatar)
        return message;
    Message::Changes changes;
    if (useName)
        changes.authorName = name;
    if (useAvatar)
        changes.authorAvatarUrl = avatar;
    return message.copyWith(changes);
}

void MessageTimeline::setMembers(const QList<ConversationMember> &members)
{
    _memberUsernames.clear();
    _memberAvatarUrls.clear();
    for (const ConversationMember &member : members) {
        _memberUsernames.insert(member.userId(), member.username());
        if (!member.avatarUrl().isEmpty())
            _memberAvatarUrls.insert(member.userId(), member.avatarUrl());
    }
    for (qsizetype i = 0; i < _messages.size(); ++i) {
        const Message &held = _messages.at(i);
        const Message enriched = enrich(held);
        // enrich returns the message itself when the cache has nothing for it, so its fields
        // object is the same and the row is not touched.
        if (&enriched.fields() != &held.fields())
            putAt(i, enriched);
    }
}

bool MessageTimeline::applyProfile(const UserProfileChange &change)
{
    // Keeps the cache in line with the new avatar. If a removed avatar stayed cached, enrich would
    // put it back on messages whose avatar is now empty.
    if (change.avatarUrl && _memberAvatarUrls.contains(change.userId)) {
        if (change.avatarUrl->isEmpty())
            _memberAvatarUrls.remove(change.userId);
        else
            _memberAvatarUrls.insert(change.userId, *change.avatarUrl);
    }
    bool changed = false;
    for (qsizetype i = 0; i < _messages.size(); ++i) {
        if (const std::optional<Message> followed = change.applyTo(_messages.at(i))) {
            putAt(i, *followed);
            changed = true;
        }
    }
    return changed;
}

void MessageTimeline::clearMembers()
{
    _memberUsernames.clear();
    _memberAvatarUrls.clear();
}

// ---- read marks and mentions -----------------------------------------------------------------

bool MessageTimeline::claimMentionRead(const QString &messageId)
{
    // The first caller gets true and the next ones false until releaseMentionRead takes the id out
    // again, so one mention is not claimed twice.
    if (_readMentionIds.contains(messageId))
        return false;
    _readMentionIds.insert(messageId);
    return true;
}

void MessageTimeline::forgetReadMentionsUpTo(int msgIndex)
{
    for (auto it = _readMentionIds.begin(); it != _readMentionIds.end();) {
        const Message *held = _messages.find(*it);
        // A mention whose message is not held has no known index, so it is kept. erase returns the
        // next valid iterator, which is why only the other branch advances.
        if (held && held->msgIndex() <= msgIndex)
            it = _readMentionIds.erase(it);
        else
            ++it;
    }
}

// ---- send bookkeeping ------------------------------------------------------------------------

void MessageTimeline::noteServerCopy(const Message &message)
{
    // The id stays remembered after its row is gone, until beginConversation clears the set.
    if (message.isDeleted())
        _serverDeletedIds.insert(message.id());
}

// Removes a failed local send that the server turns out to have stored. The ids differ, so the
// match is by conversation, text and parent message, and only failures with the fate maybeStored
// are candidates.
bool MessageTimeline::dropSupersededLocal(const Message &serverCopy)
{
    if (!_currentUserId || serverCopy.authorId() != *_currentUserId || serverCopy.id().startsWith(kLocalPrefix))
        return false;
    for (const OutgoingItem &item : _outgoing.itemsOwnedBy(_owner)) {
        if (item.state != OutgoingState::failed || !item.failure || item.failure->fate != OutgoingFate::maybeStored)
            continue;
        const Message *local = _messages.find(item.localId);
        if (!local)
            continue;
        if (local->conversationId() == serverCopy.conversationId() && local->text() == serverCopy.text()
            && local->parentMessageId() == serverCopy.parentMessageId()) {
            remove(item.localId);
            // One server copy settles one local send. With two identical failed texts, the second
            // stays until another server copy arrives.
            return true;
        }
    }
    return false;
}

void MessageTimeline::forgetLocalSends()
{
    _outgoing.forgetOwnedBy(_owner);
}

void MessageTimeline::forgetLocalSendsNotHeld()
{
    // Failed sends whose local message is gone go with it; those still on
    // their way out stay.
    for (const OutgoingItem &item : _outgoing.itemsOwnedBy(_owner)) {
        if (item.state == OutgoingState::failed && !_messages.contains(item.localId))
            _outgoing.forget(item.localId);
    }
}

// Only a send that never left may go out again by itself; one that may already be stored could
// appear twice.
bool MessageTimeline::isAutoResendable(const QString &localMessageId) const
{
    const Message *held = _messages.find(localMessageId);
    if (!held || !localMessageId.startsWith(kLocalPrefix) || send_retry::isDisabled(*held))
        return false;
    const std::optional<OutgoingItem> send = _outgoing.item(localMessageId);
    return send && send->failure && send->failure->fate == OutgoingFate::neverLeft;
}

bool MessageTimeline::countSentReply(const Message &sent, const QString &parentMessageId)
{
    // The server's echo of the same reply may have counted it already.
    if (_countedReplyIds.contains(sent.id()))
        return false;
    // Without a held parent that has a thread, the reply is not marked as counted, so a later call
    // can still count it.
    const Message *parent = _messages.find(parentMessageId);
    if (!parent || !parent->thread())
        return false;
    _countedReplyIds.insert(sent.id());
    const ThreadInfo &thread = *parent->thread();
    ThreadInfo::Changes threadChanges;
    // With 4 replies before, the count becomes 5 and the last read index 4, one below the new
    // count.
    threadChanges.replyCount = thread.replyCount() + 1;
    threadChanges.lastReadIndex = thread.replyCount();
    threadChanges.lastAuthorId = sent.authorId();
    Message::Changes changes;
    changes.thread = thread.copyWith(threadChanges);
    replace(parent->copyWith(changes));
    return true;
}

// ---- pages -----------------------------------------------------------------------------------

void MessageTimeline::appendOlderPage(const QList<Message> &page)
{
    for (const Message &message : page) {
        // Each inserted message is held at once, so this also skips an id that repeats within the
        // page.
        if (_messages.contains(message.id()))
            continue;
        insertAt(_messages.size(), message);
        noteServerCopy(message);
    }
}

// Puts the held local messages in front of a page and raises their indexes where needed, so the
// result stays newest first. It expects the page's first message to have the highest index.
QList<Message> MessageTimeline::withLocalFailures(const QList<Message> &page) const
{
    QList<Message> locals;
    for (const Message &message : messages()) {
        if (message.id().startsWith(kLocalPrefix))
            locals.append(message);
    }
    if (locals.isEmpty())
        return page;
    // The user's unsent texts stay on top of the fresh page, in their order.
    int next = page.isEmpty() ? 1 : page.first().msgIndex() + 1;
    QList<Message> combined;
    // Runs from the oldest local to the newest. With 50 on top of the page and locals at 48 and
    // 47, the one at 47 gets 51 and the one at 48 gets 52. A local already at 60 keeps 60.
    for (auto it = locals.crbegin(); it != locals.crend(); ++it) {
        Message::Fields fields = it->fields();
        fields.msgIndex = std::max(fields.msgIndex, next);
        next = fields.msgIndex + 1;
        combined.prepend(Message(std::move(fields)));
    }
    combined.append(page);
    return combined;
}

void MessageTimeline::takeNewestPage(const QList<Message> &page, bool keepLaterArrivals)
{
    // Superseded locals must go before withLocalFailures collects what is left, or a stored
    // message would show twice.
    for (const Message &message : page) {
        noteServerCopy(message);
        dropSupersededLocal(message);
    }
    QList<Message> taken;
    if (keepLaterArrivals) {
        // The page's reply can be handled after a "message.new" that came
        // behind it, or the message be sent while the page was on its way.
        int newest = 0;
        for (const Message &message : page)
            newest = std::max(newest, message.msgIndex());
        // With a page whose newest index is 50, held server messages at 52 and 51 stay above it. A
        // held one at 49 that the page lacks is dropped.
        for (const Message &held : messages()) {
            if (!held.id().startsWith(kLocalPrefix) && held.msgIndex() > newest)
                taken.append(held);
        }
    }
    taken.append(page);
    assign(withLocalFailures(taken));
    // Runs after assign because it checks the queue's failed items against the new list.
    forgetLocalSendsNotHeld();
}

// Inserts what is newer than the newest held server message, updates what is held and sorts once
// at the end. Messages are enriched first, so they carry cached names and avatars.
bool MessageTimeline::mergeCaughtUp(const QList<Message> &received)
{
    bool changed = false;
    for (const Message &incoming : received) {
        const Message message = enrich(incoming);
        noteServerCopy(message);
        const Message *held = _messages.find(message.id());
        if (!held) {
            if (message.isDeleted())
                continue;
            const std::optional<Message> newest = newestServerMessage();
            // A message that is not held and not newer is skipped. With 40 as the newest, an
            // unheld 38 is ignored and 41 goes in; without server messages the limit is 0.
            if ((newest ? newest->msgIndex() : 0) >= message.msgIndex())
                continue;
            dropSupersededLocal(message);
            // Local failures stay above the server's messages.
            qsizetype at = 0;
            // Counted after dropSupersededLocal, because that call may remove one of the local
            // rows at the top.
            while (at < _messages.size() && _messages.at(at).id().startsWith(kLocalPrefix))
                ++at;
            insertAt(at, message);
            changed = true;
            continue;
        }
        if (message.isDeleted()) {
            // A deletion keeps the held record and empties its text and attachments, so the row
            // stays in place.
            Message::Changes changes;
            changes.text = QString();
            changes.isDeleted = true;
            changes.attachments = QList<FileAttachment>();
            replace(held->copyWith(changes));
        } else {
            replace(message);
        }
        changed = true;
    }
    if (changed)
        sortNewestFirst();
    return changed;
}

bool MessageTimeline::applyReactionsBatch(const QStringList &askedIds, const ReactionsByMessage &byMessage)
{
    bool changed = false;
    for (const QString &id : askedIds) {
        const qsizetype at = _messages.indexOf(id);
        if (at < 0)
            continue;
        const Message &message = _messages.at(at);
        // value gives an empty list for an id the answer lacks. A message that counted 3 reactions
        // then drops to 0, and one that counted none is left alone.
        const QList<ReactionSummary> reactions = byMessage.value(id);
        Message::Changes changes;
        if (!reactions.isEmpty()) {
            changes.reactions = reactions;
        } else if (message.reactionCount() > 0) {
            changes.reactionCount = 0;
            changes.reactions = QList<ReactionSummary>();
        } else {
            continue;
        }
        putAt(at, message.copyWith(changes));
        changed = true;
    }
    return changed;
}

// ---- uploads ---------------------------------------------------------------------------------

// Gives the row's attachments still uploading this file the status; false
// when the row has none.
bool MessageTimeline::setUploadStatus(qsizetype position, const QString &fileId, FileAttachmentStatus status)
{
    const Message &message = _messages.at(position);
    bool hit = false;
    // The edit is made on a copy, and the row is replaced only on a hit, so a miss records no
    // change. Attachments that are already ready or failed are not matched.
    QList<FileAttachment> attachments = message.attachments();
    for (FileAttachment &attachment : attachments) {
        if (attachment.fileId() == fileId && attachment.status() == FileAttachmentStatus::uploading) {
            attachment = attachment.copyWith(status);
            hit = true;
        }
    }
    if (!hit)
        return false;
    Message::Changes changes;
    changes.attachments = attachments;
    putAt(position, message.copyWith(changes));
    return true;
}

std::optional<QString> MessageTimeline::confirmUpload(const QString &fileId)
{
    // Searches from the newest message and stops at the first hit, so older messages with the same
    // file keep their status.
    for (qsizetype i = 0; i < _messages.size(); ++i) {
        if (setUploadStatus(i, fileId, FileAttachmentStatus::ready))
            return _messages.at(i).id();
    }
    _pendingConfirmations.insert(fileId);
    return std::nullopt;
}

// Looks only at the newest message, so call it after that message is in the list. Confirmations
// that match none of its attachments keep waiting.
bool MessageTimeline::applyPendingConfirmations()
{
    if (_pendingConfirmations.isEmpty() || _messages.isEmpty())
        return false;
    const Message newest = _messages.first();
    QSet<QString> taken;
    QList<FileAttachment> attachments = newest.attachments();
    for (FileAttachment &attachment : attachments) {
        if (attachment.status() == FileAttachmentStatus::uploading
            && _pendingConfirmations.contains(attachment.fileId())) {
            // Collected first and removed after the loop, so two attachments with the same file
            // both become ready.
            taken.insert(attachment.fileId());
            attachment = attachment.copyWith(FileAttachmentStatus::ready);
        }
    }
    if (taken.isEmpty())
        return false;
    Message::Changes changes;
    changes.attachments = attachments;
    putAt(0, newest.copyWith(changes));
    for (const QString &fileId : std::as_const(taken))
        _pendingConfirmations.remove(fileId);
    return true;
}

bool MessageTimeline::failUpload(const QString &fileId)
{
    bool changedAny = false;
    for (qsizetype i = 0; i < _messages.size(); ++i)
        changedAny = setUploadStatus(i, fileId, FileAttachmentStatus::failed) || changedAny;
    return changedAny;
}

// ---- what changed ----------------------------------------------------------------------------

RowChanges MessageTimeline::takeRowChanges()
{
    RowChanges taken = std::move(_rows);
    // A moved-from object has no guaranteed content, so it is cleared to start the next round
    // empty.
    _rows.clear();
    return taken;
}
