#pragma once

#include "core/events/change_set.h"
#include "domain/entities/conversation_member.h"
#include "domain/entities/message.h"
#include "domain/entities/user_profile_change.h"
#include "domain/events/message_server_events.h"
#include "domain/repositories/message_repository.h"
#include "domain/stores/keyed_list.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class OutgoingQueue;
class QObject;

// The messages one conversation view holds, newest first, and what the
// message store decides about them: which records a server frame, a page or
// a send reply changes, and how. Every change of the list keeps the indexes
// (by id, by message index, by thread, and the messages a read can still
// change) and is recorded by id for the views (`takeRowChanges`). Nothing
// here notifies, waits or talks to the server; the message store does that.
class MessageTimeline
{
public:
    static inline const QString kLocalPrefix = QStringLiteral("local_");

    // What became of the user's sends is kept in `outgoing`, under the items
    // `owner` (the message store) drafted.
    MessageTimeline(OutgoingQueue &outgoing, const QObject *owner);

    // ---- the conversation -----------------------------------------------------

    // Empty when none.
    const QString &conversationId() const { return _conversationId; }
    void setConversationId(const QString &conversationId) { _conversationId = conversationId; }
    // Raised by every switch and clear: a reply to work started before belongs
    // to another conversation.
    quint64 epoch() const { return _epoch; }
    bool isCurrent(const QString &conversationId, quint64 epoch) const
    {
        return _epoch == epoch && _conversationId == conversationId;
    }
    // Forgets what was started for the previous conversation: the read mark,
    // the sends; raises the epoch. The messages stay.
    void beginConversation();
    void clearMessages();

    const std::optional<QString> &currentUserId() const { return _currentUserId; }
    void setCurrentUserId(const std::optional<QString> &userId);

    // ---- reading --------------------------------------------------------------

    const QList<Message> &messages() const { return _messages.items(); }
    qsizetype size() const { return _messages.size(); }
    bool isEmpty() const { return _messages.isEmpty(); }
    bool contains(const QString &id) const { return _messages.contains(id); }
    // The list position of a held message, -1 when none.
    qsizetype indexOf(const QString &id) const { return _messages.indexOf(id); }
    const Message *find(const QString &id) const { return _messages.find(id); }
    std::optional<Message> get(const QString &id) const;
    // The newest held message that is not a local failed one.
    std::optional<Message> newestServerMessage() const;
    // Held messages with this message index, in no particular order.
    QStringList idsAtIndex(int msgIndex) const { return _idsByMsgIndex.values(msgIndex); }
    bool hasOwnMessageAt(int msgIndex) const;
    // The user's own messages up to `msgIndex` whose own delivery entry is
    // not read yet, in list order.
    QStringList ownUnreadDeliveriesUpTo(int msgIndex) const;
    // How many held messages carry one of the threads, and the lowest index among them (0 for none).
    int countThreads(const QSet<QString> &threadIds) const;
    int lowestThreadIndex(const QSet<QString> &threadIds) const;
    // Messages that count reactions but hold none (their reactions failed to load).
    QStringList idsMissingReactions() const;

    // ---- changing the list ----------------------------------------------------

    void insertNewest(const Message &message);
    // Replaces the held message with the same id; false when none is held.
    bool replace(const Message &message);
    bool remove(const QString &id);
    // Author fields from the member cache, when it knows better.
    Message enrich(const Message &message) const;

    // ---- members --------------------------------------------------------------

    const QHash<QString, QString> &memberUsernames() const { return _memberUsernames; }
    const QHash<QString, QString> &memberAvatarUrls() const { return _memberAvatarUrls; }
    // Refills the member cache and enriches every held message with it.
    void setMembers(const QList<ConversationMember> &members);
    void clearMembers();

    // ---- read marks and mentions -------------------------------------------------

    int lastReadIndex() const { return _lastReadIndex; }
    void raiseLastReadIndex(int msgIndex) { _lastReadIndex = std::max(_lastReadIndex, msgIndex); }
    bool isMentionRead(const QString &messageId) const { return _readMentionIds.contains(messageId); }
    // False when it was claimed already.
    bool claimMentionRead(const QString &messageId);
    void releaseMentionRead(const QString &messageId) { _readMentionIds.remove(messageId); }
    // Read mentions of messages up to `msgIndex` need no memory any more.
    void forgetReadMentionsUpTo(int msgIndex);
    void clearReadMentions() { _readMentionIds.clear(); }

    // ---- send bookkeeping -------------------------------------------------------

    // A failed send kept at the newest end under its local id; its queue
    // item says whether it may have reached the server.
    void insertLocalFailure(const Message &local) { insertNewest(local); }
    // The sends of the store leave the queue: all of them, or the failed ones
    // whose local message is gone.
    void forgetLocalSends();
    void forgetLocalSendsNotHeld();
    bool isAutoResendable(const QString &localMessageId) const;
    bool isServerDeleted(const QString &messageId) const { return _serverDeletedIds.contains(messageId); }
    bool isCountedReply(const QString &messageId) const { return _countedReplyIds.contains(messageId); }
    // A send reply: raises the parent's thread summary once per reply.
    bool countSentReply(const Message &sent, const QString &parentMessageId);

    // ---- pages ------------------------------------------------------------------

    // An older page at the end; already held messages are skipped.
    void appendOlderPage(const QList<Message> &page);
    // A newest (or around) page replaces the list; the user's failed sends stay on top.
    // With `keepLaterArrivals`, held server messages newer than the page stay
    // above it: they came in real time after the server made the page.
    void takeNewestPage(const QList<Message> &page, bool keepLaterArrivals = false);
    // What the catch-up brought; true when anything changed.
    bool mergeCaughtUp(const QList<Message> &received);
    // Reactions of a batch for the asked messages; true when any changed.
    bool applyReactionsBatch(const QStringList &askedIds, const ReactionsByMessage &byMessage);

    // ---- server records ------------------------------------------------------------

    struct NewMessageOutcome
    {
        bool inserted = false;
        bool parentCounted = false; // the reply went into its parent's summary instead
        bool droppedLocal = false; // a timed-out local send the server had stored
        std::optional<Message> message; // as inserted
    };
    NewMessageOutcome applyNewMessage(const Message &message);
    // A read of the open conversation; true when any message changed.
    bool applyConversationRead(const QString &readerId, int lastReadIndex, const QDateTime &readTime);
    // A read of a thread whose root is held; true when the summary changed.
    bool applyThreadRead(const QString &threadId, const QString &readerId, int lastReadIndex);
    struct EditOutcome
    {
        enum Kind { ignored, applied, staleRun } kind = ignored;
        QString messageId;
        QString conversationId;
        bool metadataGiven = false;
    };
    EditOutcome applyEdit(const server::MessageEdited &event);
    // The ids of the deleted message, none when nothing changed.
    std::optional<std::pair<QString, QString>> applyDelete(const server::MessageDeleted &event);
    bool applyThreadSummary(const QString &messageId, const ThreadInfo &thread);
    bool applyThreadCreated(const QString &rootId, const QString &threadId, const QString &title);
    bool applyAttachmentStatus(const QString &messageId, const QString &fileId, const QString &status,
        std::optional<int> width, std::optional<int> height);
    bool applyReactions(const QString &messageId, const QList<ReactionSummary> &reactions);
    bool applyDeliveryStatus(const QString &messageId, const QString &recipientId, MessageStatus status,
        std::optional<QDateTime> deliveredAt, std::optional<QDateTime> readAt, std::optional<QDateTime> failedAt,
        std::optional<QString> errorMessage);
    // The user's own entry and the overall status of an own message.
    bool applyMyDeliveryStatus(const QString &messageId, MessageStatus status, const QDateTime &now);
    // A person's new names and avatar on the messages they wrote or that are
    // replied to; true when any message changed.
    bool applyProfile(const UserProfileChange &change);

    // ---- uploads -------------------------------------------------------------------

    // Marks the first uploading attachment with the file ready; none held:
    // the confirmation waits for its message. The message's id, or none.
    std::optional<QString> confirmUpload(const QString &fileId);
    // The newest message takes the confirmations that waited for it.
    bool applyPendingConfirmations();
    const QSet<QString> &pendingConfirmations() const { return _pendingConfirmations; }
    void clearPendingConfirmations() { _pendingConfirmations.clear(); }
    // Every uploading attachment with the file fails; true when any did.
    bool failUpload(const QString &fileId);

    // ---- what changed -------------------------------------------------------------

    // The rows changed since the last call.
    RowChanges takeRowChanges();

private:
    void insertAt(qsizetype position, const Message &message);
    void putAt(qsizetype position, const Message &message);
    bool setUploadStatus(qsizetype position, const QString &fileId, FileAttachmentStatus status);
    void removeAt(qsizetype position);
    void assign(const QList<Message> &messages);
    void indexAdd(const Message &message);
    void indexRemove(const Message &message);
    bool ownDeliveryUnread(const Message &message) const;
    void rebuildOwnDeliveries();
    void sortNewestFirst();
    void noteServerCopy(const Message &message);
    bool dropSupersededLocal(const Message &serverCopy);
    QList<Message> withLocalFailures(const QList<Message> &page) const;

    QString _conversationId;
    quint64 _epoch = 0;
    std::optional<QString> _currentUserId;
    KeyedList<Message> _messages;
    RowChanges _rows;

    // Indexes over the held messages.
    QMultiHash<int, QString> _idsByMsgIndex;
    QMultiHash<QString, QString> _idsByThread;
    // Messages whose own status is not read yet, by author: a read by anyone else changes them.
    QHash<QString, QSet<QString>> _unreadByAuthor;
    // Messages whose delivery entry for a recipient is not read yet, by recipient.
    QHash<QString, QSet<QString>> _unreadByRecipient;
    // The user's own messages whose own delivery entry is not read yet.
    QSet<QString> _ownUnreadDeliveries;

    QHash<QString, QString> _memberUsernames;
    QHash<QString, QString> _memberAvatarUrls;
    int _lastReadIndex = -1;
    QSet<QString> _readMentionIds;
    QSet<QString> _pendingConfirmations;

    OutgoingQueue &_outgoing;
    const QObject *_owner;
    // Client-only bookkeeping of sends, never part of a message's wire form.
    QSet<QString> _countedReplyIds; // replies already counted in their parent's thread summary
    QSet<QString> _serverDeletedIds;
};
