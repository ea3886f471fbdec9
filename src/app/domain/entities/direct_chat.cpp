/*
 * Reads a one-to-one chat and its companion from JSON, makes changed copies, and presents the chat
 * as a Conversation. Reading a chat also reads the companion and the newest message inside it; a
 * companion that does not read fails the chat, a message does not. The Conversation is a snapshot:
 * its name and counters are taken at the call and do not follow later copies of the chat.
 */
#include "domain/entities/direct_chat.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/display_text.h"
#include "domain/entities/person_name.h"

#include <exception>

DirectChatCompanion::DirectChatCompanion(Fields fields)
    : _f(std::move(fields))
{
}

DirectChatCompanion DirectChatCompanion::fromJson(const QJsonObject &json)
{
    Fields f;
    // When both keys are present "id" wins. toJson writes "id" whichever key the value came from.
    const QString idKey = json::isAbsent(json, QStringLiteral("id")) ? QStringLiteral("user_id") : QStringLiteral("id");
    f.id = json::string(json, idKey);
    f.nickname = json::string(json, QStringLiteral("nickname"), QStringLiteral("Unknown"));
    f.firstName = json::optionalString(json, QStringLiteral("first_name"));
    f.lastName = json::optionalString(json, QStringLiteral("last_name"));
    f.fullName = json::optionalString(json, QStringLiteral("full_name"));
    f.avatarUrl = json::optionalString(json, QStringLiteral("avatar_url"));
    f.isDeleted = json::boolean(json, QStringLiteral("is_deleted"), false);
    f.memberType = json::string(json, QStringLiteral("member_type"));
    // An empty text is treated like a missing type.
    if (f.memberType.isEmpty())
        f.memberType = QStringLiteral("user");
    f.serverDisplayName = json::string(json, QStringLiteral("display_name"));
    return DirectChatCompanion(std::move(f));
}

QJsonObject DirectChatCompanion::toJson() const
{
    QJsonObject json { { QStringLiteral("id"), _f.id }, { QStringLiteral("nickname"), _f.nickname } };
    if (_f.firstName)
        json.insert(QStringLiteral("first_name"), *_f.firstName);
    if (_f.lastName)
        json.insert(QStringLiteral("last_name"), *_f.lastName);
    if (_f.fullName)
        json.insert(QStringLiteral("full_name"), *_f.fullName);
    // Unlike the names, the avatar key is always written, as null when there is none.
    json.insert(QStringLiteral("avatar_url"), _f.avatarUrl ? QJsonValue(*_f.avatarUrl) : QJsonValue(QJsonValue::Null));
    // Written only when true; fromJson takes a missing flag as false, so nothing is lost.
    if (_f.isDeleted)
        json.insert(QStringLiteral("is_deleted"), true);
    json.insert(QStringLiteral("member_type"), _f.memberType);
    if (!_f.serverDisplayName.isEmpty())
        json.insert(QStringLiteral("display_name"), _f.serverDisplayName);
    return json;
}

QString DirectChatCompanion::displayName() const
{
    // The first source that is not empty wins, and each passes through displayText. With no server
    // name, a full name of "", first name "Ada", no last name and nickname "ada1", the empty full
    // name is passed over and "Ada" is used.
    if (!_f.serverDisplayName.isEmpty())
        return displayText(_f.serverDisplayName);
    if (_f.fullName && !_f.fullName->isEmpty())
        return displayText(*_f.fullName);
    return displayText(joinedPersonName(_f.firstName, _f.lastName, _f.nickname));
}

DirectChatCompanion DirectChatCompanion::copyWith() const
{
    // Names, avatar and id are kept, so a deleted companion still has a name to show.
    Fields f = _f;
    f.isDeleted = true;
    return DirectChatCompanion(std::move(f));
}

DirectChat::DirectChat(Fields fields)
    : _f(std::move(fields))
{
}

DirectChat DirectChat::fromJson(const QJsonObject &json)
{
    Fields f;
    f.id = json::string(json, QStringLiteral("id"));
    f.spaceId = json::string(json, QStringLiteral("space_id"));
    // A chat without a companion is read from an empty object instead of failing: the nickname
    // becomes "Unknown" and the member type "user".
    f.companion = DirectChatCompanion::fromJson(
        json::optionalObject(json, QStringLiteral("companion")).value_or(QJsonObject()));
    // Too large a count is cut to the limit, so 12000 unread becomes 9999; the message index below
    // has its own, higher limit.
    f.unreadCount = json::clampedWholeNumber(json, QStringLiteral("unread_count"), 0, Conversation::kMaxCount);
    f.replyCount = json::clampedWholeNumber(json, QStringLiteral("reply_count"), 0, Conversation::kMaxCount);
    f.reactionCount = json::clampedWholeNumber(json, QStringLiteral("reaction_count"), 0, Conversation::kMaxCount);
    f.attentionCursorMsgIndex
        = json::clampedWholeNumber(json, QStringLiteral("attention_cursor_msg_index"), 0, Conversation::kMaxMsgIndex);
    // The kind check stands outside the try, so a "last_message" of the wrong JSON type still
    // throws; only the contents of the object may fail quietly.
    if (const std::optional<QJsonObject> last = json::optionalObject(json, QStringLiteral("last_message"))) {
        try {
            f.lastMessage = Message::fromJson(*last);
        } catch (const std::exception &) {
            // A preview that does not read leaves the chat without one; the list still loads.
        }
    }
    return DirectChat(std::move(f));
}

DirectChat DirectChat::copyWith(const Changes &changes) const
{
    // The tests ask whether a value was given, not whether it is zero, so an unreadCount of 0
    // resets the counter. The last message can be replaced but not removed.
    Fields f = _f;
    if (changes.companion)
        f.companion = *changes.companion;
    if (changes.unreadCount)
        f.unreadCount = *changes.unreadCount;
    if (changes.replyCount)
        f.replyCount = *changes.replyCount;
    if (changes.reactionCount)
        f.reactionCount = *changes.reactionCount;
    if (changes.attentionCursorMsgIndex)
        f.attentionCursorMsgIndex = *changes.attentionCursorMsgIndex;
    if (changes.lastMessage)
        f.lastMessage = changes.lastMessage;
    return DirectChat(std::move(f));
}

Conversation DirectChat::toConversation() const
{
    // Fields not set here keep their defaults: mentions, last message index and read index are 0,
    // and there is no parent or voice runtime.
    Conversation::Fields f;
    f.id = _f.id;
    f.spaceId = _f.spaceId;
    f.name = _f.companion.displayName();
    f.type = ConversationType::chat;
    f.isPublic = false;
    f.isDirect = true;
    // A direct chat carries no creation time, so the current one is used. Two calls can differ in
    // it and still compare equal, because conversations are compared by id.
    f.createdAt = Clock::instance().now().toLocalTime();
    f.unreadCount = _f.unreadCount;
    f.replyCount = _f.replyCount;
    f.reactionCount = _f.reactionCount;
    f.attentionCursorMsgIndex = _f.attentionCursorMsgIndex;
    return Conversation(std::move(f));
}
