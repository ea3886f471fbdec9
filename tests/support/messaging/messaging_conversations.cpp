// Conversation requests: lists, the sync pages, members, create, rename,
// delete, access and attention.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>

#include <algorithm>

namespace messaging_server {

namespace {

const QString kNotMember = QStringLiteral("not a member of this space");
// Given whenever visibleConversation() finds nothing, so the caller is not told whether the id is
// unknown or merely hidden from them.
const QString kNoConversation = QStringLiteral("conversation not found");

// The comparison is case-sensitive; createConversation() lower-cases the type before it asks.
bool isListedKind(const QString &type)
{
    return type == QLatin1String("chat") || type == QLatin1String("channel") || type == QLatin1String("voice");
}

// Keeps the first occurrence of each id in its place and drops empty ones: "a", "", "b", "a"
// becomes "a", "b".
QStringList withoutDuplicates(const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids) {
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    }
    return out;
}

} // namespace

// Direct chats and threads are left out whatever `types` asks for. An unknown type is not refused;
// it simply matches nothing.
Model::Outcome Model::listConversations(const QString &userId, const QJsonObject &payload)
{
    // Field errors are gathered in `f` while the fields are read, so problem() is asked once,
    // after the last read and before any value is used. The other requests follow the same order.
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    QStringList types = f.textList("types");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(kNotMember);
    if (types.isEmpty())
        types = QStringList { QStringLiteral("chat"), QStringLiteral("channel"), QStringLiteral("voice") };
    QJsonArray list;
    for (const ConversationRecord &c : _store->conversations) {
        if (c.spaceId == spaceId && !c.isDirect && !c.isThread() && types.contains(c.type) && canSee(c, userId))
            list.append(conversationJson(c, userId));
    }
    return Outcome { true, { { QStringLiteral("conversations"), list } } };
}

Model::Outcome Model::listDirectChats(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(kNotMember);
    QJsonArray chats;
    for (const ConversationRecord &c : _store->conversations) {
        // Goes by the member list itself rather than by canSee().
        if (c.isDirect && c.spaceId == spaceId && c.memberIds.contains(userId))
            chats.append(directChatJson(c, userId));
    }
    return Outcome { true, { { QStringLiteral("chats"), chats } } };
}

// Returns the conversations changed after updated_since, oldest change first, one page at a time.
// The client sends the returned sync_timestamp as the next updated_since until has_more is false.
Model::Outcome Model::syncConversations(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString sinceText = f.text("updated_since");
    // A missing limit means a full page, 0 or less becomes 1, and anything above kSyncPageLimit is
    // cut to it. The lower bound also guarantees that a cut page has a last item to take the
    // watermark from.
    const qint64 limit = std::clamp<qint64>(f.optionalInteger("limit").value_or(kSyncPageLimit), 1, kSyncPageLimit);
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(kNotMember);
    const QDateTime since = parseTime(sinceText);
    if (!since.isValid())
        return refuse(QStringLiteral("invalid updated_since"));
    // Only times older than the window are refused; one exactly kStaleSyncDays back still passes.
    if (since < now().addDays(-kStaleSyncDays))
        return refuse(QStringLiteral("stale_sync"));

    // Threads only for those taking part in them; everything else the user sees.
    QList<const ConversationRecord *> visible;
    // The list holds pointers into the store, which stay valid because nothing below adds or
    // removes conversations.
    for (const ConversationRecord &c : _store->conversations) {
        if (c.spaceId == spaceId && canSee(c, userId) && (!c.isThread() || c.memberIds.contains(userId)))
            visible.append(&c);
    }
    // Each page carries the ids of all visible conversations, changed or not, so a client can tell
    // which of its own are gone.
    QJsonArray allIds;
    QList<const ConversationRecord *> changedOnes;
    for (const ConversationRecord *c : visible) {
        allIds.append(c->id);
        // Strictly later, because an item stamped exactly `since` was the last one of the previous
        // page. This relies on distinct stamps: of two conversations with the same stamp split by
        // a page edge, the second would be skipped.
        if (c->changedAt > since)
            changedOnes.append(c);
    }
    // The order makes paging work. With stamps 10, 20 and 30 and a limit of 2, the first page
    // holds 10 and 20 and returns 20; the next request, since 20, finds 30.
    std::stable_sort(changedOnes.begin(), changedOnes.end(),
        [](const ConversationRecord *a, const ConversationRecord *b) { return a->changedAt < b->changedAt; });
    // Decided before the cut, since afterwards the size no longer tells.
    const bool hasMore = changedOnes.size() > limit;
    if (hasMore)
        changedOnes.resize(limit);

    QJsonArray items;
    for (const ConversationRecord *c : changedOnes) {
        QJsonArray members;
        // A thread lists those taking part in it; any other conversation lists everyone who can
        // view it.
        for (const QString &member : c->isThread() ? c->memberIds : viewers(*c))
            members.append(memberJson(member, *c));
        QJsonArray messages;
        // Walks back from the end of the message list and stops at kSyncMessagesPerItem. Unchanged
        // messages are passed over without using up the quota.
        for (auto it = c->messages.crbegin(); it != c->messages.crend() && messages.size() < kSyncMessagesPerItem;
             ++it) {
            if (it->changedAt > since)
                messages.append(messageJson(*it, *c, userId));
        }
        items.append(QJsonObject {
            { QStringLiteral("conversation_id"), c->id },
            { QStringLiteral("metadata"),
                QJsonObject { { QStringLiteral("name"), c->name }, { QStringLiteral("avatar_url"), c->avatarUrl },
                    { QStringLiteral("description"), c->description } } },
            { QStringLiteral("members"), members },
            { QStringLiteral("messages"), messages },
        });
    }
    // A full page hands back the stamp of its last item, so the next page
    // starts right after it; the last page hands back "now", which stamp()
    // never hands out again.
    QDateTime watermark;
    if (hasMore) {
        watermark = changedOnes.last()->changedAt;
    } else {
        watermark = now();
        // The clock may be behind the last stamp given out. With now at 100 and the last stamp at
        // 103, the watermark becomes 103, so changes already sent are not sent again.
        if (_store->lastStamp.isValid() && watermark < _store->lastStamp)
            watermark = _store->lastStamp;
        // Recording the watermark makes the next stamp later than it, so the next change passes
        // the strict comparison above. This is why a read request writes to the store and calls
        // changed().
        _store->lastStamp = watermark;
        changed();
    }
    return Outcome { true,
        {
            { QStringLiteral("conversations"), items },
            { QStringLiteral("all_conversation_ids"), allIds },
            { QStringLiteral("has_more"), hasMore },
            { QStringLiteral("sync_timestamp"), isoTime(watermark) },
        } };
}

Model::Outcome Model::conversationMembers(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(kNoConversation);
    QJsonArray members;
    // The same choice of members as in syncConversations(), so both requests give one answer for a
    // conversation.
    for (const QString &member : c->isThread() ? c->memberIds : viewers(*c))
        members.append(memberJson(member, *c));
    return Outcome { true, { { QStringLiteral("members"), members } } };
}

// A direct chat takes the early branch, where the name, type, tags and the create permission play
// no part. All other kinds go through the full checks, and nothing is stored until the last of
// them has passed.
Model::Outcome Model::createConversation(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    // Trimmed first, so a name of spaces alone counts as empty and surrounding spaces do not count
    // towards the length.
    const QString name = f.text("name").trimmed();
    const QString type = f.text("type").toLower();
    const bool isPublic = f.flag("is_public");
    const bool isDirect = f.flag("is_direct");
    const QStringList memberIds = withoutDuplicates(f.textList("member_ids"));
    const QStringList tagIds = withoutDuplicates(f.textList("tag_ids"));
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(kNotMember);
    // Applies to both branches: one outsider in the list refuses the whole request.
    for (const QString &member : memberIds) {
        if (!_directory.isSpaceMember(spaceId, member))
            return refuse(QStringLiteral("user is not a member of this space"));
    }

    if (isDirect) {
        QStringList others = memberIds;
        // The caller may list themselves or not: "me, other" and "other" both leave one person,
        // while "me" alone leaves none and is refused.
        others.removeAll(userId);
        if (others.size() != 1)
            return refuse(QStringLiteral("a direct chat needs exactly one other member"));
        // A repeated request returns the chat that already exists and publishes nothing, so a pair
        // does not get a second one.
        const QString existing = directChatId(spaceId, userId, others.first());
        if (!existing.isEmpty())
            return Outcome { true, conversationJson(*_store->conversation(existing), userId) };
        const QString id = seedDirectChat(spaceId, userId, others.first());
        const ConversationRecord &c = *_store->conversation(id);
        // The JSON is built anew for each viewer, since conversationJson() depends on who is
        // looking.
        publishToViewers(c, QStringLiteral("conversation.created"),
            [&](const QString &viewer) { return conversationJson(c, viewer); });
        return Outcome { true, conversationJson(c, userId) };
    }

    if (!hasPermission(spaceId, userId, QStringLiteral("space:create_chat")))
        return denied();
    if (!isListedKind(type))
        return refuse(QStringLiteral("invalid conversation type"));
    if (name.isEmpty())
        return refuse(QStringLiteral("conversation name is required"));
    // The length is counted in UTF-16 units, so an emoji outside the basic plane counts as two.
    // 100 is accepted, 101 is not.
    if (name.size() > 100)
        return refuse(QStringLiteral("conversation name is too long"));
    // A tag of another space is refused just like one that does not exist.
    for (const QString &tagId : tagIds) {
        const auto tag = std::find_if(_store->tags.cbegin(), _store->tags.cend(),
            [&](const Tag &t) { return t.tagId == tagId && t.spaceId == spaceId; });
        if (tag == _store->tags.cend())
            return refuse(QStringLiteral("tag does not belong to the specified space"));
    }
    ConversationSeed seed;
    seed.spaceId = spaceId;
    seed.name = name;
    seed.type = type;
    seed.isPublic = isPublic;
    seed.memberIds = memberIds;
    seed.createdBy = userId;
    const QString id = seedConversation(seed);
    ConversationRecord &c = *_store->conversation(id);
    // The seed carries no tags, so they are set here, before publishing, to have both the viewers
    // and the JSON worked out with them in place.
    c.tagIds = tagIds;
    publishToViewers(
        c, QStringLiteral("conversation.created"), [&](const QString &viewer) { return conversationJson(c, viewer); });
    return Outcome { true, conversationJson(c, userId) };
}

// Visibility is checked before permission, so someone who cannot see the conversation hears that
// it was not found, not that they lack a right. Deleting and access changes keep the same order.
Model::Outcome Model::updateConversation(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    const QString name = f.text("new_name").trimmed();
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(kNoConversation);
    if (!hasPermission(c->spaceId, userId, QStringLiteral("space:rename_chat")))
        return denied();
    if (c->isDirect)
        return refuse(QStringLiteral("a direct chat has no name to change"));
    if (name.isEmpty())
        return refuse(QStringLiteral("conversation name is required"));
    if (name.size() > 100)
        return refuse(QStringLiteral("conversation name is too long"));
    c->name = name;
    touch(*c);
    changed();
    // The event holds just the id, the space and the new name, the same for every viewer.
    publishToViewers(*c, QStringLiteral("conversation.updated"), [&](const QString &) {
        return QJsonObject { { QStringLiteral("conversation_id"), c->id }, { QStringLiteral("space_id"), c->spaceId },
            { QStringLiteral("name"), c->name } };
    });
    return Outcome { true, conversationJson(*c, userId) };
}

// Works in a fixed order: collect the ids, tell the viewers, remove the records, then clear what
// pointed at them. The answer lists the conversation itself first and its threads after it.
Model::Outcome Model::deleteConversation(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(kNoConversation);
    if (!hasPermission(c->spaceId, userId, QStringLiteral("space:delete_chat")))
        return denied();

    // The conversation with the threads that hang off it.
    QStringList doomed { c->id };
    for (const ConversationRecord &other : _store->conversations) {
        if (other.isThread() && other.parentId == c->id)
            doomed.append(other.id);
    }
    // Taken once, so the conversation and its threads report the same deletion time.
    const QDateTime deletedAt = now();
    QJsonArray deleted;
    // Must run before the removal: the viewers and the event are both worked out from the record
    // that is about to go.
    for (const QString &doomedId : doomed) {
        const ConversationRecord &gone = *_store->conversation(doomedId);
        const QJsonObject entry {
            { QStringLiteral("conversation_id"), gone.id },
            { QStringLiteral("space_id"), gone.spaceId },
            { QStringLiteral("type"), gone.type },
            { QStringLiteral("parent_id"), gone.parentId.isEmpty() ? QJsonValue() : QJsonValue(gone.parentId) },
            { QStringLiteral("is_public"), gone.isPublic },
            { QStringLiteral("is_direct"), gone.isDirect },
            { QStringLiteral("deleted_at"), isoTime(deletedAt) },
        };
        deleted.append(entry);
        publishToViewers(gone, QStringLiteral("conversation.deleted"), [&](const QString &) {
            return QJsonObject { { QStringLiteral("conversation_id"), gone.id },
                { QStringLiteral("space_id"), gone.spaceId } };
        });
    }
    // `c` points into this list and must not be used from here on; the ids in `doomed` are copies
    // and remain valid.
    _store->conversations.removeIf([&](const ConversationRecord &r) { return doomed.contains(r.id); });
    // The key's first part is the conversation id. erase() returns the following element, so the
    // loop header does not advance the iterator itself.
    for (auto it = _store->reads.begin(); it != _store->reads.end();)
        it = doomed.contains(it->first.first) ? _store->reads.erase(it) : std::next(it);
    // Messages elsewhere lose the thread that hung off them.
    for (ConversationRecord &other : _store->conversations) {
        for (MessageRecord &m : other.messages) {
            // Clearing the link counts as a change to the message and to its conversation. Both
            // get the new stamp, so the next sync finds the conversation and then the message in
            // it. With several such messages the conversation ends up with the latest stamp.
            if (doomed.contains(m.threadId)) {
                m.threadId.clear();
                m.changedAt = stamp();
                other.changedAt = m.changedAt;
            }
        }
    }
    changed();
    return Outcome { true, { { QStringLiteral("deleted_conversations"), deleted } } };
}

// Changes who is listed, by user or by tag, then compares the viewers before and after, so that
// only those who gained or lost sight of the conversation are told.
Model::Outcome Model::manageAccess(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    const QString action = f.text("action");
    const QString subjectType = f.text("subject_type");
    const QString subjectId = f.text("subject_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(kNoConversation);
    if (!hasPermission(c->spaceId, userId, QStringLiteral("space:manage_chat_access")))
        return denied();
    if (c->isPublic || c->isDirect || c->isThread())
        return refuse(QStringLiteral("access can only be managed for a private conversation"));
    if (action != QLatin1String("ADD") && action != QLatin1String("REMOVE"))
        return refuse(QStringLiteral("action must be ADD or REMOVE"));
    const bool add = action == QLatin1String("ADD");
    // Has to be taken before the lists change, or there would be nothing to compare with.
    const QStringList before = viewers(*c);
    if (subjectType == QLatin1String("user")) {
        if (!_directory.isSpaceMember(c->spaceId, subjectId))
            return refuse(QStringLiteral("user is not a member of this space"));
        // Adding someone already listed or removing someone who is not leaves the list as it is,
        // and the request still succeeds.
        if (add && !c->memberIds.contains(subjectId))
            c->memberIds.append(subjectId);
        else if (!add)
            c->memberIds.removeAll(subjectId);
    } else if (subjectType == QLatin1String("tag")) {
        // The tag must belong to this conversation's own space, for removing as well as for
        // adding.
        const bool known = std::any_of(_store->tags.cbegin(), _store->tags.cend(),
            [&](const Tag &t) { return t.tagId == subjectId && t.spaceId == c->spaceId; });
        if (!known)
            return refuse(QStringLiteral("tag does not belong to the specified space"));
        if (add && !c->tagIds.contains(subjectId))
            c->tagIds.append(subjectId);
        else if (!add)
            c->tagIds.removeAll(subjectId);
    } else {
        return refuse(QStringLiteral("subject_type must be user or tag"));
    }
    touch(*c);
    changed();
    const QStringList after = viewers(*c);
    // With viewers A and B before and A and C after, C gets "created", B gets "deleted" and A gets
    // nothing. A user taken off the list whom viewers() still names for another reason hears
    // nothing either.
    for (const QString &viewer : after) {
        if (!before.contains(viewer))
            publish(viewer, QStringLiteral("conversation.created"), conversationJson(*c, viewer));
    }
    for (const QString &viewer : before) {
        if (!after.contains(viewer)) {
            // The conversation itself still exists; for this viewer, losing access looks the same
            // as a deletion.
            publish(viewer, QStringLiteral("conversation.deleted"),
                { { QStringLiteral("conversation_id"), c->id }, { QStringLiteral("space_id"), c->spaceId } });
        }
    }
    return Outcome { true, {} };
}

Model::Outcome Model::attentionSeen(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("conversation_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *c = visibleConversation(id, userId);
    if (!c)
        return refuse(kNoConversation);
    // A reference into the stored read state, so the resets below take effect in the store
    // directly.
    ReadState &read = readsOf(c->id, userId);
    read.replyCount = 0;
    read.reactionCount = 0;
    read.attentionCursor = 0;
    changed();
    // Sent to this user alone, and after the resets, so the counts in it are the cleared ones.
    publish(userId, QStringLiteral("conversation.unread_counts.updated"), attentionJson(*c, userId));
    return Outcome { true, {} };
}

} // namespace messaging_server
