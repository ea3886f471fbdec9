/*
 * Converts chat messages to and from JSON, makes changed copies, and answers questions about
 * author, delivery and mentions. Reading accepts several key spellings through small "first
 * present key" helpers and collects everything in a Fields value, which the constructor then
 * freezes behind a shared pointer to const. Writing uses one spelling for each value, so a message
 * read from older or flat keys comes out in a single shape. The epoch of the sent time is cached
 * beside the fields and has to stay in step with them.
 */
#include "domain/entities/message.h"

#include "core/json/json_read.h"
#include "core/time/clock.h"
#include "core/utils/date_time_parser.h"
#include "domain/entities/message_attachments.h"
#include "domain/entities/person_name.h"

#include <QJsonArray>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {
// The order is the priority when several are present. readParentMessage() also strips these keys
// to stop the nesting at one level, so a new spelling of the embedded parent belongs in this list
// and not in a separate lookup.
const QStringList kParentObjectKeys { QStringLiteral("parent_preview"), QStringLiteral("parent_message"),
    QStringLiteral("reply_to"), QStringLiteral("parent") };

// The first key whose value is present and not null; empty when none is.
QString firstPresentKey(const QJsonObject &json, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        if (!json::isAbsent(json, key))
            return key;
    }
    return QString();
}

// The choice rests on presence alone, not on content: an empty "conversation_id" beside
// "thread_id": "t1" gives the empty text, and the later key is not tried.
std::optional<QString> firstText(const QJsonObject &json, std::initializer_list<QString> keys)
{
    const QString key = firstPresentKey(json, keys);
    return key.isEmpty() ? std::nullopt : json::optionalString(json, key);
}

std::optional<qint64> firstWholeNumber(const QJsonObject &json, std::initializer_list<QString> keys)
{
    const QString key = firstPresentKey(json, keys);
    return key.isEmpty() ? std::nullopt : json::optionalWholeNumber(json, key);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a bare cast would give a
// negative count.
int toInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// None both when no key is present and when the chosen value cannot be read as a time; a later key
// is not tried after an unreadable one.
std::optional<QDateTime> firstTime(const QJsonObject &json, std::initializer_list<QString> keys)
{
    const QJsonValue value = json::firstPresent(json, keys);
    if (value.isUndefined())
        return std::nullopt;
    return DateTimeParser::parseNullable(value.toVariant());
}

// Returns the first value that is not null, whatever its kind. A text under "parent_preview"
// therefore hides an object under "parent_message", and the message ends up with no embedded
// parent.
QJsonValue firstParentObjectValue(const QJsonObject &json)
{
    for (const QString &key : kParentObjectKeys) {
        const QJsonValue value = json.value(key);
        if (!value.isUndefined() && !value.isNull())
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// An explicit id on the message wins over the id inside the embedded parent. The embedded one is
// used when no explicit id is present or its text is empty, so a reply that carries only {
// "parent": { "id": "m7" } } still gets "m7".
std::optional<QString> readParentId(const QJsonObject &json, const QJsonValue &parentValue)
{
    const QJsonValue direct = json::firstPresent(
        json, { QStringLiteral("parent_message_id"), QStringLiteral("parent_id"), QStringLiteral("parent_msg_id") });
    if (!direct.isUndefined()) {
        const QString text = json::textForm(direct);
        if (!text.isEmpty())
            return text;
    }
    if (parentValue.isObject()) {
        const QJsonValue id
            = json::firstPresent(parentValue.toObject(), { QStringLiteral("message_id"), QStringLiteral("id") });
        if (!id.isUndefined()) {
            const QString text = json::textForm(id);
            if (!text.isEmpty())
                return text;
        }
    }
    return std::nullopt;
}

// Parsed under its own guard, without the parent's own parent.
std::shared_ptr<const Message> readParentMessage(const QJsonValue &parentValue)
{
    if (!parentValue.isObject())
        return nullptr;
    // Works on a copy without the parent keys because Message::fromJson() calls back into this
    // function; with them left in, a chain of replies would be parsed to its full depth. The
    // parent's own "parent_message_id" stays, so it still knows which message it answers.
    QJsonObject parent = parentValue.toObject();
    for (const QString &key : kParentObjectKeys)
        parent.remove(key);
    try {
        return std::make_shared<const Message>(Message::fromJson(parent));
    } catch (const std::exception &) {
        // A malformed parent costs only the preview: the reply itself still loads, and its parent
        // id was read separately by readParentId().
        return nullptr;
    }
}

// A nested "thread" object wins outright; the flat keys on the message are consulted only without
// one, and then a non-empty thread id is required.
std::optional<ThreadInfo> readThread(const QJsonObject &json)
{
    if (const auto thread = json::objectIfAny(json, QStringLiteral("thread")))
        return ThreadInfo::fromJson(*thread);
    const std::optional<QString> threadId
        = firstText(json, { QStringLiteral("thread_id"), QStringLiteral("threadId") });
    if (!threadId || threadId->isEmpty())
        return std::nullopt;
    ThreadInfo::Fields f;
    f.threadId = *threadId;
    // The message's own "text" stands in for a missing thread title, and "Thread" is used only
    // when that key is absent too. An empty title that is present stays empty.
    f.title = firstText(json, { QStringLiteral("thread_title"), QStringLiteral("threadTitle"), QStringLiteral("text") })
                  .value_or(QStringLiteral("Thread"));
    f.replyCount
        = toInt(firstWholeNumber(json, { QStringLiteral("reply_count"), QStringLiteral("replyCount") }).value_or(0));
    // Absent gives -1 rather than 0, because 0 is itself a possible message index.
    f.lastReadIndex = toInt(firstWholeNumber(json,
        { QStringLiteral("last_read_index"), QStringLiteral("lastReadIndex"),
            QStringLiteral("thread_last_read_index") })
                                .value_or(-1));
    f.lastAuthorId = firstText(json,
        { QStringLiteral("last_author_id"), QStringLiteral("lastAuthorId"), QStringLiteral("thread_last_author_id") });
    f.lastAuthorAvatarUrl = firstText(json,
        { QStringLiteral("last_author_avatar_url"), QStringLiteral("lastAuthorAvatarUrl"),
            QStringLiteral("thread_last_author_avatar_url") });
    return ThreadInfo(std::move(f));
}

// Every entry must be an object; a value that is not a list is none.
std::optional<QList<QJsonObject>> strictObjectsIfList(const QJsonObject &json, const QString &key)
{
    // None and an empty list are different results: "delivery_statuses": [] is kept and written
    // back as an empty list, while a missing one is left out by toJson().
    const QJsonValue value = json.value(key);
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> objects;
    const QJsonArray array = value.toArray();
    objects.reserve(array.size());
    for (const QJsonValue &entry : array) {
        // One entry of the wrong kind rejects the whole list, and the exception passes through
        // Message::fromJson() to its caller. Reactions are treated more leniently there.
        if (!entry.isObject())
            throw json::TypeError(key, QStringLiteral("list of objects"), entry);
        objects.append(entry.toObject());
    }
    return objects;
}

void insertIfSet(QJsonObject &json, const QString &key, const std::optional<QString> &value)
{
    if (value)
        json.insert(key, *value);
}

void insertIfSet(QJsonObject &json, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        json.insert(key, DateTimeParser::toIsoString(*value));
}

// One shared instance serves all default-constructed messages, so they allocate no fields of their
// own and the accessors can dereference _f without a check. Sharing is harmless because the fields
// are const.
const std::shared_ptr<const Message::Fields> &emptyFields()
{
    static const auto empty = std::make_shared<const Message::Fields>();
    return empty;
}
} // namespace

Message::Message()
    : _f(emptyFields())
{
}

// The epoch is read from _f, not from the parameter, which has been moved from by then. This
// relies on _f being declared before _sentAtMsecs in the class, since members are initialised in
// declaration order. An invalid sent time gives 0.
Message::Message(Fields fields)
    : _f(std::make_shared<const Fields>(std::move(fields)))
    , _sentAtMsecs(_f->sentAt.isValid() ? _f->sentAt.toMSecsSinceEpoch() : 0)
{
}

Message Message::fromJson(const QJsonObject &json)
{
    Fields f;
    f.id = json::string(json, QStringLiteral("message_id"));
    // "thread_id" has two uses: it stands in for a missing conversation id here, and readThread()
    // also takes it as the thread's id.
    f.conversationId
        = firstText(json, { QStringLiteral("conversation_id"), QStringLiteral("thread_id") }).value_or(QString());
    f.spaceId = json::optionalString(json, QStringLiteral("space_id"));
    f.msgIndex = json::clampedWholeNumber(json, QStringLiteral("msg_index"), 0, kMaxMsgIndex);
    f.authorId = json::string(json, QStringLiteral("author_id"));
    f.authorName = json::string(json, QStringLiteral("author_name"), QStringLiteral("Unknown"));
    f.authorFirstName = json::optionalString(json, QStringLiteral("author_first_name"));
    f.authorLastName = json::optionalString(json, QStringLiteral("author_last_name"));
    f.authorAvatarUrl = json::optionalString(json, QStringLiteral("author_avatar_url"));
    f.authorIsDeleted = json::boolean(json, QStringLiteral("author_is_deleted"), false);
    f.text = json::string(json, QStringLiteral("text"));
    if (const auto mentions = json::arrayIfAny(json, QStringLiteral("mentions"))) {
        for (const QJsonValue &entry : *mentions)
            f.mentions.append(json::textForm(entry));
    }
    if (const auto details = strictObjectsIfList(json, QStringLiteral("mention_details"))) {
        f.mentionDetails.reserve(details->size());
        for (const QJsonObject &detail : *details)
            f.mentionDetails.append(MentionDetail::fromJson(detail));
    }
    // Looked up once and handed to both readParentId() and readParentMessage(), so the id and the
    // preview come from the same object.
    const QJsonValue parentValue = firstParentObjectValue(json);
    f.parentMessageId = readParentId(json, parentValue);
    const std::optional<QDateTime> sentAt = firstTime(json,
        { QStringLiteral("sent_at"), QStringLiteral("sentAt"), QStringLiteral("created_at"),
            QStringLiteral("createdAt") });
    // With no readable time the message counts as sent now, so parsing the same JSON twice can
    // give two different times.
    f.sentAt = sentAt ? *sentAt : Clock::instance().now().toLocalTime();
    f.status = message_status::fromString(json::optionalString(json, QStringLiteral("status")));
    f.isDeleted = json::boolean(json, QStringLiteral("is_deleted"), false);
    f.editedAt = firstTime(json, { QStringLiteral("edited_at"), QStringLiteral("editedAt") });
    f.modifiedAt = firstTime(json, { QStringLiteral("modified_at"), QStringLiteral("modifiedAt") });
    const QString statusesKey
        = firstPresentKey(json, { QStringLiteral("delivery_statuses"), QStringLiteral("deliveryStatuses") });
    if (!statusesKey.isEmpty()) {
        if (const auto statuses = strictObjectsIfList(json, statusesKey)) {
            QList<DeliveryStatus> list;
            list.reserve(statuses->size());
            for (const QJsonObject &status : *statuses)
                list.append(DeliveryStatus::fromJson(status));
            f.deliveryStatuses = std::move(list);
        }
    }
    const QString statusKey
        = firstPresentKey(json, { QStringLiteral("delivery_status"), QStringLiteral("deliveryStatus") });
    // The dereference relies on firstPresentKey() having ruled out an absent or null value.
    if (!statusKey.isEmpty())
        f.deliveryStatus = DeliveryStatus::fromJson(*json::optionalObject(json, statusKey));
    f.parentMessage = readParentMessage(parentValue);
    f.thread = readThread(json);
    // The single "attachments" value is split into files and memes here; toJson() joins the two
    // lists again under the same key.
    MessageAttachments attachments = MessageAttachments::fromJson(json.value(QStringLiteral("attachments")));
    f.attachments = std::move(attachments.files);
    f.memeAttachments = std::move(attachments.memes);
    f.reactionCount = json::wholeNumber(json, QStringLiteral("reaction_count"));
    if (const auto reactions = json::arrayIfAny(json, QStringLiteral("reactions"))) {
        // Entries that are not objects are skipped, so a bad reaction does not cost the message.
        for (const QJsonValue &entry : *reactions) {
            if (entry.isObject())
                f.reactions.append(ReactionSummary::fromJson(entry.toObject()));
        }
    }
    f.authorType = json::optionalString(json, QStringLiteral("author_type"));
    f.authorSubtype = json::optionalString(json, QStringLiteral("author_subtype"));
    f.botMetadataJson = json::stringOrNone(json, QStringLiteral("bot_metadata_json"));
    f.severity = json::stringOrNone(json, QStringLiteral("severity"));
    f.isSystem = json::boolean(json, QStringLiteral("is_system"), false);
    f.systemType = json::optionalString(json, QStringLiteral("system_type"));
    f.systemData = json::objectIfAny(json, QStringLiteral("system_data"));
    return Message(std::move(f));
}

// Unset optional fields are left out, as are a zero reaction count, an empty reaction list and the
// author-deleted and system flags when false; reading treats the missing flags as false. The
// mention lists and "is_deleted" are written even when empty or false.
QJsonObject Message::toJson() const
{
    const Fields &f = *_f;
    QJsonObject json;
    json.insert(QStringLiteral("message_id"), f.id);
    json.insert(QStringLiteral("conversation_id"), f.conversationId);
    insertIfSet(json, QStringLiteral("space_id"), f.spaceId);
    json.insert(QStringLiteral("msg_index"), f.msgIndex);
    json.insert(QStringLiteral("author_id"), f.authorId);
    json.insert(QStringLiteral("author_name"), f.authorName);
    insertIfSet(json, QStringLiteral("author_first_name"), f.authorFirstName);
    insertIfSet(json, QStringLiteral("author_last_name"), f.authorLastName);
    insertIfSet(json, QStringLiteral("author_avatar_url"), f.authorAvatarUrl);
    if (f.authorIsDeleted)
        json.insert(QStringLiteral("author_is_deleted"), true);
    json.insert(QStringLiteral("text"), f.text);
    json.insert(QStringLiteral("mentions"), QJsonArray::fromStringList(f.mentions));
    QJsonArray details;
    for (const MentionDetail &detail : f.mentionDetails)
        details.append(detail.toJson());
    json.insert(QStringLiteral("mention_details"), details);
    // Written as an explicit null when there is no parent, unlike the other optional fields;
    // reading treats null like a missing key.
    json.insert(QStringLiteral("parent_message_id"),
        f.parentMessageId ? QJsonValue(*f.parentMessageId) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("sent_at"), DateTimeParser::toIsoString(f.sentAt.toLocalTime()));
    json.insert(QStringLiteral("status"), message_status::name(f.status));
    json.insert(QStringLiteral("is_deleted"), f.isDeleted);
    insertIfSet(json, QStringLiteral("edited_at"), f.editedAt);
    insertIfSet(json, QStringLiteral("modified_at"), f.modifiedAt);
    if (f.deliveryStatuses) {
        QJsonArray statuses;
        for (const DeliveryStatus &status : *f.deliveryStatuses)
            statuses.append(status.toJson());
        json.insert(QStringLiteral("delivery_statuses"), statuses);
    }
    if (f.deliveryStatus)
        json.insert(QStringLiteral("delivery_status"), f.deliveryStatus->toJson());
    if (f.parentMessage)
        json.insert(QStringLiteral("parent_message"), f.parentMessage->toJson());
    // Goes out nested even if it was read from flat keys, so the next read takes the first branch
    // of readThread().
    if (f.thread)
        json.insert(QStringLiteral("thread"), f.thread->toJson());
    const MessageAttachments attachments { f.attachments, f.memeAttachments };
    if (!attachments.isEmpty())
        json.insert(QStringLiteral("attachments"), attachments.toJson());
    if (f.reactionCount > 0)
        json.insert(QStringLiteral("reaction_count"), f.reactionCount);
    if (!f.reactions.isEmpty()) {
        QJsonArray reactions;
        for (const ReactionSummary &reaction : f.reactions)
            reactions.append(reaction.toJson());
        json.insert(QStringLiteral("reactions"), reactions);
    }
    insertIfSet(json, QStringLiteral("author_type"), f.authorType);
    insertIfSet(json, QStringLiteral("author_subtype"), f.authorSubtype);
    insertIfSet(json, QStringLiteral("bot_metadata_json"), f.botMetadataJson);
    insertIfSet(json, QStringLiteral("severity"), f.severity);
    if (f.isSystem)
        json.insert(QStringLiteral("is_system"), true);
    insertIfSet(json, QStringLiteral("system_type"), f.systemType);
    if (f.systemData)
        json.insert(QStringLiteral("system_data"), *f.systemData);
    return json;
}

Message Message::copyWith(const Changes &changes) const
{
    // Starts from a full copy, so a field not handled below is carried over. The copy is modest in
    // cost, as Qt's strings and lists share their data until changed, and this message stays
    // untouched.
    Fields f = *_f;
    if (changes.attachments)
        f.attachments = *changes.attachments;
    if (changes.authorAvatarUrl)
        f.authorAvatarUrl = changes.authorAvatarUrl;
    if (changes.authorName)
        f.authorName = *changes.authorName;
    // This field and the severity go through FieldUpdate because a plain optional cannot tell
    // "keep" from "clear"; for the other optional fields an empty change means keep.
    f.botMetadataJson = changes.botMetadataJson.applyTo(f.botMetadataJson);
    // An empty list is still a given value: it replaces the old statuses, while an unset one keeps
    // them.
    if (changes.deliveryStatuses)
        f.deliveryStatuses = changes.deliveryStatuses;
    if (changes.editedAt)
        f.editedAt = changes.editedAt;
    if (changes.isDeleted)
        f.isDeleted = *changes.isDeleted;
    if (changes.memeAttachments)
        f.memeAttachments = *changes.memeAttachments;
    if (changes.mentionDetails)
        f.mentionDetails = *changes.mentionDetails;
    if (changes.reactionCount)
        f.reactionCount = *changes.reactionCount;
    if (changes.reactions)
        f.reactions = *changes.reactions;
    f.severity = changes.severity.applyTo(f.severity);
    if (changes.status)
        f.status = *changes.status;
    if (changes.text)
        f.text = *changes.text;
    if (changes.thread)
        f.thread = changes.thread;
    // The sending time never changes here: the copy keeps its epoch, as
    // reading a local time's epoch asks the time zone again.
    Message copy(*this);
    // Only the pointer is replaced, so the cached epoch survives from the copy above. If Changes
    // ever gains a sent time, _sentAtMsecs must be computed anew here, or sentAtMsecs() would
    // disagree with sentAt().
    copy._f = std::make_shared<const Fields>(std::move(f));
    return copy;
}

bool Message::isBotMessage() const
{
    // An unset author type compares unequal to any text, so such a message is neither a bot's nor
    // a guest's.
    return _f->authorType == QLatin1String("bot");
}

bool Message::isWebhookMessage() const
{
    return isBotMessage() && _f->authorSubtype == QLatin1String("webhook");
}

bool Message::isGuestMessage() const
{
    return _f->authorType == QLatin1String("guest");
}

QString Message::authorDisplayName() const
{
    return joinedPersonName(_f->authorFirstName, _f->authorLastName, _f->authorName);
}

// Ranks the outcomes: the message's own read status, then any failure, any read, any sent or
// delivered, and last the message's own status. With recipients B sent and C read the result is
// read; if D has failed, it is failed wherever D stands in the list.
MessageStatus Message::deliveryStatusSummary() const
{
    if (_f->status == MessageStatus::read)
        return MessageStatus::read;
    if (!_f->deliveryStatuses || _f->deliveryStatuses->isEmpty())
        return _f->status;
    bool anyOther = false;
    bool anyRead = false;
    bool anySent = false;
    for (const DeliveryStatus &status : *_f->deliveryStatuses) {
        // The author's own entry must not count, or having read one's own message would show it as
        // read by others.
        if (status.recipientId() == _f->authorId)
            continue;
        anyOther = true;
        switch (status.status()) {
        case MessageStatus::failed:
            return MessageStatus::failed;
        case MessageStatus::read:
            anyRead = true;
            break;
        case MessageStatus::sent:
        // Delivered is reported as sent; the summary returns delivered only when it falls back to
        // the message's own status.
        case MessageStatus::delivered:
            anySent = true;
            break;
        case MessageStatus::pending:
            break;
        }
    }
    // A list holding nothing but the author's entry says nothing about delivery, so it is treated
    // like an empty one.
    if (!anyOther)
        return _f->status;
    if (anyRead)
        return MessageStatus::read;
    if (anySent)
        return MessageStatus::sent;
    // Reached when every other recipient is pending: a message whose own status is sent stays
    // sent.
    return _f->status;
}

// The plain id list is tried first, then the structured details. "all" and "here" match whatever
// user id is asked about, the author's included. A "tag" mention does not match by itself, as its
// target is a tag id and not a user id.
bool Message::isMentioned(const QString &userId) const
{
    if (_f->mentions.contains(userId))
        return true;
    return std::any_of(_f->mentionDetails.begin(), _f->mentionDetails.end(), [&userId](const MentionDetail &detail) {
        if (detail.type() == QLatin1String("all") || detail.type() == QLatin1String("here"))
            return true;
        return detail.type() == QLatin1String("user") && detail.targetId() == userId;
    });
}

QString Message::toString() const
{
    return QStringLiteral("Message(id: %1, author: %2, index: %3)").arg(_f->id, _f->authorName).arg(_f->msgIndex);
}
