#pragma once

#include "core/utils/field_update.h"
#include "domain/entities/delivery_status.h"
#include "domain/entities/file_attachment.h"
#include "domain/entities/meme_attachment.h"
#include "domain/entities/mention_detail.h"
#include "domain/entities/message_status.h"
#include "domain/entities/reaction_summary.h"
#include "domain/entities/thread_info.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A chat message. Immutable: every change is a new record made with copyWith
// or the constructor; copies share whatever they do not replace. Two messages
// are equal when their ids are.
class Message
{
public:
    struct Fields
    {
        QString id {}; // "local_" + UUID for a send that failed locally
        QString conversationId {};
        std::optional<QString> spaceId {};
        int msgIndex = 0;
        QString authorId {};
        QString authorName {};
        std::optional<QString> authorFirstName {};
        std::optional<QString> authorLastName {};
        std::optional<QString> authorAvatarUrl {};
        bool authorIsDeleted = false;
        QString text {}; // markdown
        QStringList mentions {}; // mentioned user ids
        QList<MentionDetail> mentionDetails {};
        std::optional<QString> parentMessageId {};
        QDateTime sentAt {}; // local time
        MessageStatus status = MessageStatus::pending;
        bool isDeleted = false;
        std::optional<QDateTime> editedAt {};
        std::optional<QDateTime> modifiedAt {};
        std::optional<QList<DeliveryStatus>> deliveryStatuses {};
        std::optional<DeliveryStatus> deliveryStatus {};
        std::shared_ptr<const Message> parentMessage {}; // the replied-to message, one level deep
        std::optional<ThreadInfo> thread {};
        QList<FileAttachment> attachments {};
        QList<MemeAttachment> memeAttachments {};
        int reactionCount = 0;
        QList<ReactionSummary> reactions {};
        std::optional<QString> authorType {}; // "bot", "guest", ...
        std::optional<QString> authorSubtype {}; // "webhook" for a webhook's message
        std::optional<QString> botMetadataJson {};
        std::optional<QString> severity {};
        bool isSystem = false;
        std::optional<QString> systemType {};
        std::optional<QJsonObject> systemData {};
    };

    static constexpr int kMaxMsgIndex = 999999999;

    Message();
    explicit Message(Fields fields);

    // Lenient about absent keys, strict about kinds: a present value of the
    // wrong JSON type throws json::TypeError, except for the bot fields,
    // system data, the lists, the embedded parent and the embedded thread,
    // which fall back. Times that cannot be read are none (the sent time:
    // now).
    static Message fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    const QString &id() const { return _f->id; }
    const QString &conversationId() const { return _f->conversationId; }
    const std::optional<QString> &spaceId() const { return _f->spaceId; }
    int msgIndex() const { return _f->msgIndex; }
    const QString &authorId() const { return _f->authorId; }
    const QString &authorName() const { return _f->authorName; }
    const std::optional<QString> &authorFirstName() const { return _f->authorFirstName; }
    const std::optional<QString> &authorLastName() const { return _f->authorLastName; }
    const std::optional<QString> &authorAvatarUrl() const { return _f->authorAvatarUrl; }
    bool authorIsDeleted() const { return _f->authorIsDeleted; }
    const QString &text() const { return _f->text; }
    const QStringList &mentions() const { return _f->mentions; }
    const QList<MentionDetail> &mentionDetails() const { return _f->mentionDetails; }
    const std::optional<QString> &parentMessageId() const { return _f->parentMessageId; }
    const QDateTime &sentAt() const { return _f->sentAt; }
    // The sent time as milliseconds since the epoch, converted once: local
    // times go through the time-zone rules on every comparison otherwise.
    qint64 sentAtMsecs() const { return _sentAtMsecs; }
    MessageStatus status() const { return _f->status; }
    bool isDeleted() const { return _f->isDeleted; }
    const std::optional<QDateTime> &editedAt() const { return _f->editedAt; }
    const std::optional<QDateTime> &modifiedAt() const { return _f->modifiedAt; }
    const std::optional<QList<DeliveryStatus>> &deliveryStatuses() const { return _f->deliveryStatuses; }
    const std::optional<DeliveryStatus> &deliveryStatus() const { return _f->deliveryStatus; }
    // Null when the server embedded none.
    const Message *parentMessage() const { return _f->parentMessage.get(); }
    const std::optional<ThreadInfo> &thread() const { return _f->thread; }
    const QList<FileAttachment> &attachments() const { return _f->attachments; }
    const QList<MemeAttachment> &memeAttachments() const { return _f->memeAttachments; }
    int reactionCount() const { return _f->reactionCount; }
    const QList<ReactionSummary> &reactions() const { return _f->reactions; }
    const std::optional<QString> &authorType() const { return _f->authorType; }
    const std::optional<QString> &authorSubtype() const { return _f->authorSubtype; }
    const std::optional<QString> &botMetadataJson() const { return _f->botMetadataJson; }
    const std::optional<QString> &severity() const { return _f->severity; }
    bool isSystem() const { return _f->isSystem; }
    const std::optional<QString> &systemType() const { return _f->systemType; }
    const std::optional<QJsonObject> &systemData() const { return _f->systemData; }
    const Fields &fields() const { return *_f; }

    // A given value replaces its field, none keeps it; the two bot fields can
    // also be cleared. Every other field is always kept.
    struct Changes
    {
        std::optional<QList<FileAttachment>> attachments {};
        std::optional<QString> authorAvatarUrl {};
        std::optional<QString> authorName {};
        FieldUpdate<QString> botMetadataJson {};
        std::optional<QList<DeliveryStatus>> deliveryStatuses {};
        std::optional<QDateTime> editedAt {};
        std::optional<bool> isDeleted {};
        std::optional<QList<MemeAttachment>> memeAttachments {};
        std::optional<QList<MentionDetail>> mentionDetails {};
        std::optional<int> reactionCount {};
        std::optional<QList<ReactionSummary>> reactions {};
        FieldUpdate<QString> severity {};
        std::optional<MessageStatus> status {};
        std::optional<QString> text {};
        std::optional<ThreadInfo> thread {};
    };
    [[nodiscard]] Message copyWith(const Changes &changes) const;

    bool isBotMessage() const;
    bool isWebhookMessage() const;
    bool isGuestMessage() const;
    // The non-empty first and last names joined by a space, else the author name.
    QString authorDisplayName() const;
    bool hasText() const { return !_f->text.trimmed().isEmpty(); }
    bool hasAttachments() const { return !_f->attachments.isEmpty() || !_f->memeAttachments.isEmpty(); }
    // One status for the delivery ticks, from the recipients other than the author.
    MessageStatus deliveryStatusSummary() const;
    // Named by id, or covered by an "all" or "here" mention.
    bool isMentioned(const QString &userId) const;

    QString toString() const;

    bool operator==(const Message &other) const { return _f->id == other._f->id; }

private:
    std::shared_ptr<const Fields> _f;
    qint64 _sentAtMsecs = 0;
};

inline size_t qHash(const Message &message, size_t seed = 0)
{
    return qHash(message.id(), seed);
}

// The result of a send: the message as the server stored it.
struct SendMessageResult
{
    Message message;
};
