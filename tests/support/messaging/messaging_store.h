#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>

// Plain data of the messaging model: conversations with their messages, the
// per-user read marks and attention counters, reaction palettes and tags. The
// rules live in Model; this is what a state file keeps.
namespace messaging_server {

struct Reaction
{
    QString key;
    QString value; // the emoji shown for the key
    QStringList userIds; // in the order they reacted
};

struct MessageRecord
{
    QString id;
    qint64 msgIndex = 0; // 1 and up within its conversation
    QString authorId;
    QString text;
    QStringList mentions; // user ids
    QJsonArray mentionDetails; // as the sender gave them
    QString parentMessageId;
    QJsonArray attachments;
    QDateTime sentAt;
    QDateTime editedAt; // invalid: never edited
    QDateTime changedAt; // the model's change stamp: sent, edited, deleted, reacted
    bool isDeleted = false;
    QList<Reaction> reactions;
    QString threadId; // the thread that hangs off this message
    QString botMetadataJson; // as a bot (or "/poll") gave it; empty: none
    QString senderName; // shown in place of the author's name (an incoming webhook); empty: the author's
    QString systemType; // a system line the server wrote ("guest_call_thread"); empty: a user's message
    QHash<QString, QString> pollVotes; // user id to option id, when it carries a poll

    int reactionTotal() const;
};

struct ConversationRecord
{
    QString id;
    QString spaceId;
    QString name;
    QString type = QStringLiteral("chat"); // "chat", "channel", "thread", "voice"
    bool isPublic = false;
    bool isDirect = false;
    QString parentId; // a thread's parent conversation
    QString rootMessageId; // a thread's root message (in the parent)
    QString createdBy;
    QDateTime createdAt;
    QDateTime changedAt;
    QString description;
    QString avatarUrl;
    QStringList memberIds;
    QStringList tagIds; // tags granted access to a private conversation
    QString pinnedBy; // threads
    QDateTime pinnedAt; // invalid: not pinned
    qint64 lastIndex = 0;
    QList<MessageRecord> messages; // by msg_index, oldest first

    bool isThread() const { return type == QLatin1String("thread"); }
    bool isPinned() const { return pinnedAt.isValid(); }
};

// One user's marks in one conversation.
struct ReadState
{
    qint64 lastRead = 0;
    int replyCount = 0; // replies to the user's messages since attention was seen
    int reactionCount = 0; // reactions by others to the user's messages since then
    qint64 attentionCursor = 0;
    QStringList readMentionIds;
};

struct ReactionPreset
{
    QString key;
    QString value;
    QString label;
    bool isDefault = false;
    bool isActive = true;
};

struct Tag
{
    QString tagId;
    QString spaceId;
    QStringList memberIds;
    QString name;
    QStringList permissions; // codes every member of the tag holds in its space
};

struct Store
{
    QList<ConversationRecord> conversations; // in creation order
    std::map<std::pair<QString, QString>, ReadState> reads; // by (conversation id, user id)
    std::map<QString, QList<ReactionPreset>> presets; // by space id; absent: the default palette
    QList<Tag> tags;
    QDateTime lastStamp; // the newest change stamp or sync watermark handed out
    qint64 nextId = 1;

    ConversationRecord *conversation(const QString &id);
    const ConversationRecord *conversation(const QString &id) const;

    QJsonObject toJson() const;
    // Throws std::runtime_error with a readable reason for a document this
    // version cannot read.
    static Store fromJson(const QJsonObject &json);
};

// Times on the wire and in the state: ISO 8601 in UTC with milliseconds.
QString isoTime(const QDateTime &time);
// Reads ISO 8601 with or without fraction and zone (no zone: UTC); invalid on failure.
QDateTime parseTime(const QString &text);

} // namespace messaging_server
