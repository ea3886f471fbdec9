/*
 * Turns the messaging store into one JSON document and back, and supplies the time format and
 * conversation lookup that go with it. Saving walks conversations and their messages, then read
 * marks, reaction presets and tags, and flattens map keys into ordinary fields. Loading goes
 * through a StateReader for each object and rebuilds the same structures into a fresh Store, which
 * is returned only when the whole document has been read. The writing and reading halves are
 * matched by key name alone, so a field added or renamed in one must be changed in the other or
 * its value is lost on a round trip.
 */
#include "messaging/messaging_store.h"

#include "messaging/state_reader.h"

#include <stdexcept>

namespace messaging_server {

namespace {

// Flattens the votes to one member per user id. The hash has no fixed order, but QJsonObject keeps
// its keys sorted, so equal votes give equal output.
QJsonObject pollVotesState(const QHash<QString, QString> &votes)
{
    QJsonObject out;
    for (auto it = votes.begin(); it != votes.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// An unset time is saved as an empty string, so "never edited" or "not pinned" stays distinct from
// a real date.
QString timeOrEmpty(const QDateTime &time)
{
    return time.isValid() ? isoTime(time) : QString();
}

// The counterpart of messageFromState. Reactions become an array, not an object, so their order
// and the order of users within each one survive.
QJsonObject messageToState(const MessageRecord &m)
{
    QJsonArray reactions;
    for (const Reaction &r : m.reactions) {
        reactions.append(QJsonObject { { QStringLiteral("key"), r.key }, { QStringLiteral("value"), r.value },
            { QStringLiteral("user_ids"), QJsonArray::fromStringList(r.userIds) } });
    }
    return {
        { QStringLiteral("message_id"), m.id },
        { QStringLiteral("msg_index"), m.msgIndex },
        { QStringLiteral("author_id"), m.authorId },
        { QStringLiteral("text"), m.text },
        { QStringLiteral("mentions"), QJsonArray::fromStringList(m.mentions) },
        { QStringLiteral("mention_details"), m.mentionDetails },
        { QStringLiteral("parent_message_id"), m.parentMessageId },
        { QStringLiteral("attachments"), m.attachments },
        { QStringLiteral("sent_at"), timeOrEmpty(m.sentAt) },
        { QStringLiteral("edited_at"), timeOrEmpty(m.editedAt) },
        { QStringLiteral("changed_at"), timeOrEmpty(m.changedAt) },
        { QStringLiteral("is_deleted"), m.isDeleted },
        { QStringLiteral("reactions"), reactions },
        { QStringLiteral("thread_id"), m.threadId },
        { QStringLiteral("bot_metadata_json"), m.botMetadataJson },
        { QStringLiteral("sender_name"), m.senderName },
        { QStringLiteral("system_type"), m.systemType },
        { QStringLiteral("poll_votes"), pollVotesState(m.pollVotes) },
    };
}

// Reads the keys that messageToState writes. Nothing is checked against the other messages here,
// so ids and indexes are taken as the document gives them.
MessageRecord messageFromState(const StateReader &r)
{
    MessageRecord m;
    m.id = r.text("message_id");
    m.msgIndex = r.number("msg_index");
    m.authorId = r.text("author_id");
    m.text = r.text("text");
    m.mentions = r.texts("mentions");
    m.mentionDetails = r.list("mention_details");
    m.parentMessageId = r.text("parent_message_id");
    m.attachments = r.list("attachments");
    m.sentAt = r.time("sent_at");
    m.editedAt = r.time("edited_at");
    m.changedAt = r.time("changed_at");
    m.isDeleted = r.flag("is_deleted");
    m.threadId = r.text("thread_id");
    m.botMetadataJson = r.text("bot_metadata_json");
    m.senderName = r.text("sender_name");
    m.systemType = r.text("system_type");
    const QJsonObject votes = r.object("poll_votes");
    // A vote whose value is not a JSON string is kept with an empty option id, since toString()
    // does not convert other types.
    for (auto it = votes.begin(); it != votes.end(); ++it)
        m.pollVotes.insert(it.key(), it.value().toString());
    const QJsonArray reactions = r.list("reactions");
    for (qsizetype i = 0; i < reactions.size(); ++i) {
        // The index and the word "reaction" go to the nested reader along with the array, which
        // ties the reader to one entry.
        const StateReader rr = r.at(reactions, i, QStringLiteral("reaction"));
        m.reactions.append(Reaction { rr.text("key"), rr.text("value"), rr.texts("user_ids") });
    }
    return m;
}

} // namespace

int MessageRecord::reactionTotal() const
{
    // Counts users per reaction, not distinct people: one reaction with 3 users and another with 1
    // total 4, even if the single user is also among the three.
    int total = 0;
    for (const Reaction &r : reactions)
        total += static_cast<int>(r.userIds.size());
    return total;
}

QString isoTime(const QDateTime &time)
{
    // Conversion to UTC comes first, so the text carries a Z suffix and does not depend on the
    // machine's time zone.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime parseTime(const QString &text)
{
    // The form with milliseconds is tried first and the plain ISO form is the fallback. An invalid
    // result is returned as a null time, which callers test with isValid().
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return {};
    // Text without a zone is parsed as local time, so it is relabelled as UTC without moving the
    // clock reading. This must come before toUTC(), which would shift it by the machine's offset.
    // "2024-05-01T10:00:00" stays 10:00 UTC, while "2024-05-01T10:00:00+02:00" skips this step and
    // becomes 08:00 UTC.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeSpec(Qt::UTC);
    return parsed.toUTC();
}

// A linear scan that returns the first match, or null for an unknown id. The pointer leads into
// the list itself, so edits through it change the store, and it must not be kept across anything
// that adds or removes conversations.
ConversationRecord *Store::conversation(const QString &id)
{
    for (ConversationRecord &c : conversations) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const ConversationRecord *Store::conversation(const QString &id) const
{
    // Forwards to the other overload so there is one lookup rule; the result becomes const again
    // on return.
    return const_cast<Store *>(this)->conversation(id);
}

QJsonObject Store::toJson() const
{
    QJsonArray conversationList;
    // Conversations and messages are written in list order, and fromJson appends them in the same
    // order without sorting. The rule that messages run from oldest to newest therefore depends on
    // the list being right when saved.
    for (const ConversationRecord &c : conversations) {
        QJsonArray messageList;
        for (const MessageRecord &m : c.messages)
            messageList.append(messageToState(m));
        conversationList.append(QJsonObject {
            { QStringLiteral("conversation_id"), c.id },
            { QStringLiteral("space_id"), c.spaceId },
            { QStringLiteral("name"), c.name },
            { QStringLiteral("type"), c.type },
            { QStringLiteral("is_public"), c.isPublic },
            { QStringLiteral("is_direct"), c.isDirect },
            { QStringLiteral("parent_id"), c.parentId },
            { QStringLiteral("root_message_id"), c.rootMessageId },
            { QStringLiteral("created_by"), c.createdBy },
            { QStringLiteral("created_at"), timeOrEmpty(c.createdAt) },
            { QStringLiteral("changed_at"), timeOrEmpty(c.changedAt) },
            { QStringLiteral("description"), c.description },
            { QStringLiteral("avatar_url"), c.avatarUrl },
            { QStringLiteral("member_ids"), QJsonArray::fromStringList(c.memberIds) },
            { QStringLiteral("tag_ids"), QJsonArray::fromStringList(c.tagIds) },
            { QStringLiteral("pinned_by"), c.pinnedBy },
            { QStringLiteral("pinned_at"), timeOrEmpty(c.pinnedAt) },
            { QStringLiteral("last_index"), c.lastIndex },
            { QStringLiteral("messages"), messageList },
        });
    }
    QJsonArray readList;
    // The pair used as map key is split into two fields, because a JSON object cannot have a pair
    // as its key. The map is ordered, so entries come out by conversation id and then by user id.
    for (const auto &[key, read] : reads) {
        readList.append(QJsonObject {
            { QStringLiteral("conversation_id"), key.first },
            { QStringLiteral("user_id"), key.second },
            { QStringLiteral("last_read"), read.lastRead },
            { QStringLiteral("reply_count"), read.replyCount },
            { QStringLiteral("reaction_count"), read.reactionCount },
            { QStringLiteral("attention_cursor"), read.attentionCursor },
            { QStringLiteral("read_mention_ids"), QJsonArray::fromStringList(read.readMentionIds) },
        });
    }
    QJsonArray presetList;
    // Only spaces with an entry of their own are written, so a space that uses the default palette
    // is still absent after loading. An entry with an empty list is written too and stays distinct
    // from an absent one.
    for (const auto &[spaceId, list] : presets) {
        QJsonArray entries;
        for (const ReactionPreset &p : list) {
            entries.append(QJsonObject { { QStringLiteral("key"), p.key }, { QStringLiteral("value"), p.value },
                { QStringLiteral("label"), p.label }, { QStringLiteral("is_default"), p.isDefault },
                { QStringLiteral("is_active"), p.isActive } });
        }
        presetList.append(
            QJsonObject { { QStringLiteral("space_id"), spaceId }, { QStringLiteral("presets"), entries } });
    }
    QJsonArray tagList;
    for (const Tag &t : tags) {
        tagList.append(QJsonObject { { QStringLiteral("tag_id"), t.tagId }, { QStringLiteral("space_id"), t.spaceId },
            { QStringLiteral("member_ids"), QJsonArray::fromStringList(t.memberIds) },
            { QStringLiteral("name"), t.name },
            { QStringLiteral("permissions"), QJsonArray::fromStringList(t.permissions) } });
    }
    return {
        { QStringLiteral("conversations"), conversationList },
        { QStringLiteral("reads"), readList },
        { QStringLiteral("presets"), presetList },
        { QStringLiteral("tags"), tagList },
        { QStringLiteral("last_stamp"), timeOrEmpty(lastStamp) },
        { QStringLiteral("next_id"), nextId },
    };
}

Store Store::fromJson(const QJsonObject &json)
{
    const StateReader top(json, QStringLiteral("messaging"));
    // Filled as a local value, so an exception midway leaves the caller with no half-loaded store.
    Store store;
    const QJsonArray conversationList = top.list("conversations");
    for (qsizetype i = 0; i < conversationList.size(); ++i) {
        const StateReader r = top.at(conversationList, i, QStringLiteral("conversation"));
        ConversationRecord c;
        c.id = r.text("conversation_id");
        // The id is what threads, read marks and lookups refer to, so a conversation without one
        // stops the load. The number in the message counts from 0: the third entry is reported as
        // #2.
        if (c.id.isEmpty())
            throw std::runtime_error(
                QStringLiteral("messaging conversation #%1: no conversation_id").arg(i).toStdString());
        c.spaceId = r.text("space_id");
        c.name = r.text("name");
        c.type = r.text("type");
        c.isPublic = r.flag("is_public");
        c.isDirect = r.flag("is_direct");
        c.parentId = r.text("parent_id");
        c.rootMessageId = r.text("root_message_id");
        c.createdBy = r.text("created_by");
        c.createdAt = r.time("created_at");
        c.changedAt = r.time("changed_at");
        c.description = r.text("description");
        c.avatarUrl = r.text("avatar_url");
        c.memberIds = r.texts("member_ids");
        c.tagIds = r.texts("tag_ids");
        c.pinnedBy = r.text("pinned_by");
        c.pinnedAt = r.time("pinned_at");
        c.lastIndex = r.number("last_index");
        const QJsonArray messageList = r.list("messages");
        // Each message gets its own reader, derived from the conversation's reader and not from
        // the top one.
        for (qsizetype m = 0; m < messageList.size(); ++m)
            c.messages.append(messageFromState(r.at(messageList, m, QStringLiteral("message"))));
        store.conversations.append(c);
    }
    const QJsonArray readList = top.list("reads");
    for (qsizetype i = 0; i < readList.size(); ++i) {
        const StateReader r = top.at(readList, i, QStringLiteral("read"));
        ReadState read;
        read.lastRead = r.number("last_read");
        read.replyCount = static_cast<int>(r.number("reply_count"));
        read.reactionCount = static_cast<int>(r.number("reaction_count"));
        read.attentionCursor = r.number("attention_cursor");
        read.readMentionIds = r.texts("read_mention_ids");
        // Assignment by key means that a repeated pair of conversation and user does not add a
        // second mark; the later entry replaces the earlier one.
        store.reads[{ r.text("conversation_id"), r.text("user_id") }] = read;
    }
    const QJsonArray presetList = top.list("presets");
    for (qsizetype i = 0; i < presetList.size(); ++i) {
        const StateReader r = top.at(presetList, i, QStringLiteral("palette"));
        QList<ReactionPreset> list;
        const QJsonArray entries = r.list("presets");
        for (qsizetype p = 0; p < entries.size(); ++p) {
            const StateReader pr = r.at(entries, p, QStringLiteral("preset"));
            // A preset that does not say whether it is active is read with true as the fallback,
            // matching the default in ReactionPreset.
            list.append(ReactionPreset { pr.text("key"), pr.text("value"), pr.text("label"), pr.flag("is_default"),
                pr.flag("is_active", true) });
        }
        // As with the read marks, a second palette for the same space replaces the first and is
        // not merged with it.
        store.presets[r.text("space_id")] = list;
    }
    const QJsonArray tagList = top.list("tags");
    for (qsizetype i = 0; i < tagList.size(); ++i) {
        const StateReader r = top.at(tagList, i, QStringLiteral("tag"));
        store.tags.append(Tag {
            r.text("tag_id"), r.text("space_id"), r.texts("member_ids"), r.text("name"), r.texts("permissions") });
    }
    store.lastStamp = top.time("last_stamp");
    // The counter is kept at 1 or more: a stored 0 or -5 becomes 1, while 42 stays 42.
    store.nextId = std::max<qint64>(1, top.number("next_id"));
    return store;
}

} // namespace messaging_server
