// Thread requests: create, read, the pinned and unread lists, pins and titles.
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QJsonArray>

#include <algorithm>

namespace messaging_server {

namespace {

// Shared by the thread requests for an unknown id, a conversation the caller cannot see and one
// that is not a thread, so the three cases look alike to the caller.
const QString kNoThread = QStringLiteral("thread not found");

} // namespace

// Starts a thread from a message, or answers with the one that message already has. All checks
// come before seedThread, so a refused request leaves the store as it was.
Model::Outcome Model::createThread(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString parentId = f.text("parent_conversation_id");
    const QString rootId = f.text("root_message_id");
    const QString title = f.text("title").trimmed();
    const QStringList memberIds = f.textList("member_ids");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *parent = visibleConversation(parentId, userId);
    // A thread cannot be the parent of another thread, so nesting stops at one level.
    if (!parent || parent->isThread())
        return refuse(QStringLiteral("conversation not found"));
    const auto root = std::find_if(
        parent->messages.cbegin(), parent->messages.cend(), [&](const MessageRecord &m) { return m.id == rootId; });
    if (root == parent->messages.cend() || root->isDeleted)
        return refuse(QStringLiteral("message not found"));
    // Title and members are checked before the search for an existing thread, so a repeated
    // request must still be valid in full.
    if (title.isEmpty())
        return refuse(QStringLiteral("thread title is required"));
    for (const QString &member : memberIds) {
        if (!_directory.isSpaceMember(parent->spaceId, member))
            return refuse(QStringLiteral("user is not a member of this space"));
    }
    // One thread per root message: asking again answers with it.
    if (!root->threadId.isEmpty()) {
        // The existing thread is returned unchanged; the title and members of this request are not
        // applied and no event goes out. If the recorded id no longer leads to a conversation,
        // control falls through and a new thread is made.
        if (const ConversationRecord *existing = _store->conversation(root->threadId))
            return Outcome { true, conversationJson(*existing, userId) };
    }
    const QString threadId = seedThread(rootId, title, userId, memberIds);
    // The thread and its parent are looked up by id after seeding instead of reusing the earlier
    // parent pointer and root iterator, since a list that grows can move its records. Both results
    // are dereferenced without a test, so seedThread must return the id of a stored thread whose
    // parent is stored as well.
    const ConversationRecord &thread = *_store->conversation(threadId);
    const ConversationRecord &owner = *_store->conversation(thread.parentId);
    publishToViewers(owner, QStringLiteral("thread.created"), [&](const QString &) {
        return QJsonObject {
            { QStringLiteral("root_message_id"), thread.rootMessageId },
            { QStringLiteral("thread_id"), thread.id },
            { QStringLiteral("title"), thread.name },
            { QStringLiteral("conversation_id"), owner.id },
            { QStringLiteral("space_id"), owner.spaceId },
        };
    });
    return Outcome { true, conversationJson(thread, userId) };
}

Model::Outcome Model::getThread(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("thread_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    const ConversationRecord *thread = visibleConversation(id, userId);
    if (!thread || !thread->isThread())
        return refuse(kNoThread);
    // Starts from the general conversation JSON and adds the thread fields; insert() replaces a
    // key that is already present.
    QJsonObject json = conversationJson(*thread, userId);
    json.insert(QStringLiteral("title"), thread->name);
    json.insert(QStringLiteral("parent_conversation_id"), thread->parentId);
    json.insert(QStringLiteral("thread"), threadInfoJson(*thread, userId));
    // The root message lives in the parent, not in the thread. If the parent or the message is not
    // found, the root_message key is left out and the request still succeeds.
    if (const ConversationRecord *parent = _store->conversation(thread->parentId)) {
        for (const MessageRecord &m : parent->messages) {
            if (m.id == thread->rootMessageId)
                json.insert(QStringLiteral("root_message"), messageJson(m, *parent, userId));
        }
    }
    return Outcome { true, json };
}

Model::Outcome Model::listThreads(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString spaceId = f.text("space_id");
    const QString filter = f.text("filter");
    // A missing limit means 100, and others are pulled into range: 0 becomes 1 and 500 becomes
    // 100. A negative offset becomes 0, which keeps the index in the paging loop valid.
    const qint64 limit = std::clamp<qint64>(f.optionalInteger("limit").value_or(100), 1, 100);
    const qint64 offset = std::max<qint64>(0, f.optionalInteger("offset").value_or(0));
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    if (!_directory.isSpaceMember(spaceId, userId))
        return refuse(QStringLiteral("not a member of this space"));
    const bool pinned = filter == QLatin1String("pinned");
    if (!pinned && filter != QLatin1String("unread"))
        return refuse(QStringLiteral("filter must be pinned or unread"));

    QList<const ConversationRecord *> threads;
    for (const ConversationRecord &c : _store->conversations) {
        if (!c.isThread() || c.spaceId != spaceId || !canSee(c, userId))
            continue;
        // The conditional covers the whole rest of the line. The pinned list holds every pinned
        // thread the caller can see, while the unread list also requires membership in the thread.
        if (pinned ? c.isPinned() : c.memberIds.contains(userId) && unreadCount(c, userId) > 0)
            threads.append(&c);
    }
    // Newest pin first, or latest change first for unread. The stable sort keeps threads with
    // equal times in stored order, so pages do not shuffle between calls while the data is
    // unchanged.
    std::stable_sort(
        threads.begin(), threads.end(), [pinned](const ConversationRecord *a, const ConversationRecord *b) {
            return pinned ? a->pinnedAt > b->pinnedAt : a->changedAt > b->changedAt;
        });
    QJsonArray list;
    // With 60 threads, an offset of 40 and a limit of 25, this sends entries 40 to 59, 20 in all.
    // An offset past the end gives an empty list.
    for (qsizetype i = offset; i < threads.size() && list.size() < limit; ++i)
        list.append(threadInfoJson(*threads.at(i), userId));
    return Outcome { true, { { QStringLiteral("threads"), list } } };
}

Model::Outcome Model::pinThread(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("thread_id");
    const QString conversationId = f.text("conversation_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *thread = visibleConversation(id, userId);
    if (!thread || !thread->isThread())
        return refuse(kNoThread);
    // The conversation id is optional; when given, it must be the thread's parent.
    if (!conversationId.isEmpty() && conversationId != thread->parentId)
        return refuse(QStringLiteral("the thread does not belong to that conversation"));
    if (!hasPermission(thread->spaceId, userId, QStringLiteral("space:pin_thread")))
        return denied();
    // Pinning a pinned thread keeps the first user and time and skips the limit check, but the
    // event is still published and the answer is the same as for a new pin.
    if (!thread->isPinned()) {
        // The limit applies per parent conversation. The thread itself is not pinned yet and so is
        // not counted: if the limit were 5, a thread could be pinned beside 4 others but not
        // beside 5.
        const auto pinnedHere = std::count_if(
            _store->conversations.cbegin(), _store->conversations.cend(), [&](const ConversationRecord &c) {
                return c.isThread() && c.parentId == thread->parentId && c.isPinned();
            });
        if (pinnedHere >= kMaxPinnedThreads)
            return refuse(QStringLiteral("at most %1 threads can be pinned in a conversation").arg(kMaxPinnedThreads));
        thread->pinnedBy = userId;
        thread->pinnedAt = now();
        changed();
    }
    // Built anew for each viewer, because threadInfoJson depends on who is looking. It reads the
    // thread when called, so it must run after the pin fields are set.
    const auto pinJson = [&](const QString &viewer) {
        QJsonObject json {
            { QStringLiteral("thread_id"), thread->id },
            { QStringLiteral("conversation_id"), thread->parentId },
            { QStringLiteral("space_id"), thread->spaceId },
            { QStringLiteral("title"), thread->name },
            { QStringLiteral("pinned_by"), thread->pinnedBy },
            { QStringLiteral("pinned_at"), isoTime(thread->pinnedAt) },
            { QStringLiteral("updated_at"), isoTime(thread->changedAt) },
        };
        const QJsonObject info = threadInfoJson(*thread, viewer);
        // Copies only the keys that threadInfoJson supplied, so an absent value stays absent
        // instead of turning into null.
        for (const char *key : { "reply_count", "unread_count", "last_author_id" }) {
            if (info.contains(QLatin1String(key)))
                json.insert(QLatin1String(key), info.value(QLatin1String(key)));
        }
        return json;
    };
    if (const ConversationRecord *parent = _store->conversation(thread->parentId))
        publishToViewers(*parent, QStringLiteral("thread.pinned"), pinJson);
    return Outcome { true, pinJson(userId) };
}

Model::Outcome Model::unpinThread(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("thread_id");
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *thread = visibleConversation(id, userId);
    if (!thread || !thread->isThread())
        return refuse(kNoThread);
    if (!hasPermission(thread->spaceId, userId, QStringLiteral("space:pin_thread")))
        return denied();
    // Unpinning a thread that is not pinned succeeds quietly, with no event and no call to
    // changed().
    if (!thread->isPinned())
        return Outcome { true, {} };
    // An invalid time is what isPinned() reads as not pinned; the user is cleared with it so that
    // the two fields agree.
    thread->pinnedAt = QDateTime();
    thread->pinnedBy.clear();
    changed();
    if (const ConversationRecord *parent = _store->conversation(thread->parentId)) {
        publishToViewers(*parent, QStringLiteral("thread.unpinned"), [&](const QString &) {
            return QJsonObject { { QStringLiteral("thread_id"), thread->id },
                { QStringLiteral("conversation_id"), thread->parentId },
                { QStringLiteral("space_id"), thread->spaceId } };
        });
    }
    return Outcome { true, {} };
}

Model::Outcome Model::updateThreadTitle(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString id = f.text("thread_id");
    const QString title = f.text("title").trimmed();
    if (!f.problem().isEmpty())
        return refuse(f.problem());
    ConversationRecord *thread = visibleConversation(id, userId);
    if (!thread || !thread->isThread())
        return refuse(kNoThread);
    // The creator may rename the thread without holding the permission. This comes before the
    // title check, so a caller without the right is denied even when the title is empty.
    if (thread->createdBy != userId && !hasPermission(thread->spaceId, userId, QStringLiteral("space:rename_chat")))
        return denied();
    if (title.isEmpty())
        return refuse(QStringLiteral("thread title is required"));
    // The new title is not compared with the old one, so sending the same title again still stamps
    // and publishes.
    thread->name = title;
    touch(*thread);
    const QString threadId = thread->id;
    const QString parentId = thread->parentId;
    const QString spaceId = thread->spaceId;
    if (ConversationRecord *parent = _store->conversation(parentId)) {
        // The root message is stamped too, since it is the thread's anchor in the parent. The
        // parent takes the same stamp, so it is not left looking older than the message inside it.
        for (MessageRecord &m : parent->messages) {
            if (m.id == thread->rootMessageId) {
                m.changedAt = stamp();
                parent->changedAt = m.changedAt;
            }
        }
        publishToViewers(*parent, QStringLiteral("thread.title_updated"), [&](const QString &) {
            return QJsonObject { { QStringLiteral("thread_id"), threadId }, { QStringLiteral("title"), title },
                { QStringLiteral("conversation_id"), parentId }, { QStringLiteral("space_id"), spaceId } };
        });
    }
    // Called after the edits to both thread and parent, and also when the parent is not found,
    // since the thread itself has changed by then.
    changed();
    return Outcome { true, {} };
}

} // namespace messaging_server
