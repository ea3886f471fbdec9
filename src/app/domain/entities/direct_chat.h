#pragma once

#include "domain/entities/conversation.h"
#include "domain/entities/message.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The other person of a direct chat. No value equality.
class DirectChatCompanion
{
public:
    struct Fields
    {
        QString id {};
        QString nickname = QStringLiteral("Unknown");
        std::optional<QString> firstName {};
        std::optional<QString> lastName {};
        std::optional<QString> fullName {};
        std::optional<QString> avatarUrl {};
        bool isDeleted = false;
        QString memberType = QStringLiteral("user");
        QString serverDisplayName {};
    };

    DirectChatCompanion() = default;
    explicit DirectChatCompanion(Fields fields);

    // "id", else "user_id"; a value of the wrong JSON type throws
    // json::TypeError.
    static DirectChatCompanion fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &id() const { return _f.id; }
    const QString &nickname() const { return _f.nickname; }
    const std::optional<QString> &firstName() const { return _f.firstName; }
    const std::optional<QString> &lastName() const { return _f.lastName; }
    const std::optional<QString> &fullName() const { return _f.fullName; }
    const std::optional<QString> &avatarUrl() const { return _f.avatarUrl; }
    bool isDeleted() const { return _f.isDeleted; }
    const QString &memberType() const { return _f.memberType; }
    const QString &serverDisplayName() const { return _f.serverDisplayName; }

    // The server's display name, else the full name, else the non-empty first
    // and last names, else the nickname.
    QString displayName() const;
    bool isBot() const { return _f.memberType == QLatin1String("bot"); }

    // A copy marked as a deleted account (the only change a copy makes).
    [[nodiscard]] DirectChatCompanion copyWith() const;

private:
    Fields _f;
};

// A one-to-one chat of a space. A chat not yet created on the server has the
// id "pending:" + the peer's user id. No value equality.
class DirectChat
{
public:
    static inline const QString kPendingPrefix = QStringLiteral("pending:");

    struct Fields
    {
        QString id {};
        QString spaceId {};
        DirectChatCompanion companion {};
        int unreadCount = 0;
        int replyCount = 0;
        int reactionCount = 0;
        int attentionCursorMsgIndex = 0;
        std::optional<Message> lastMessage {}; // the newest message
    };

    DirectChat() = default;
    explicit DirectChat(Fields fields);

    // Counters clamped like a conversation's; a value of the wrong JSON type
    // throws json::TypeError, except inside "last_message": a newest message
    // that does not read as a message is left out.
    static DirectChat fromJson(const QJsonObject &json);

    const QString &id() const { return _f.id; }
    const QString &spaceId() const { return _f.spaceId; }
    const DirectChatCompanion &companion() const { return _f.companion; }
    int unreadCount() const { return _f.unreadCount; }
    int replyCount() const { return _f.replyCount; }
    int reactionCount() const { return _f.reactionCount; }
    int attentionCursorMsgIndex() const { return _f.attentionCursorMsgIndex; }
    const std::optional<Message> &lastMessage() const { return _f.lastMessage; }

    // A given value replaces its field, none keeps it. No clamping.
    struct Changes
    {
        std::optional<DirectChatCompanion> companion {};
        std::optional<int> unreadCount {};
        std::optional<int> replyCount {};
        std::optional<int> reactionCount {};
        std::optional<int> attentionCursorMsgIndex {};
        std::optional<Message> lastMessage {};
    };
    [[nodiscard]] DirectChat copyWith(const Changes &changes) const;

    // The chat as a conversation; its creation time is now, on every call.
    Conversation toConversation() const;

private:
    Fields _f;
};

// What opening a direct chat from a member gives: the conversation to select
// and the id to remember (none for a "pending:" placeholder).
struct DirectChatOpenResult
{
    Conversation conversation;
    std::optional<QString> conversationIdToSave;
};
