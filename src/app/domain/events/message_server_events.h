#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/message.h"
#include "domain/entities/message_attachments.h"
#include "domain/entities/reaction_summary.h"
#include "domain/entities/thread_info.h"
#include "domain/events/server_field.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The message, conversation, thread, reaction and read frames as the server
// event stream decodes them, and the replies that carry the same records.
// Several stores read one frame, each its own keys by its own rules, so every
// key read strictly is a Field: a value of another kind fails only the
// listeners that read that key. Keys read leniently (times, flags of the
// edit) are plain values.
namespace server {

// "message.new".
struct MessageNew
{
    // The payload's "message" map, else the payload itself, as the message
    // stores read it; none when it does not read as a message.
    std::optional<Message> message;
    Field<QString> conversationId;
    Field<qint64> msgIndex; // a whole number
    Field<QString> spaceId;
    // The message's wire object as the conversation store takes it: "message"
    // when the key is there (null gives an empty object), else the payload.
    // A direct chat keeps it untouched as its newest message.
    Field<QJsonObject> wireMessage;
    // The wire object's "author_id".
    Field<QString> authorId;
    // Whom the wire object mentions, read leniently as the counters do: the
    // text entries of "mentions" and the targets of "user" mention details.
    QStringList mentionedUserIds;
    // A mention detail of type "all" or "here".
    bool mentionsEveryone = false;

    bool mentions(const QString &userId) const { return mentionsEveryone || mentionedUserIds.contains(userId); }
};

// "message.delivered".
struct MessageDelivered
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QString> recipientId;
    std::optional<QDateTime> deliveredAt;
};

// "message.read": one recipient read one message.
struct MessageRead
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QString> recipientId;
    std::optional<QDateTime> readAt;
};

// "message.failed".
struct MessageFailed
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QString> recipientId;
    std::optional<QDateTime> failedAt;
    Field<QString> errorMessage;
};

// "conversation.read": a reader read a conversation (or a thread) up to an index.
struct ConversationRead
{
    Field<QString> conversationId;
    Field<QString> readerId;
    Field<qint64> lastReadIndex; // a whole number
    std::optional<QDateTime> readAt;
    Field<QString> spaceId;
};

// "message.edited".
struct MessageEdited
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QString> text;
    std::optional<QDateTime> editedAt;
    Field<QList<MentionDetail>> mentionDetails;
    // "attachments": none keeps the message's lists; an empty list removes them.
    Field<MessageAttachments> attachments;
    // "bot_metadata_json": whether the key is there; its text, none for null;
    // a value that is neither makes the edit's metadata invalid.
    bool botMetadataGiven = false;
    bool botMetadataInvalid = false;
    std::optional<QString> botMetadataJson;
    // "severity": whether the key is there, and its value when that is text.
    bool severityGiven = false;
    std::optional<QString> severity;
    // The edit that the payload's "message" map carries, when that is a map.
    std::shared_ptr<const MessageEdited> message;
};

// "message.deleted".
struct MessageDeleted
{
    Field<QString> messageId;
    Field<QString> conversationId;
    // The deletion that the payload's "message" map carries, when that is a map.
    std::shared_ptr<const MessageDeleted> message;
};

// "message.mention_read": the user read a mention on another device.
struct MessageMentionRead
{
    Field<QString> messageId;
    Field<QString> conversationId;
};

// The keys of a "message.update" thread object that the conversation store reads.
struct ThreadCounts
{
    Field<QString> threadId;
    Field<qint64> unreadCount; // whole numbers
    Field<qint64> replyCount;
    Field<QString> lastAuthorId;
};

// "message.update": a root message's thread summary changed.
struct MessageUpdate
{
    Field<QString> messageId;
    Field<QString> conversationId;
    // "thread"; unreadable when it is not an object.
    Field<ThreadCounts> thread;
    // "thread" as a whole summary; unreadable when it is not an object or
    // does not read as a summary.
    Field<ThreadInfo> threadInfo;
};

// "thread.created": a thread was started on a root message.
struct ThreadCreated
{
    Field<QString> rootMessageId;
    Field<QString> threadId;
    Field<QString> title;
};

// "message.attachment_updated".
struct MessageAttachmentUpdated
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QString> fileId;
    Field<QString> status;
    Field<qint64> width; // any number, truncated
    Field<qint64> height;
};

// "message.reaction.updated": a message's reactions after someone reacted.
struct MessageReactionUpdated
{
    Field<QString> messageId;
    Field<QString> conversationId;
    Field<QList<ReactionSummary>> reactions;
    Field<bool> applied;
    Field<QString> actorId;
    Field<QString> messageAuthorId;
    Field<qint64> messageMsgIndex; // a whole number
};

// "message.reaction.presets.updated": a space's reaction palette changed.
struct MessageReactionPresetsUpdated
{
    Field<QString> spaceId;
};

// "conversation.created".
struct ConversationCreated
{
    Field<QString> spaceId;
    Field<bool> isDirect;
    Field<QString> conversationId;
    // The payload as a conversation.
    Field<Conversation> conversation;
};

// "conversation.updated": a new name.
struct ConversationUpdated
{
    Field<QString> conversationId;
    Field<QString> name;
};

// "conversation.deleted".
struct ConversationDeleted
{
    Field<QString> conversationId;
    Field<QString> spaceId;
};

// "conversation.unread_counts" and "conversation.unread_counts.updated": the
// server's reply and reaction counts of a conversation.
struct ConversationUnreadCounts
{
    Field<QString> conversationId;
    Field<qint64> replyCount; // whole numbers
    Field<qint64> reactionCount;
    Field<qint64> attentionCursorMsgIndex;
    Field<QString> spaceId;
};

// "thread.pinned", and the reply of "thread.pin".
struct ThreadPinned
{
    Field<QString> threadId;
    Field<QString> conversationId;
    // The pinned thread's summary: title, counts, last author, who pinned it
    // and when; the conversation is its parent.
    Field<ThreadInfo> thread;
};

// "thread.unpinned".
struct ThreadUnpinned
{
    Field<QString> threadId;
    Field<QString> conversationId;
};

// "thread.title_updated".
struct ThreadTitleUpdated
{
    Field<QString> threadId;
    Field<QString> title;
};

// The reply of "thread.get".
struct ThreadData
{
    // "root_message" when it is an object, as a message; none when absent or
    // not an object.
    Field<Message> rootMessage;
    // "root_message" is absent, not an object or an empty object.
    bool rootMessageBlank = true;
};

} // namespace server
