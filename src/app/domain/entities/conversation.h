#pragma once

#include "core/utils/field_update.h"
#include "domain/entities/voice_runtime.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// A direct chat is a chat with isDirect set.
enum class ConversationType { chat, channel, thread, voice };

namespace conversation_type {
QString name(ConversationType type);
// Case-insensitive; none or an unknown name is a chat.
ConversationType fromString(const std::optional<QString> &text);
} // namespace conversation_type

// "ConversationType.voice"
QString toString(ConversationType type);

// A conversation of a space: chat, channel, thread or voice channel. Counters
// are clamped when read (not when copied). Two conversations are equal when
// their ids are.
class Conversation
{
public:
    static constexpr int kMaxCount = 9999;
    static constexpr int kMaxMsgIndex = 999999;

    struct Fields
    {
        QString id {};
        QString spaceId {};
        QString name = QStringLiteral("Unnamed");
        ConversationType type = ConversationType::chat;
        bool isPublic = false;
        bool isDirect = false;
        std::optional<QString> parentId {}; // the parent conversation of a thread
        QDateTime createdAt {}; // local time
        int unreadCount = 0;
        int mentionCount = 0;
        int lastMessageIndex = 0;
        int lastReadIndex = 0;
        int replyCount = 0;
        int reactionCount = 0;
        int replyCursorMsgIndex = 0; // 0: no marker
        int reactionCursorMsgIndex = 0;
        int attentionCursorMsgIndex = 0;
        std::optional<VoiceRuntime> voiceRuntime {}; // voice channels only
    };

    Conversation() = default;
    explicit Conversation(Fields fields);

    // Lenient about absent keys, strict about kinds: a text where a number is
    // expected, or a fraction where a whole number is, throws json::TypeError.
    static Conversation fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &id() const { return _f.id; }
    const QString &spaceId() const { return _f.spaceId; }
    const QString &name() const { return _f.name; }
    ConversationType type() const { return _f.type; }
    bool isPublic() const { return _f.isPublic; }
    bool isDirect() const { return _f.isDirect; }
    const std::optional<QString> &parentId() const { return _f.parentId; }
    const QDateTime &createdAt() const { return _f.createdAt; }
    int unreadCount() const { return _f.unreadCount; }
    int mentionCount() const { return _f.mentionCount; }
    int lastMessageIndex() const { return _f.lastMessageIndex; }
    int lastReadIndex() const { return _f.lastReadIndex; }
    int replyCount() const { return _f.replyCount; }
    int reactionCount() const { return _f.reactionCount; }
    int replyCursorMsgIndex() const { return _f.replyCursorMsgIndex; }
    int reactionCursorMsgIndex() const { return _f.reactionCursorMsgIndex; }
    int attentionCursorMsgIndex() const { return _f.attentionCursorMsgIndex; }
    const std::optional<VoiceRuntime> &voiceRuntime() const { return _f.voiceRuntime; }
    const Fields &fields() const { return _f; }

    // A given value replaces its field, none keeps it; the voice runtime can
    // also be cleared. No clamping.
    struct Changes
    {
        std::optional<QString> name {};
        std::optional<int> unreadCount {};
        std::optional<int> mentionCount {};
        std::optional<int> lastMessageIndex {};
        std::optional<int> lastReadIndex {};
        std::optional<int> replyCount {};
        std::optional<int> reactionCount {};
        std::optional<int> attentionCursorMsgIndex {};
        FieldUpdate<VoiceRuntime> voiceRuntime {};
    };
    [[nodiscard]] Conversation copyWith(const Changes &changes) const;

    QString toString() const;

    bool operator==(const Conversation &other) const { return _f.id == other._f.id; }

private:
    Fields _f;
};

inline size_t qHash(const Conversation &conversation, size_t seed = 0)
{
    return qHash(conversation.id(), seed);
}
