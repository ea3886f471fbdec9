/*
 * Reads conversations from JSON, writes them back and makes changed copies. fromJson() accepts
 * alternative keys and supplies defaults, while toJson() writes one fixed set of keys, so an
 * object read under an alternative key comes out under the main one. Each route ends in the
 * constructor taking a complete Fields, and copyWith() starts from the current one. Counts and
 * message indexes go through two helpers that keep their bounds in one place.
 */
#include "domain/entities/conversation.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"

#include <array>

namespace conversation_type {

QString name(ConversationType type)
{
    switch (type) {
    case ConversationType::chat:
        return QStringLiteral("chat");
    case ConversationType::channel:
        return QStringLiteral("channel");
    case ConversationType::thread:
        return QStringLiteral("thread");
    case ConversationType::voice:
        return QStringLiteral("voice");
    }
    // A value outside the enumerators gets the same text that fromString() falls back to.
    return QStringLiteral("chat");
}

// Ignores case, so "Voice" gives voice; absent or unknown text gives chat. The texts come from
// name(), and a new type must be added to the array as well as to that switch, or it would read
// back as chat.
ConversationType fromString(const std::optional<QString> &text)
{
    static constexpr std::array all { ConversationType::chat, ConversationType::channel, ConversationType::thread,
        ConversationType::voice };
    if (!text)
        return ConversationType::chat;
    const QString lower = text->toLower();
    for (ConversationType type : all) {
        if (name(type) == lower)
            return type;
    }
    return ConversationType::chat;
}

} // namespace conversation_type

// Carries the type prefix, unlike name(), so this text cannot be fed to fromString():
// "ConversationType.voice" would give chat.
QString toString(ConversationType type)
{
    return QStringLiteral("ConversationType.") + conversation_type::name(type);
}

namespace {
// For unread, mention, reply and reaction counts. Zero is the lower bound, so these never go
// negative.
int clampedCount(const QJsonObject &json, const QString &key)
{
    return json::clampedWholeNumber(json, key, 0, Conversation::kMaxCount);
}

// For message positions and cursors, which have an upper bound of their own, separate from that of
// the counts.
int clampedIndex(const QJsonObject &json, const QString &key)
{
    return json::clampedWholeNumber(json, key, 0, Conversation::kMaxMsgIndex);
}
} // namespace

Conversation::Conversation(Fields fields)
    : _f(std::move(fields))
{
}

Conversation Conversation::fromJson(const QJsonObject &json)
{
    Fields f;
    // thread_id is looked at only when conversation_id is absent; with both present,
    // conversation_id decides.
    const QString idKey = json::isAbsent(json, QStringLiteral("conversation_id")) ? QStringLiteral("thread_id")
                                                                                  : QStringLiteral("conversation_id");
    f.id = json::string(json, idKey);
    f.spaceId = json::string(json, QStringLiteral("space_id"));
    f.name = json::string(json, QStringLiteral("name"), QStringLiteral("Unnamed"));
    f.type = conversation_type::fromString(json::optionalString(json, QStringLiteral("type")));
    f.isPublic = json::boolean(json, QStringLiteral("is_public"), false);
    f.isDirect = json::boolean(json, QStringLiteral("is_direct"), false);
    f.parentId = json::optionalString(json, QStringLiteral("parent_id"));
    // Two spellings of the key are accepted, with created_at listed first.
    const QJsonValue created = json::firstPresent(json, { QStringLiteral("created_at"), QStringLiteral("createdAt") });
    // A creation time that is missing or cannot be parsed becomes the moment of reading, so
    // reading the same object later gives a different createdAt. Taking the time from Clock lets
    // it follow the application's clock.
    f.createdAt = DateTimeParser::parseNullable(created.toVariant()).value_or(Clock::instance().now().toLocalTime());
    f.unreadCount = clampedCount(json, QStringLiteral("unread_count"));
    f.mentionCount = clampedCount(json, QStringLiteral("mention_count"));
    f.lastMessageIndex = clampedIndex(json, QStringLiteral("last_message_index"));
    f.lastReadIndex = clampedIndex(json, QStringLiteral("last_read_index"));
    f.replyCount = clampedCount(json, QStringLiteral("reply_count"));
    f.reactionCount = clampedCount(json, QStringLiteral("reaction_count"));
    f.replyCursorMsgIndex = clampedIndex(json, QStringLiteral("reply_cursor_msg_index"));
    f.reactionCursorMsgIndex = clampedIndex(json, QStringLiteral("reaction_cursor_msg_index"));
    f.attentionCursorMsgIndex = clampedIndex(json, QStringLiteral("attention_cursor_msg_index"));
    // voiceRuntime stays unset when the object is absent, which toJson() mirrors by leaving out
    // the key.
    if (const auto runtime = json::optionalObject(json, QStringLiteral("voice_runtime")))
        f.voiceRuntime = VoiceRuntime::fromJson(*runtime);
    return Conversation(std::move(f));
}

QJsonObject Conversation::toJson() const
{
    QJsonObject json {
        { QStringLiteral("conversation_id"), _f.id },
        { QStringLiteral("space_id"), _f.spaceId },
        { QStringLiteral("name"), _f.name },
        { QStringLiteral("type"), conversation_type::name(_f.type) },
        { QStringLiteral("is_public"), _f.isPublic },
        { QStringLiteral("is_direct"), _f.isDirect },
        { QStringLiteral("parent_id"), _f.parentId ? QJsonValue(*_f.parentId) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("created_at"), DateTimeParser::toIsoString(_f.createdAt.toLocalTime()) },
        { QStringLiteral("unread_count"), _f.unreadCount },
        { QStringLiteral("mention_count"), _f.mentionCount },
        { QStringLiteral("last_message_index"), _f.lastMessageIndex },
        { QStringLiteral("last_read_index"), _f.lastReadIndex },
        { QStringLiteral("reply_count"), _f.replyCount },
        { QStringLiteral("reaction_count"), _f.reactionCount },
        { QStringLiteral("reply_cursor_msg_index"), _f.replyCursorMsgIndex },
        { QStringLiteral("reaction_cursor_msg_index"), _f.reactionCursorMsgIndex },
        { QStringLiteral("attention_cursor_msg_index"), _f.attentionCursorMsgIndex },
    };
    if (_f.voiceRuntime)
        json.insert(QStringLiteral("voice_runtime"), _f.voiceRuntime->toJson());
    return json;
}

// An unset change keeps the current value, while a set one replaces it even when it is 0, so an
// unread count can be cleared. Values are taken as given: the bounds used by fromJson() are not
// applied again here.
Conversation Conversation::copyWith(const Changes &changes) const
{
    Fields f = _f;
    if (changes.name)
        f.name = *changes.name;
    if (changes.unreadCount)
        f.unreadCount = *changes.unreadCount;
    if (changes.mentionCount)
        f.mentionCount = *changes.mentionCount;
    if (changes.lastMessageIndex)
        f.lastMessageIndex = *changes.lastMessageIndex;
    if (changes.lastReadIndex)
        f.lastReadIndex = *changes.lastReadIndex;
    if (changes.replyCount)
        f.replyCount = *changes.replyCount;
    if (changes.reactionCount)
        f.reactionCount = *changes.reactionCount;
    if (changes.attentionCursorMsgIndex)
        f.attentionCursorMsgIndex = *changes.attentionCursorMsgIndex;
    // The field is itself optional, so a plain "if set" test could not tell leaving it alone from
    // clearing it. applyTo() gets the current value and returns the one to store.
    f.voiceRuntime = changes.voiceRuntime.applyTo(f.voiceRuntime);
    return Conversation(std::move(f));
}

QString Conversation::toString() const
{
    return QStringLiteral("Conversation(id: %1, name: %2, unread: %3)").arg(_f.id, _f.name).arg(_f.unreadCount);
}
