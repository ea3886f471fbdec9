/*
 * Answers messaging requests against a Store of conversations, messages, tags and read marks, and
 * renders its records as JSON. A request goes through handle, which finds a member function by
 * type, lets a scripted refusal step in first, and logs the outcome; events queued by publish wait
 * in an outbox until flushEvents or takeEvents drains it. The seed methods put records into the
 * same store without a request and without the visibility check. Ids and change stamps come from
 * counters in the store, so models sharing one store draw from a single sequence, while refusals,
 * permission overrides, the request log and the outbox belong to each model. The JSON builders
 * take a viewer wherever counts, reactions or read marks depend on who is looking.
 */
#include "messaging/messaging_model.h"

#include <QJsonArray>

namespace messaging_server {

namespace {

// Keeps an unset text distinct on the wire: it goes out as JSON null, not as an empty string.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The emoji of the keys a space has before anybody edits its palette.
const QList<ReactionPreset> &defaultPalette()
{
    // Built on first use and shared by reference, so presetsOf hands out copies of it and callers
    // can edit theirs without changing the defaults.
    static const QList<ReactionPreset> palette {
        { QStringLiteral("thumbs_up"), QStringLiteral("👍"), QStringLiteral("Нравится"), true, true },
        { QStringLiteral("heart"), QStringLiteral("❤️"), QStringLiteral("Сердце"), true, true },
        { QStringLiteral("joy"), QStringLiteral("😂"), QStringLiteral("Смешно"), true, true },
        { QStringLiteral("surprised"), QStringLiteral("😮"), QStringLiteral("Удивление"), true, true },
        { QStringLiteral("thinking"), QStringLiteral("🤔"), QStringLiteral("Задумался"), true, true },
        { QStringLiteral("fire"), QStringLiteral("🔥"), QStringLiteral("Огонь"), true, true },
        { QStringLiteral("party"), QStringLiteral("🎉"), QStringLiteral("Праздник"), true, true },
        { QStringLiteral("eyes"), QStringLiteral("👀"), QStringLiteral("Смотрю"), true, true },
    };
    return palette;
}

} // namespace

// False here does not mean that handle would refuse the type: handle also searches the tag and
// file tables, which this check leaves out.
bool Model::handles(const QString &requestType)
{
    return routes().contains(requestType) || integrationRoutes().contains(requestType);
}

bool Model::handlesTags(const QString &requestType)
{
    return tagRoutes().contains(requestType);
}

// Maps a request type to a pointer to member function, which handle calls on itself with the user
// and the payload. The table holds no model state, so one static copy serves every instance. A new
// type needs its entry here or in one of the other tables, or handle refuses it as unknown.
const QHash<QString, Model::Handler> &Model::routes()
{
    static const QHash<QString, Handler> table {
        { QStringLiteral("conversation.list"), &Model::listConversations },
        { QStringLiteral("conversation.direct_list"), &Model::listDirectChats },
        { QStringLiteral("conversation.sync"), &Model::syncConversations },
        { QStringLiteral("conversation.members"), &Model::conversationMembers },
        { QStringLiteral("conversation.create"), &Model::createConversation },
        { QStringLiteral("conversation.update"), &Model::updateConversation },
        { QStringLiteral("conversation.delete"), &Model::deleteConversation },
        { QStringLiteral("conversation.access.manage"), &Model::manageAccess },
        { QStringLiteral("conversation.attention_seen"), &Model::attentionSeen },
        { QStringLiteral("thread.create"), &Model::createThread },
        { QStringLiteral("thread.get"), &Model::getThread },
        { QStringLiteral("thread.list"), &Model::listThreads },
        { QStringLiteral("thread.pin"), &Model::pinThread },
        { QStringLiteral("thread.unpin"), &Model::unpinThread },
        { QStringLiteral("thread.update_title"), &Model::updateThreadTitle },
        { QStringLiteral("message.send"), &Model::sendMessage },
        { QStringLiteral("message.poll.vote"), &Model::votePoll },
        { QStringLiteral("message.poll.unvote"), &Model::unvotePoll },
        { QStringLiteral("message.list"), &Model::listMessages },
        { QStringLiteral("message.edit"), &Model::editMessage },
        { QStringLiteral("message.delete"), &Model::deleteMessage },
        { QStringLiteral("message.mark_read"), &Model::markRead },
        { QStringLiteral("message.mark_mention_read"), &Model::markMentionRead },
        { QStringLiteral("message.reaction.toggle"), &Model::toggleReaction },
        { QStringLiteral("message.reaction.list"), &Model::listReactions },
        { QStringLiteral("message.reaction.list_batch"), &Model::listReactionsBatch },
        { QStringLiteral("message.reaction.presets"), &Model::reactionPresets },
        { QStringLiteral("message.reaction.preset.upsert"), &Model::upsertReactionPreset },
        { QStringLiteral("message.search_mentions"), &Model::searchMentions },
        { QStringLiteral("search.messages"), &Model::searchMessages },
        { QStringLiteral("integration.commands.list"), &Model::listCommands },
        { QStringLiteral("meme.recent"), &Model::memeRecent },
        { QStringLiteral("meme.categories"), &Model::memeCategories },
        { QStringLiteral("meme.trending"), &Model::memeTrending },
        { QStringLiteral("meme.search"), &Model::memeSearch },
        { QStringLiteral("meme.toggle_favorite"), &Model::memeToggleFavorite },
        { QStringLiteral("meme.record_usage"), &Model::memeRecordUsage },
    };
    return table;
}

Model::Model(Directory &directory, TimeSource time)
    : _store(&_ownStore)
    , _directory(directory)
    , _time(std::move(time))
{
}

// Works on a store owned by the caller, which has to outlive the model because only its address is
// kept. The other constructor points the same member at the model's own store, so the rest of the
// code need not know which one it has.
Model::Model(Store &store, Directory &directory, TimeSource time)
    : _store(&store)
    , _directory(directory)
    , _time(std::move(time))
{
}

Model::Outcome Model::handle(const QString &userId, const QString &type, const QJsonObject &payload)
{
    Outcome outcome;
    // The nested defaults set the precedence: the main table wins, then tags, then files, then
    // integrations, and nullptr remains when none knows the type.
    const Handler handler = routes().value(
        type, tagRoutes().value(type, fileRoutes().value(type, integrationRoutes().value(type, nullptr))));
    if (!handler) {
        // An unknown type is refused before the scripted refusals are consulted, so it does not
        // use one up.
        outcome = refuse(QStringLiteral("unknown request type: ") + type);
    } else if (const std::optional<QString> scripted
        = takeScriptedRefusal(type, payload.value(QStringLiteral("space_id")).toString())) {
        // The handler is skipped altogether, so a scripted refusal leaves the conversations as
        // they were.
        outcome = refuse(*scripted);
    } else {
        outcome = (this->*handler)(userId, payload);
    }
    // Refused and unknown requests are logged too, together with the outcome the caller gets, and
    // handled reads them back.
    _handled.append(Handled { userId, type, payload, outcome });
    return outcome;
}

// Handles a request and delivers its events at once. A caller of plain handle has to drain the
// outbox itself, otherwise the events stay queued until the next flush.
Model::Outcome Model::actAs(const QString &userId, const QString &type, const QJsonObject &payload)
{
    Outcome outcome = handle(userId, type, payload);
    flushEvents();
    return outcome;
}

void Model::flushEvents()
{
    // The outbox is emptied before the first delivery, so a sink that calls back into the model
    // queues into a fresh list and does not disturb this loop. Without a sink the events are still
    // taken, and so dropped.
    const QList<Event> events = takeEvents();
    if (!_sink)
        return;
    for (const Event &event : events)
        _sink(event);
}

QList<Model::Event> Model::takeEvents()
{
    return std::exchange(_outbox, {});
}

// Takes the fixed time if one is set, otherwise the time source, and shifts either by the offset.
// With a fixed time of 12:00:00 UTC and an offset of 1500 ms the result is 12:00:01.500 UTC.
QDateTime Model::now() const
{
    const QDateTime base = _fixedTime ? *_fixedTime : _time();
    return base.toUTC().addMSecs(_offsetMs);
}

// Queues a refusal for the next requests of this type; an empty spaceId matches any space. A count
// of zero or less queues nothing, which keeps every stored entry good for at least one use.
void Model::refuseNext(const QString &requestType, const QString &error, int times, const QString &spaceId)
{
    if (times > 0)
        _refusals.append(ScriptedRefusal { requestType, error, times, spaceId });
}

// Finds the first queued refusal that fits and spends one use of it. Entries are tried in the
// order they were queued, so two for the same type take effect one after the other. One bound to a
// space matches only when the payload names that same space_id.
std::optional<QString> Model::takeScriptedRefusal(const QString &type, const QString &spaceId)
{
    for (qsizetype i = 0; i < _refusals.size(); ++i) {
        ScriptedRefusal &r = _refusals[i];
        if (r.type != type || (!r.spaceId.isEmpty() && r.spaceId != spaceId))
            continue;
        // Copied before the removal below, because r refers to the list element that may be
        // removed.
        const QString error = r.error;
        // With times = 2 the first match leaves 1 and keeps the entry; the second leaves 0 and
        // removes it, so the third request gets through to its handler.
        if (--r.remaining <= 0)
            _refusals.removeAt(i);
        return error;
    }
    return std::nullopt;
}

// Replaces what the directory grants this user, in every space at once. An empty list is an
// override too and takes away all directory permissions; clearPermissions brings them back. Codes
// granted through tags are added in either case.
void Model::setPermissions(const QString &userId, const QStringList &codes)
{
    _permissionOverrides.insert(userId, QSet<QString>(codes.cbegin(), codes.cend()));
}

void Model::clearPermissions(const QString &userId)
{
    _permissionOverrides.remove(userId);
}

bool Model::hasPermission(const QString &spaceId, const QString &userId, const QString &code) const
{
    return effectivePermissions(spaceId, userId).contains(code);
}

// Starts from the override or, failing that, the directory, then adds the codes of each tag in
// this space that holds the user. If the base is {a} and a tag grants {a, b}, the result is a, b.
QStringList Model::effectivePermissions(const QString &spaceId, const QString &userId) const
{
    const auto it = _permissionOverrides.constFind(userId);
    QSet<QString> codes = it != _permissionOverrides.constEnd() ? *it : _directory.permissions(spaceId, userId);
    for (const Tag &tag : _store->tags) {
        if (tag.spaceId == spaceId && tag.memberIds.contains(userId))
            codes.unite(QSet<QString>(tag.permissions.cbegin(), tag.permissions.cend()));
    }
    // A QSet has no stable order, so the codes are sorted to give the same list on every call.
    QStringList sorted(codes.cbegin(), codes.cend());
    sorted.sort();
    return sorted;
}

// Updates a tag that already has this id, wherever it lives: it moves to the given space and its
// member list is replaced, while its other fields stay. A new tag starts without permissions;
// seedTag is the way to set a whole record.
void Model::addTag(const QString &spaceId, const QString &tagId, const QStringList &memberIds)
{
    for (Tag &tag : _store->tags) {
        if (tag.tagId == tagId) {
            tag.spaceId = spaceId;
            tag.memberIds = memberIds;
            changed();
            return;
        }
    }
    _store->tags.append(Tag { tagId, spaceId, memberIds, {}, {} });
    changed();
}

// Overwrites the held tag completely when the id matches, unlike addTag, which touches only the
// space and the members.
void Model::seedTag(const Tag &tag)
{
    for (Tag &held : _store->tags) {
        if (held.tagId == tag.tagId) {
            held = tag;
            changed();
            return;
        }
    }
    _store->tags.append(tag);
    changed();
}

// Seeding.

QString Model::seedConversation(const ConversationSeed &seed)
{
    ConversationRecord c;
    c.id = seed.id.isEmpty() ? newId(QStringLiteral("c-")) : seed.id;
    c.spaceId = seed.spaceId;
    c.name = seed.name;
    c.type = seed.type;
    c.isPublic = seed.isPublic;
    c.createdBy = seed.createdBy;
    c.createdAt = now();
    c.changedAt = stamp();
    c.description = seed.description;
    c.memberIds = seed.memberIds;
    // The creator has to be a member, or a private conversation would be hidden from its own
    // creator in canSee unless a tag let them in.
    if (!c.createdBy.isEmpty() && !c.memberIds.contains(c.createdBy))
        c.memberIds.prepend(c.createdBy);
    _store->conversations.append(c);
    changed();
    return c.id;
}

// Returns the chat the pair already has in this space, whichever way round the users are given, so
// calling it twice does not create a second one.
QString Model::seedDirectChat(const QString &spaceId, const QString &userA, const QString &userB)
{
    const QString existing = directChatId(spaceId, userA, userB);
    if (!existing.isEmpty())
        return existing;
    ConversationRecord c;
    c.id = newId(QStringLiteral("dm-"));
    c.spaceId = spaceId;
    c.type = QStringLiteral("chat");
    c.isDirect = true;
    c.createdBy = userA;
    c.createdAt = now();
    c.changedAt = stamp();
    c.memberIds = QStringList { userA, userB };
    _store->conversations.append(c);
    changed();
    return c.id;
}

// Goes through appendMessage, so a seeded message gets an index and stamps like any other and
// moves the author's read mark. Returns an empty id when the conversation does not exist.
QString Model::seedMessage(
    const QString &conversationId, const QString &authorId, const QString &text, const MessageSeed &extra)
{
    ConversationRecord *c = _store->conversation(conversationId);
    if (!c)
        return {};
    MessageRecord &m = appendMessage(*c, authorId, text);
    // Replaces the id that appendMessage has already drawn, so the counter moves on even when the
    // caller brings an id.
    if (!extra.id.isEmpty())
        m.id = extra.id;
    m.parentMessageId = extra.parentMessageId;
    m.mentions = extra.mentions;
    if (!extra.botMetadataJson.isEmpty())
        m.botMetadataJson = extra.botMetadataJson;
    // Called only once the extra fields are in place, so the listener does not find a half-filled
    // message.
    changed();
    return m.id;
}

// Opens a thread on a message, as a conversation of its own linked both ways: parentId and
// rootMessageId lead up, the root's threadId leads down. A message has at most one thread, so a
// second call returns the first id and ignores the new title and members. An unknown root gives an
// empty id.
QString Model::seedThread(
    const QString &rootMessageId, const QString &title, const QString &createdBy, const QStringList &memberIds)
{
    ConversationRecord *parent = nullptr;
    MessageRecord *root = findMessage(rootMessageId, &parent);
    if (!root)
        return {};
    if (!root->threadId.isEmpty())
        return root->threadId;
    ConversationRecord t;
    t.id = newId(QStringLiteral("t-"));
    t.spaceId = parent->spaceId;
    t.name = title;
    t.type = QStringLiteral("thread");
    t.isPublic = parent->isPublic;
    t.parentId = parent->id;
    t.rootMessageId = root->id;
    t.createdBy = createdBy;
    t.createdAt = now();
    t.changedAt = stamp();
    // The creator comes first, then the root's author, then the others, each once. Empty ids are
    // skipped, since a system message has no author.
    for (const QString &id : QStringList { createdBy, root->authorId } + memberIds) {
        if (!id.isEmpty() && !t.memberIds.contains(id))
            t.memberIds.append(id);
    }
    // The root and the parent are updated before the append below, because both pointers lead into
    // the conversation list and growing it may move its records.
    root->threadId = t.id;
    // Both get a new stamp because the message and its conversation now look different to a client
    // that compares change times.
    root->changedAt = stamp();
    touch(*parent);
    const QString threadId = t.id;
    _store->conversations.append(t);
    changed();
    return threadId;
}

void Model::seedPin(const QString &threadId, const QString &byUserId)
{
    if (ConversationRecord *t = _store->conversation(threadId)) {
        t->pinnedBy = byUserId;
        t->pinnedAt = now();
        changed();
    }
}

// Sets the mark to exactly this index, so it can also move backwards, whereas appendMessage only
// raises it. It creates the read state if there is none, which makes hasReadState true even for
// index 0.
void Model::seedReadMark(const QString &conversationId, const QString &userId, qint64 index)
{
    readsOf(conversationId, userId).lastRead = index;
    changed();
}

// Adds the user to the reaction with this key, or starts that reaction. Repeating it for the same
// user adds nothing, and an unknown message is ignored. The change stamps of the message and its
// conversation stay as they are.
void Model::seedReaction(const QString &messageId, const QString &userId, const QString &key)
{
    ConversationRecord *c = nullptr;
    MessageRecord *m = findMessage(messageId, &c);
    if (!m)
        return;
    for (Reaction &r : m->reactions) {
        if (r.key == key) {
            if (!r.userIds.contains(userId))
                r.userIds.append(userId);
            changed();
            return;
        }
    }
    // The value is looked up once, when the reaction starts, and stored with it, so a later
    // palette edit does not alter reactions that already exist.
    m->reactions.append(Reaction { key, reactionValue(c->spaceId, key), { userId } });
    changed();
}

// Reading back.

const MessageRecord *Model::message(const QString &id) const
{
    // The cast only lets the const method share the search, which changes no record; the result is
    // const again. The pointer leads into the store and should not be kept across calls that add
    // messages or conversations.
    return const_cast<Model *>(this)->findMessage(id);
}

QString Model::directChatId(const QString &spaceId, const QString &userA, const QString &userB) const
{
    for (const ConversationRecord &c : _store->conversations) {
        if (c.isDirect && c.spaceId == spaceId && c.memberIds.contains(userA) && c.memberIds.contains(userB))
            return c.id;
    }
    return {};
}

// Looks up without inserting and returns a default state when there is none. Using readsOf here
// would create entries on mere reads and make hasReadState useless.
ReadState Model::readState(const QString &conversationId, const QString &userId) const
{
    const auto it = _store->reads.find({ conversationId, userId });
    return it == _store->reads.end() ? ReadState() : it->second;
}

// Returns the logged requests in the order they were handled; an empty type asks for the whole
// log.
QList<Model::Handled> Model::handled(const QString &type) const
{
    if (type.isEmpty())
        return _handled;
    QList<Handled> out;
    for (const Handled &h : _handled) {
        if (h.type == type)
            out.append(h);
    }
    return out;
}

// Shared rules.

Model::Outcome Model::refuse(const QString &error, QJsonObject extra)
{
    extra.insert(QStringLiteral("error"), error);
    return Outcome { false, extra };
}

// One counter serves all prefixes. If it stands at 7, a message gets m-7 and a thread created next
// gets t-8.
QString Model::newId(const QString &prefix)
{
    return prefix + QString::number(_store->nextId++);
}

// Gives change times that strictly increase, even when the clock stands still or is set back. With
// the last stamp at 1000 ms and the clock also at 1000, the result is 1001 and the next one 1002.
// Stamps can therefore run ahead of now, which is why sentAt and createdAt use now instead.
QDateTime Model::stamp()
{
    QDateTime t = now();
    if (_store->lastStamp.isValid() && t <= _store->lastStamp)
        t = _store->lastStamp.addMSecs(1);
    _store->lastStamp = t;
    return t;
}

void Model::changed()
{
    if (_changed)
        _changed();
}

void Model::publish(const QString &userId, const QString &type, const QJsonObject &payload)
{
    _outbox.append(Event { userId, type, payload });
}

// Builds the payload anew for each viewer, since unread counts and reacted_by_me differ from one
// person to the next. The events are only queued here.
void Model::publishToViewers(const ConversationRecord &conversation, const QString &type,
    const std::function<QJsonObject(const QString &viewerId)> &payloadFor)
{
    for (const QString &viewer : viewers(conversation))
        publish(viewer, type, payloadFor(viewer));
}

// Decides visibility for the whole model. Membership of the space comes first and nothing
// overrides it; after that a conversation opens to everyone if public, to its members, or to the
// holders of one of its tags.
bool Model::canSee(const ConversationRecord &conversation, const QString &userId) const
{
    if (!_directory.isSpaceMember(conversation.spaceId, userId))
        return false;
    if (conversation.isThread()) {
        // A thread follows its parent alone: its own member list and public flag do not count, and
        // a thread whose parent is gone is visible to nobody.
        const ConversationRecord *parent = _store->conversation(conversation.parentId);
        return parent && canSee(*parent, userId);
    }
    // The direct check comes along so that a direct chat marked public still stays between its
    // members.
    if (conversation.isPublic && !conversation.isDirect)
        return true;
    if (conversation.memberIds.contains(userId))
        return true;
    // Stops before the tags, so a tag cannot open a direct chat to a third person.
    if (conversation.isDirect)
        return false;
    for (const Tag &tag : _store->tags) {
        if (conversation.tagIds.contains(tag.tagId) && tag.memberIds.contains(userId))
            return true;
    }
    return false;
}

QStringList Model::viewers(const ConversationRecord &conversation) const
{
    QStringList out;
    for (const QString &member : _directory.spaceMembers(conversation.spaceId)) {
        if (canSee(conversation, member))
            out.append(member);
    }
    return out;
}

// Returns nullptr both for a missing conversation and for a hidden one, so a caller cannot tell
// the two apart from the result.
ConversationRecord *Model::visibleConversation(const QString &id, const QString &userId)
{
    ConversationRecord *c = _store->conversation(id);
    return c && canSee(*c, userId) ? c : nullptr;
}

// Scans every conversation, threads included, for the id. The conversation argument may be null
// and is written only on success, so callers test the returned message before using it.
MessageRecord *Model::findMessage(const QString &messageId, ConversationRecord **conversation)
{
    if (messageId.isEmpty())
        return nullptr;
    for (ConversationRecord &c : _store->conversations) {
        for (MessageRecord &m : c.messages) {
            if (m.id == messageId) {
                if (conversation)
                    *conversation = &c;
                return &m;
            }
        }
    }
    return nullptr;
}

// Creates the read state on first access, so it is meant for writing; readState is the lookup that
// leaves the store alone.
ReadState &Model::readsOf(const QString &conversationId, const QString &userId)
{
    return _store->reads[{ conversationId, userId }];
}

bool Model::hasReadState(const QString &conversationId, const QString &userId) const
{
    return _store->reads.count({ conversationId, userId }) > 0;
}

void Model::touch(ConversationRecord &conversation)
{
    conversation.changedAt = stamp();
}

// The common path for adding a message: it draws the id, takes the next index, stamps message and
// conversation alike and appends. The first message after lastIndex 4 gets index 5. The returned
// reference leads into the message list and holds only until that list changes. Calling changed is
// left to the caller.
MessageRecord &Model::appendMessage(ConversationRecord &conversation, const QString &authorId, const QString &text)
{
    MessageRecord m;
    m.id = newId(QStringLiteral("m-"));
    m.msgIndex = ++conversation.lastIndex;
    m.authorId = authorId;
    m.text = text;
    m.sentAt = now();
    m.changedAt = stamp();
    conversation.changedAt = m.changedAt;
    conversation.messages.append(m);
    // Whoever writes has read up to there; a system line has no writer.
    if (!authorId.isEmpty()) {
        ReadState &own = readsOf(conversation.id, authorId);
        // Uses the maximum so that a mark already set further ahead, for example by seedReadMark,
        // is not pulled back.
        own.lastRead = std::max(own.lastRead, m.msgIndex);
    }
    return conversation.messages.last();
}

// A space with a stored palette uses that one alone, even if it is empty; the defaults are not
// merged in.
QList<ReactionPreset> Model::presetsOf(const QString &spaceId) const
{
    const auto it = _store->presets.find(spaceId);
    return it == _store->presets.end() ? defaultPalette() : it->second;
}

// Looks in the space's palette, then in the defaults, then falls back to the key itself. A space
// that dropped "fire" still gets 🔥 for it, while an unknown key "abc" is shown as abc.
QString Model::reactionValue(const QString &spaceId, const QString &key) const
{
    for (const ReactionPreset &p : presetsOf(spaceId)) {
        if (p.key == key)
            return p.value;
    }
    for (const ReactionPreset &p : defaultPalette()) {
        if (p.key == key)
            return p.value;
    }
    return key;
}

// True if the user is listed directly or covered by a detail entry. Entries of type "all" and
// "here" both count for every user; presence plays no part.
bool Model::mentions(const MessageRecord &message, const QString &userId) const
{
    if (message.mentions.contains(userId))
        return true;
    for (const QJsonValue &value : message.mentionDetails) {
        const QJsonObject detail = value.toObject();
        const QString type = detail.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("all") || type == QLatin1String("here"))
            return true;
        if (type == QLatin1String("user") && detail.value(QStringLiteral("target_id")).toString() == userId)
            return true;
    }
    return false;
}

// Counts messages past the read mark that are neither deleted nor the user's own. With the mark at
// 3 and messages 4 (own), 5 (deleted) and 6 (someone else's), the result is 1.
int Model::unreadCount(const ConversationRecord &conversation, const QString &userId) const
{
    const qint64 lastRead = readState(conversation.id, userId).lastRead;
    int count = 0;
    for (const MessageRecord &m : conversation.messages)
        count += m.msgIndex > lastRead && m.authorId != userId && !m.isDeleted ? 1 : 0;
    return count;
}

Model::SpaceUnread Model::spaceUnread(const QString &spaceId, const QString &userId) const
{
    SpaceUnread total;
    for (const ConversationRecord &c : _store->conversations) {
        // Threads are stored among the conversations but left out of the total, as are
        // conversations the user cannot see.
        if (c.spaceId != spaceId || c.isThread() || !canSee(c, userId))
            continue;
        total.unread += unreadCount(c, userId);
        total.mentions += mentionCount(c, userId);
    }
    return total;
}

// Applies the rules of unreadCount and also skips mentions read one by one, so a mention can be
// settled while its message still counts as unread.
int Model::mentionCount(const ConversationRecord &conversation, const QString &userId) const
{
    const ReadState read = readState(conversation.id, userId);
    int count = 0;
    for (const MessageRecord &m : conversation.messages) {
        if (m.msgIndex > read.lastRead && m.authorId != userId && !m.isDeleted && mentions(m, userId)
            && !read.readMentionIds.contains(m.id))
            ++count;
    }
    return count;
}

// Wire forms.

QJsonObject Model::attentionJson(const ConversationRecord &conversation, const QString &userId) const
{
    const ReadState read = readState(conversation.id, userId);
    return {
        { QStringLiteral("conversation_id"), conversation.id },
        { QStringLiteral("space_id"), conversation.spaceId },
        { QStringLiteral("reply_count"), read.replyCount },
        { QStringLiteral("reaction_count"), read.reactionCount },
        { QStringLiteral("attention_cursor_msg_index"), read.attentionCursor },
    };
}

// Renders a conversation for one viewer. Unread and mention counts are worked out from the
// messages on each call, while reply and reaction counts come from the stored read state.
QJsonObject Model::conversationJson(const ConversationRecord &conversation, const QString &viewerId) const
{
    const ReadState read = readState(conversation.id, viewerId);
    QJsonObject json {
        { QStringLiteral("conversation_id"), conversation.id },
        { QStringLiteral("space_id"), conversation.spaceId },
        { QStringLiteral("name"), conversation.name },
        { QStringLiteral("type"), conversation.type },
        { QStringLiteral("is_public"), conversation.isPublic },
        { QStringLiteral("is_direct"), conversation.isDirect },
        { QStringLiteral("parent_id"), textOrNull(conversation.parentId) },
        { QStringLiteral("created_at"), isoTime(conversation.createdAt) },
        { QStringLiteral("description"), conversation.description },
        { QStringLiteral("unread_count"), unreadCount(conversation, viewerId) },
        { QStringLiteral("mention_count"), mentionCount(conversation, viewerId) },
        { QStringLiteral("last_message_index"), conversation.lastIndex },
        { QStringLiteral("last_read_index"), read.lastRead },
        { QStringLiteral("reply_count"), read.replyCount },
        { QStringLiteral("reaction_count"), read.reactionCount },
        { QStringLiteral("reply_cursor_msg_index"), read.replyCount > 0 ? read.attentionCursor : 0 },
        { QStringLiteral("reaction_cursor_msg_index"), read.reactionCount > 0 ? read.attentionCursor : 0 },
        { QStringLiteral("attention_cursor_msg_index"), read.attentionCursor },
    };
    if (conversation.isThread()) {
        json.insert(QStringLiteral("thread_id"), conversation.id);
        json.insert(QStringLiteral("root_message_id"), conversation.rootMessageId);
    }
    // Added only for voice conversations and only when a provider is set, so a client has to cope
    // with the field being absent.
    if (conversation.type == QLatin1String("voice") && _voiceRuntime)
        json.insert(QStringLiteral("voice_runtime"), _voiceRuntime(conversation.id));
    return json;
}

// Someone the directory does not know is rendered as a deleted person with just the id, so a chat
// with them can still be listed.
QJsonObject Model::personJson(const QString &userId) const
{
    const std::optional<Person> p = _directory.person(userId);
    if (!p)
        return { { QStringLiteral("id"), userId }, { QStringLiteral("is_deleted"), true } };
    QJsonObject json {
        { QStringLiteral("id"), p->userId },
        { QStringLiteral("nickname"), p->username },
        { QStringLiteral("first_name"), p->firstName },
        { QStringLiteral("last_name"), p->lastName },
        { QStringLiteral("avatar_url"), textOrNull(p->avatarUrl) },
        { QStringLiteral("member_type"), p->memberType },
        { QStringLiteral("display_name"), p->displayName },
    };
    if (p->isDeleted)
        json.insert(QStringLiteral("is_deleted"), true);
    return json;
}

QJsonObject Model::directChatJson(const ConversationRecord &conversation, const QString &viewerId) const
{
    // Starts as the viewer, so a chat with no other member names the viewer as their own
    // companion.
    QString companion = viewerId;
    for (const QString &id : conversation.memberIds) {
        if (id != viewerId)
            companion = id;
    }
    const ReadState read = readState(conversation.id, viewerId);
    QJsonObject json {
        { QStringLiteral("id"), conversation.id },
        { QStringLiteral("space_id"), conversation.spaceId },
        { QStringLiteral("companion"), personJson(companion) },
        { QStringLiteral("unread_count"), unreadCount(conversation, viewerId) },
        { QStringLiteral("reply_count"), read.replyCount },
        { QStringLiteral("reaction_count"), read.reactionCount },
        { QStringLiteral("attention_cursor_msg_index"), read.attentionCursor },
    };
    // Walks back from the newest message to the first one not deleted. If there is none,
    // last_message is left out.
    for (auto it = conversation.messages.crbegin(); it != conversation.messages.crend(); ++it) {
        if (!it->isDeleted) {
            json.insert(QStringLiteral("last_message"), messageJson(*it, conversation, viewerId));
            break;
        }
    }
    return json;
}

// The role is derived, not stored: the creator is the owner and everyone else a member. For a user
// the directory does not know, the profile fields are missing but the entry remains.
QJsonObject Model::memberJson(const QString &userId, const ConversationRecord &conversation) const
{
    const std::optional<Person> p = _directory.person(userId);
    QJsonObject json {
        { QStringLiteral("user_id"), userId },
        { QStringLiteral("role"),
            userId == conversation.createdBy ? QStringLiteral("owner") : QStringLiteral("member") },
        { QStringLiteral("space_id"), conversation.spaceId },
    };
    if (p) {
        json.insert(QStringLiteral("username"), p->username);
        json.insert(QStringLiteral("first_name"), p->firstName);
        json.insert(QStringLiteral("last_name"), p->lastName);
        json.insert(QStringLiteral("avatar_url"), p->avatarUrl);
        json.insert(QStringLiteral("timezone"), p->timezone);
        json.insert(QStringLiteral("member_type"), p->memberType);
    }
    return json;
}

// Renders each reaction with its users and marks whether the viewer is among them. Users missing
// from the directory stay in the list by id alone, so the length of users agrees with count.
QJsonArray Model::reactionsJson(const MessageRecord &message, const QString &viewerId) const
{
    QJsonArray list;
    for (const Reaction &r : message.reactions) {
        QJsonArray users;
        for (const QString &id : r.userIds) {
            QJsonObject user { { QStringLiteral("user_id"), id } };
            if (const std::optional<Person> p = _directory.person(id)) {
                user.insert(QStringLiteral("username"), p->username);
                if (!p->firstName.isEmpty())
                    user.insert(QStringLiteral("first_name"), p->firstName);
                if (!p->lastName.isEmpty())
                    user.insert(QStringLiteral("last_name"), p->lastName);
                if (!p->avatarUrl.isEmpty())
                    user.insert(QStringLiteral("avatar_url"), p->avatarUrl);
            }
            users.append(user);
        }
        list.append(QJsonObject {
            { QStringLiteral("reaction_key"), r.key },
            { QStringLiteral("reaction_value"), r.value },
            { QStringLiteral("count"), r.userIds.size() },
            { QStringLiteral("reacted_by_me"), r.userIds.contains(viewerId) },
            { QStringLiteral("users"), users },
        });
    }
    return list;
}

// Summarises a thread for one viewer. Deleted messages count neither as replies nor for the last
// author: with three messages of which the last is deleted, the reply count is 2 and the last
// author is that of the second.
QJsonObject Model::threadInfoJson(const ConversationRecord &thread, const QString &viewerId) const
{
    const ConversationRecord *parent = _store->conversation(thread.parentId);
    int replies = 0;
    QString lastAuthor;
    for (const MessageRecord &m : thread.messages) {
        if (!m.isDeleted) {
            ++replies;
            lastAuthor = m.authorId;
        }
    }
    QJsonObject json {
        { QStringLiteral("thread_id"), thread.id },
        { QStringLiteral("title"), thread.name },
        { QStringLiteral("reply_count"), replies },
        { QStringLiteral("unread_count"), unreadCount(thread, viewerId) },
        { QStringLiteral("last_read_index"),
            hasReadState(thread.id, viewerId) ? readState(thread.id, viewerId).lastRead : qint64(-1) },
        { QStringLiteral("is_pinned"), thread.isPinned() },
        { QStringLiteral("parent_conversation_id"), thread.parentId },
        { QStringLiteral("updated_at"), isoTime(thread.changedAt) },
    };
    if (parent)
        json.insert(QStringLiteral("parent_conversation_name"), parent->name);
    // Empty when there are no replies or the last one is a system line, and then the author fields
    // are left out.
    if (!lastAuthor.isEmpty()) {
        json.insert(QStringLiteral("last_author_id"), lastAuthor);
        const std::optional<Person> p = _directory.person(lastAuthor);
        if (p && !p->avatarUrl.isEmpty())
            json.insert(QStringLiteral("last_author_avatar_url"), p->avatarUrl);
    }
    if (thread.isPinned()) {
        json.insert(QStringLiteral("pinned_by"), thread.pinnedBy);
        json.insert(QStringLiteral("pinned_at"), isoTime(thread.pinnedAt));
    }
    return json;
}

// Renders a message for one viewer, with its reactions, a short quote of the message it answers
// and a summary of its thread. A deleted message keeps its place, index and author, but its text
// is blank and its attachments and bot metadata are withheld.
QJsonObject Model::messageJson(
    const MessageRecord &message, const ConversationRecord &conversation, const QString &viewerId) const
{
    QJsonObject json {
        { QStringLiteral("message_id"), message.id },
        { QStringLiteral("conversation_id"), conversation.id },
        { QStringLiteral("space_id"), conversation.spaceId },
        { QStringLiteral("msg_index"), message.msgIndex },
        { QStringLiteral("author_id"), message.authorId },
        { QStringLiteral("text"), message.isDeleted ? QString() : message.text },
        { QStringLiteral("mentions"), QJsonArray::fromStringList(message.mentions) },
        { QStringLiteral("mention_details"), message.mentionDetails },
        { QStringLiteral("parent_message_id"), textOrNull(message.parentMessageId) },
        { QStringLiteral("sent_at"), isoTime(message.sentAt) },
        { QStringLiteral("modified_at"), isoTime(message.changedAt) },
        { QStringLiteral("status"), QStringLiteral("sent") },
        { QStringLiteral("is_deleted"), message.isDeleted },
        { QStringLiteral("reaction_count"), message.reactionTotal() },
        { QStringLiteral("reactions"), reactionsJson(message, viewerId) },
    };
    if (const std::optional<Person> p = _directory.person(message.authorId)) {
        json.insert(QStringLiteral("author_name"), p->username);
        if (!p->firstName.isEmpty())
            json.insert(QStringLiteral("author_first_name"), p->firstName);
        if (!p->lastName.isEmpty())
            json.insert(QStringLiteral("author_last_name"), p->lastName);
        if (!p->avatarUrl.isEmpty())
            json.insert(QStringLiteral("author_avatar_url"), p->avatarUrl);
        if (p->isDeleted)
            json.insert(QStringLiteral("author_is_deleted"), true);
        json.insert(QStringLiteral("author_type"), p->memberType);
    }
    // Has to follow the directory lookup: inserting an existing key replaces its value, so the
    // sender name wins over the account's name and the type becomes "bot".
    if (!message.senderName.isEmpty()) {
        json.insert(QStringLiteral("author_name"), message.senderName);
        json.insert(QStringLiteral("author_first_name"), message.senderName);
        json.insert(QStringLiteral("author_type"), QStringLiteral("bot"));
    }
    if (!message.systemType.isEmpty()) {
        json.insert(QStringLiteral("is_system"), true);
        json.insert(QStringLiteral("system_type"), message.systemType);
    }
    if (message.editedAt.isValid())
        json.insert(QStringLiteral("edited_at"), isoTime(message.editedAt));
    if (!message.isDeleted && !message.attachments.isEmpty())
        json.insert(QStringLiteral("attachments"), message.attachments);
    if (!message.isDeleted && !message.botMetadataJson.isEmpty())
        json.insert(QStringLiteral("bot_metadata_json"), botMetadataFor(message, conversation, viewerId));
    // The quoted message is searched for only in the conversation passed in. If it is not there,
    // the reply still carries parent_message_id but no parent_message.
    if (!message.parentMessageId.isEmpty()) {
        for (const MessageRecord &parent : conversation.messages) {
            if (parent.id != message.parentMessageId)
                continue;
            // Built by hand instead of calling messageJson again, so a chain of replies is quoted
            // one level deep and does not nest. The text of a deleted message stays blank here as
            // well.
            QJsonObject preview {
                { QStringLiteral("message_id"), parent.id },
                { QStringLiteral("conversation_id"), conversation.id },
                { QStringLiteral("msg_index"), parent.msgIndex },
                { QStringLiteral("author_id"), parent.authorId },
                { QStringLiteral("text"), parent.isDeleted ? QString() : parent.text },
                { QStringLiteral("sent_at"), isoTime(parent.sentAt) },
                { QStringLiteral("is_deleted"), parent.isDeleted },
            };
            // A webhook's message is quoted under the name it was posted with.
            if (!parent.senderName.isEmpty()) {
                preview.insert(QStringLiteral("author_name"), parent.senderName);
                preview.insert(QStringLiteral("author_type"), QStringLiteral("bot"));
            } else if (const std::optional<Person> p = _directory.person(parent.authorId)) {
                preview.insert(QStringLiteral("author_name"), p->username);
            }
            json.insert(QStringLiteral("parent_message"), preview);
            break;
        }
    }
    // The summary is computed from the thread's current messages on each call, so its reply and
    // unread counts need no upkeep on the root message.
    if (!message.threadId.isEmpty()) {
        if (const ConversationRecord *thread = _store->conversation(message.threadId))
            json.insert(QStringLiteral("thread"), threadInfoJson(*thread, viewerId));
    }
    return json;
}

} // namespace messaging_server
