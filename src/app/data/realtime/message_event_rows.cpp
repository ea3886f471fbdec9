/*
 * Decodes message, conversation and thread payloads into events whose fields carry their own read
 * errors. The small field helpers wrap the json readers through fieldOf, so one value of the wrong
 * type spoils that field and the rest of the event still reaches its listeners. Times are the
 * exception: an unreadable one simply becomes empty. The larger functions combine these helpers
 * for one event each, and addMessageEventRows ties them to frame types. threadPinnedFrom and
 * threadDataFrom sit outside the anonymous namespace because code handling replies can call them
 * as well.
 */
#include "data/realtime/message_event_rows.h"

#include "core/json/json_read.h"
#include "data/realtime/server_event_router.h"
#include "domain/entities/user_profile_change.h"

#include <QJsonArray>

namespace {

using server::Field;

// A key read by `read`; an error it throws stays with the field.
template <typename T, typename Read> Field<T> fieldOf(Read &&read)
{
    // `read` may return a T or an optional T, since both convert to std::optional<T>; an empty
    // optional means the key held nothing. Exceptions not derived from std::exception pass
    // through.
    try {
        return Field<T>(std::optional<T>(read()));
    } catch (const std::exception &) {
        return Field<T>::unreadable(std::current_exception());
    }
}

Field<QString> textField(const QJsonObject &payload, const char *key)
{
    return fieldOf<QString>([&] { return json::optionalString(payload, QLatin1String(key)); });
}

Field<qint64> wholeNumberField(const QJsonObject &payload, const char *key)
{
    return fieldOf<qint64>([&] { return json::optionalWholeNumber(payload, QLatin1String(key)); });
}

Field<qint64> numberField(const QJsonObject &payload, const char *key)
{
    // Used for the attachment's width and height, which go through optionalInteger where the
    // indexes and counts go through optionalWholeNumber.
    return fieldOf<qint64>([&] { return json::optionalInteger(payload, QLatin1String(key)); });
}

Field<bool> flagField(const QJsonObject &payload, const char *key)
{
    return fieldOf<bool>([&] { return json::optionalBool(payload, QLatin1String(key)); });
}

// A text as ISO-8601; an object with whole "seconds" (and "nanos") since the
// epoch; anything else is no time. Local time either way.
std::optional<QDateTime> frameTime(const QJsonValue &value)
{
    if (value.isString()) {
        // With this format Qt takes a text without an offset as local time, and one ending in "Z"
        // or an offset as that instant, which toLocalTime then converts.
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!parsed.isValid())
            return std::nullopt;
        return parsed.toLocalTime();
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // "seconds" is mandatory in this form: if it is missing or not whole, the result is no
        // time, whatever "nanos" holds.
        const QJsonValue seconds = object.value(QStringLiteral("seconds"));
        if (!json::isWholeNumber(seconds))
            return std::nullopt;
        const QJsonValue nanos = object.value(QStringLiteral("nanos"));
        // Integer division cuts nanoseconds down to whole milliseconds, and a missing or
        // fractional "nanos" counts as 0. For example, seconds 1700000000 with nanos 250999999
        // gives 250 extra ms, so ms is 1700000000250.
        const qint64 extraMs = json::isWholeNumber(nanos) ? static_cast<qint64>(nanos.toDouble()) / 1000000 : 0;
        const qint64 ms = static_cast<qint64>(seconds.toDouble()) * 1000 + extraMs;
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    }
    return std::nullopt;
}

// Unlike the helpers above it returns a plain optional, so a listener can't tell an absent time
// from a malformed one.
std::optional<QDateTime> timeField(const QJsonObject &payload, const char *key)
{
    return frameTime(payload.value(QLatin1String(key)));
}

// The message may be nested under "message" or be the payload itself; if "message" is not an
// object, the payload is tried.
std::optional<Message> messageOf(const QJsonObject &payload)
{
    const QJsonValue inner = payload.value(QStringLiteral("message"));
    try {
        return Message::fromJson(inner.isObject() ? inner.toObject() : payload);
    } catch (const std::exception &) {
        // The counters still read the frame; the message stores skip it.
        return std::nullopt;
    }
}

// Fills the event from two levels: ids and the index come from the payload, author and mentions
// from the message object. The parsed message and the raw wireMessage are kept separately, so a
// message that Message::fromJson rejects can still supply its author and mentions.
server::MessageNew messageNewFrom(const QJsonObject &payload)
{
    server::MessageNew event;
    event.message = messageOf(payload);
    event.conversationId = textField(payload, "conversation_id");
    event.msgIndex = wholeNumberField(payload, "msg_index");
    event.spaceId = textField(payload, "space_id");
    // If "message" is present it must be used, even when optionalObject finds nothing in it; an
    // empty object then stands in, so that the outer payload is not mistaken for the message.
    // Without the key, the payload is the message. A read error is stored in the field.
    event.wireMessage = payload.contains(QStringLiteral("message")) ? fieldOf<QJsonObject>([&] {
        return std::optional<QJsonObject>(
            json::optionalObject(payload, QStringLiteral("message")).value_or(QJsonObject()));
    })
                                                                    : Field<QJsonObject>(payload);
    // Without a readable wire object, authorId and the mentions keep their defaults.
    if (const std::optional<QJsonObject> &wire = event.wireMessage.orNone()) {
        event.authorId = textField(*wire, "author_id");
        // toArray gives an empty array for a missing or non-array value, so the loop is skipped
        // rather than failing. Entries that are not strings are passed over.
        for (const QJsonValue &mention : wire->value(QStringLiteral("mentions")).toArray()) {
            if (mention.isString())
                event.mentionedUserIds << mention.toString();
        }
        // The detailed list adds to the plain one. For example, {"type":"here"} sets
        // mentionsEveryone, while {"type":"user","target_id":"u1"} adds "u1"; other types, and
        // users without a text id, are ignored.
        for (const QJsonValue &value : wire->value(QStringLiteral("mention_details")).toArray()) {
            const QJsonObject detail = value.toObject();
            const QString type = detail.value(QStringLiteral("type")).toString();
            const QJsonValue target = detail.value(QStringLiteral("target_id"));
            if (type == QLatin1String("all") || type == QLatin1String("here"))
                event.mentionsEveryone = true;
            else if (type == QLatin1String("user") && target.isString())
                event.mentionedUserIds << target.toString();
        }
    }
    return event;
}

server::ConversationRead conversationReadFrom(const QJsonObject &payload)
{
    return { textField(payload, "conversation_id"), textField(payload, "reader_id"),
        wholeNumberField(payload, "last_read_index"), timeField(payload, "read_at"), textField(payload, "space_id") };
}

// Reads an edit and, by calling itself, the edit nested under "message". Both levels are kept as
// sent and are not merged here, so a listener has to choose which one to read.
server::MessageEdited messageEditedFrom(const QJsonObject &payload)
{
    server::MessageEdited event;
    event.messageId = textField(payload, "message_id");
    event.conversationId = textField(payload, "conversation_id");
    event.text = textField(payload, "text");
    event.editedAt = timeField(payload, "edited_at");
    // The list is read as a whole: if MentionDetail::fromJson throws on one entry, the field
    // becomes unreadable instead of holding a partial list. A list that optionalArray does not
    // find stays empty, which differs from a list sent with no entries.
    event.mentionDetails = fieldOf<QList<MentionDetail>>([&]() -> std::optional<QList<MentionDetail>> {
        const std::optional<QJsonArray> list = json::optionalArray(payload, QStringLiteral("mention_details"));
        if (!list)
            return std::nullopt;
        QList<MentionDetail> details;
        for (const QJsonValue &entry : *list)
            details.append(MentionDetail::fromJson(entry.toObject()));
        return details;
    });
    event.attachments = fieldOf<MessageAttachments>([&]() -> std::optional<MessageAttachments> {
        const std::optional<QJsonArray> list = json::optionalArray(payload, QStringLiteral("attachments"));
        if (!list)
            return std::nullopt;
        return MessageAttachments::fromJson(*list);
    });
    const QString metadataKey = QStringLiteral("bot_metadata_json");
    const QJsonValue metadata = payload.value(metadataKey);
    // Presence is tracked apart from the value so that an explicit null differs from silence. A
    // missing key gives false, false and no text; null gives given without invalid; 5 gives both
    // flags and no text; a string gives given and the text.
    event.botMetadataGiven = payload.contains(metadataKey);
    event.botMetadataInvalid = event.botMetadataGiven && !metadata.isString() && !metadata.isNull();
    if (metadata.isString())
        event.botMetadataJson = metadata.toString();
    const QString severityKey = QStringLiteral("severity");
    const QJsonValue severity = payload.value(severityKey);
    // Same presence flag as for the metadata but without an invalid flag, so a severity that is
    // not a string looks like null: given, with no value.
    event.severityGiven = payload.contains(severityKey);
    if (severity.isString())
        event.severity = severity.toString();
    const QJsonValue inner = payload.value(QStringLiteral("message"));
    // The nested edit sits behind a shared pointer to const, because a struct can't contain itself
    // by value and copies of the event can then share it.
    if (inner.isObject())
        event.message = std::make_shared<const server::MessageEdited>(messageEditedFrom(inner.toObject()));
    return event;
}

// Follows the same scheme as messageEditedFrom: the outer ids and the nested deletion are both
// kept, and the nested pointer stays null when "message" is not an object.
server::MessageDeleted messageDeletedFrom(const QJsonObject &payload)
{
    server::MessageDeleted event { textField(payload, "message_id"), textField(payload, "conversation_id"), {} };
    const QJsonValue inner = payload.value(QStringLiteral("message"));
    if (inner.isObject())
        event.message = std::make_shared<const server::MessageDeleted>(messageDeletedFrom(inner.toObject()));
    return event;
}

server::MessageUpdate messageUpdateFrom(const QJsonObject &payload)
{
    server::MessageUpdate event;
    event.messageId = textField(payload, "message_id");
    event.conversationId = textField(payload, "conversation_id");
    // The same "thread" object is read twice on purpose. Here each count keeps its own error, so a
    // bad "reply_count" leaves "unread_count" usable; threadInfo below fails as a whole if
    // ThreadInfo::fromJson throws.
    event.thread = fieldOf<server::ThreadCounts>([&]() -> std::optional<server::ThreadCounts> {
        const std::optional<QJsonObject> thread = json::optionalObject(payload, QStringLiteral("thread"));
        if (!thread)
            return std::nullopt;
        return server::ThreadCounts { textField(*thread, "thread_id"), wholeNumberField(*thread, "unread_count"),
            wholeNumberField(*thread, "reply_count"), textField(*thread, "last_author_id") };
    });
    event.threadInfo = fieldOf<ThreadInfo>([&]() -> std::optional<ThreadInfo> {
        const std::optional<QJsonObject> thread = json::optionalObject(payload, QStringLiteral("thread"));
        if (!thread)
            return std::nullopt;
        return ThreadInfo::fromJson(*thread);
    });
    return event;
}

server::MessageReactionUpdated reactionUpdatedFrom(const QJsonObject &payload)
{
    server::MessageReactionUpdated event;
    event.messageId = textField(payload, "message_id");
    event.conversationId = textField(payload, "conversation_id");
    // One reaction that can't be read makes the whole list unreadable, while actorId, applied and
    // the other fields remain usable.
    event.reactions = fieldOf<QList<ReactionSummary>>([&] {
        QList<ReactionSummary> reactions;
        for (const QJsonObject &entry : json::objectList(payload, QStringLiteral("reactions")))
            reactions.append(ReactionSummary::fromJson(entry));
        return reactions;
    });
    event.applied = flagField(payload, "applied");
    event.actorId = textField(payload, "actor_id");
    event.messageAuthorId = textField(payload, "message_author_id");
    event.messageMsgIndex = wholeNumberField(payload, "message_msg_index");
    return event;
}

// The conversation's fields lie directly in the payload, so the same object feeds both the single
// fields and the full Conversation. If the latter fails to parse, a listener can still use the ids
// and the direct flag.
server::ConversationCreated conversationCreatedFrom(const QJsonObject &payload)
{
    return { textField(payload, "space_id"), flagField(payload, "is_direct"), textField(payload, "conversation_id"),
        fieldOf<Conversation>([&] { return Conversation::fromJson(payload); }) };
}

server::ConversationUnreadCounts unreadCountsFrom(const QJsonObject &payload)
{
    // The values are matched to the struct's members by position, so their order here must follow
    // its declaration; swapping two counts would still compile.
    return { textField(payload, "conversation_id"), wholeNumberField(payload, "reply_count"),
        wholeNumberField(payload, "reaction_count"), wholeNumberField(payload, "attention_cursor_msg_index"),
        textField(payload, "space_id") };
}

} // namespace

// Builds a ThreadInfo by hand from the flat payload. The thread and conversation ids are also
// stored as separate fields, so they survive when the ThreadInfo can't be read.
server::ThreadPinned threadPinnedFrom(const QJsonObject &payload)
{
    server::ThreadPinned event;
    event.threadId = textField(payload, "thread_id");
    event.conversationId = textField(payload, "conversation_id");
    event.thread = fieldOf<ThreadInfo>([&] {
        ThreadInfo::Fields fields;
        fields.threadId = json::stringOrNone(payload, QStringLiteral("thread_id")).value_or(QString());
        fields.title = json::optionalString(payload, QStringLiteral("title")).value_or(QString());
        // The counts use the non-optional reader; if it throws, the error stays in event.thread
        // and the frame is still delivered.
        fields.replyCount = json::wholeNumber(payload, QStringLiteral("reply_count"));
        fields.unreadCount = json::wholeNumber(payload, QStringLiteral("unread_count"));
        // The payload is not asked for a read position, so -1 is set here; a listener should not
        // take it as a position the server reported.
        fields.lastReadIndex = -1;
        fields.lastAuthorId = json::optionalString(payload, QStringLiteral("last_author_id"));
        // Set without looking at the payload, since being pinned is what this record states.
        fields.isPinned = true;
        fields.pinnedBy = json::optionalString(payload, QStringLiteral("pinned_by"));
        fields.pinnedAt = ThreadInfo::parseDateTime(payload.value(QStringLiteral("pinned_at")));
        fields.updatedAt = ThreadInfo::parseDateTime(payload.value(QStringLiteral("updated_at")));
        fields.parentConversationId = json::stringOrNone(payload, QStringLiteral("conversation_id"));
        return ThreadInfo(std::move(fields));
    });
    return event;
}

// If "root_message" is not an object, rootMessage and the blank flag keep their defaults. An empty
// object is still handed to Message::fromJson, and rootMessageBlank lets the caller tell that case
// from a root with bad contents.
server::ThreadData threadDataFrom(const QJsonObject &payload)
{
    server::ThreadData data;
    const QJsonValue root = payload.value(QStringLiteral("root_message"));
    if (root.isObject()) {
        const QJsonObject object = root.toObject();
        data.rootMessage = fieldOf<Message>([&] { return Message::fromJson(object); });
        data.rootMessageBlank = object.isEmpty();
    }
    return data;
}

// Call this once the router exists and before frames are expected: a type without a row is
// silently ignored. The router keeps one row per type, so adding the same type again replaces the
// earlier row.
void addMessageEventRows(ServerEventRouter &router)
{
    using namespace server;
    using P = const QJsonObject &;
    router.add<MessageNew>(QStringLiteral("message.new"), messageNewFrom);
    router.add<MessageDelivered>(QStringLiteral("message.delivered"), [](P p) {
        return MessageDelivered { textField(p, "message_id"), textField(p, "conversation_id"),
            textField(p, "recipient_id"), timeField(p, "delivered_at") };
    });
    router.add<MessageRead>(QStringLiteral("message.read"), [](P p) {
        return MessageRead { textField(p, "message_id"), textField(p, "conversation_id"), textField(p, "recipient_id"),
            timeField(p, "read_at") };
    });
    router.add<MessageFailed>(QStringLiteral("message.failed"), [](P p) {
        return MessageFailed { textField(p, "message_id"), textField(p, "conversation_id"),
            textField(p, "recipient_id"), timeField(p, "failed_at"), textField(p, "error_message") };
    });
    router.add<MessageEdited>(QStringLiteral("message.edited"), messageEditedFrom);
    router.add<MessageDeleted>(QStringLiteral("message.deleted"), messageDeletedFrom);
    router.add<MessageMentionRead>(QStringLiteral("message.mention_read"), [](P p) {
        return MessageMentionRead { textField(p, "message_id"), textField(p, "conversation_id") };
    });
    router.add<MessageUpdate>(QStringLiteral("message.update"), messageUpdateFrom);
    router.add<MessageAttachmentUpdated>(QStringLiteral("message.attachment_updated"), [](P p) {
        return MessageAttachmentUpdated { textField(p, "message_id"), textField(p, "conversation_id"),
            textField(p, "file_id"), textField(p, "status"), numberField(p, "width"), numberField(p, "height") };
    });
    router.add<MessageReactionUpdated>(QStringLiteral("message.reaction.updated"), reactionUpdatedFrom);
    router.add<MessageReactionPresetsUpdated>(QStringLiteral("message.reaction.presets.updated"),
        [](P p) { return MessageReactionPresetsUpdated { textField(p, "space_id") }; });
    router.add<ConversationRead>(QStringLiteral("conversation.read"), conversationReadFrom);
    router.add<ConversationCreated>(QStringLiteral("conversation.created"), conversationCreatedFrom);
    router.add<ConversationUpdated>(QStringLiteral("conversation.updated"), [](P p) {
        return ConversationUpdated { textField(p, "conversation_id"), textField(p, "name") };
    });
    router.add<ConversationDeleted>(QStringLiteral("conversation.deleted"), [](P p) {
        return ConversationDeleted { textField(p, "conversation_id"), textField(p, "space_id") };
    });
    // Both frame names lead to the same event through the same reader, so a listener of
    // ConversationUnreadCounts gets either one without knowing which was sent.
    router.add<ConversationUnreadCounts>(QStringLiteral("conversation.unread_counts"), unreadCountsFrom);
    router.add<ConversationUnreadCounts>(QStringLiteral("conversation.unread_counts.updated"), unreadCountsFrom);
    router.add<ThreadCreated>(QStringLiteral("thread.created"), [](P p) {
        return ThreadCreated { textField(p, "root_message_id"), textField(p, "thread_id"), textField(p, "title") };
    });
    router.add<ThreadPinned>(QStringLiteral("thread.pinned"), threadPinnedFrom);
    router.add<ThreadUnpinned>(QStringLiteral("thread.unpinned"), [](P p) {
        return ThreadUnpinned { textField(p, "thread_id"), textField(p, "conversation_id") };
    });
    router.add<ThreadTitleUpdated>(QStringLiteral("thread.title_updated"), [](P p) {
        return ThreadTitleUpdated { textField(p, "thread_id"), textField(p, "title") };
    });
    // A person's new names and avatar, for the copies the stores hold of them.
    router.add<UserProfileChange>(QStringLiteral("user.profile_updated"), &UserProfileChange::fromJson);
}
