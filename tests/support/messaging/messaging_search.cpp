/*
 * Answers a message search by scanning the stored conversations in memory, with no index behind
 * it. A request is parsed, counted against the caller's rate limit, narrowed to conversations the
 * caller can see, and matched message by message. The matches are sorted newest first and cut to
 * one page. Paging keeps no server state: the cursor holds the time and id of the last hit sent,
 * and the next call repeats the scan and keeps what sorts after that point. The filter and the
 * sort must therefore share one ordering, which newer() supplies.
 */
#include "messaging/messaging_model.h"
#include "messaging/messaging_payload.h"

#include <QRegularExpression>

#include <algorithm>

namespace messaging_server {

namespace {

// The cursor names the last hit handed out; clients only send it back.
QString encodeCursor(const MessageRecord &m)
{
    return QString::fromLatin1((QByteArray::number(m.sentAt.toMSecsSinceEpoch()) + '|' + m.id.toUtf8())
                                   .toBase64(QByteArray::Base64UrlEncoding));
}

std::optional<std::pair<qint64, QString>> decodeCursor(const QString &cursor)
{
    // Decoding skips characters outside the alphabet instead of failing, so a garbled cursor is
    // caught by the separator and number checks below.
    const QByteArray raw = QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding);
    const int bar = raw.indexOf('|');
    // A bar at position 0 would leave no time before it. Only the first bar splits, so
    // "1700\|a\|b" gives time 1700 and id "a\|b".
    if (bar <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 ms = raw.left(bar).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return std::make_pair(ms, QString::fromUtf8(raw.mid(bar + 1)));
}

// Newest first: by time, then by id.
bool newer(qint64 aMs, const QString &aId, qint64 bMs, const QString &bId)
{
    // Equal pairs give false, as std::sort requires, and this also keeps the cursor's own message
    // off the next page. The id breaks ties, so messages sent in the same millisecond are neither
    // repeated nor lost between pages.
    return aMs != bMs ? aMs > bMs : aId > bId;
}

} // namespace

void Model::setSearchRateLimit(int searches, qint64 windowMs)
{
    // Zero or a negative count turns the limit off. Times already recorded stay and are judged by
    // the new window at the user's next search.
    _searchLimit = searches;
    _searchWindowMs = windowMs;
}

Model::Outcome Model::searchMessages(const QString &userId, const QJsonObject &payload)
{
    RequestFields f(payload);
    const QString query = f.text("query").trimmed();
    const qint64 limit = std::clamp<qint64>(f.optionalInteger("limit").value_or(kSearchPageSize), 1, kMaxSearchPage);
    const QStringList spaceIds = f.textList("space_ids");
    const QString conversationId = f.text("conversation_id");
    const QString fromUserId = f.text("from_user_id");
    const bool withFiles = f.flag("has_attachments");
    const QString cursorText = f.text("cursor");
    if (!f.problem().isEmpty())
        return refuse(f.problem());

    // The slot is taken before the query and scope are checked, so a search refused further down
    // still counts, while one refused here does not. With 2 searches per 1000 ms and calls at 0
    // and 400, a call at 900 is refused and one at 1000 passes, because the entry at 0 has just
    // expired.
    if (_searchLimit > 0) {
        const qint64 nowMs = now().toMSecsSinceEpoch();
        QList<qint64> &times = _searchTimes[userId];
        times.removeIf([&](qint64 t) { return nowMs - t >= _searchWindowMs; });
        if (times.size() >= _searchLimit)
            return refuse(QStringLiteral("rate limit exceeded"));
        times.append(nowMs);
    }

    if (query.isEmpty())
        return refuse(QStringLiteral("query is required"));
    if (spaceIds.isEmpty() && conversationId.isEmpty())
        return refuse(QStringLiteral("search scope is required (space_ids or conversation_id)"));
    if (!conversationId.isEmpty() && !visibleConversation(conversationId, userId))
        return refuse(QStringLiteral("conversation not found"));
    std::optional<std::pair<qint64, QString>> after;
    if (!cursorText.isEmpty()) {
        after = decodeCursor(cursorText);
        if (!after)
            return refuse(QStringLiteral("invalid cursor"));
    }
    // Only the caller's own spaces count.
    QStringList spaces;
    // Foreign spaces are dropped silently; if none remain and no conversation is named, the answer
    // is an empty page, not a refusal.
    for (const QString &spaceId : spaceIds) {
        if (_directory.isSpaceMember(spaceId, userId))
            spaces.append(spaceId);
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = query.split(blanks, Qt::SkipEmptyParts);

    struct Hit
    {
        // Both pointers lead into the store's lists, so the store must not change until the
        // results are built.
        const MessageRecord *message;
        const ConversationRecord *conversation;
    };
    QList<Hit> hits;
    for (const ConversationRecord &c : _store->conversations) {
        // A named conversation takes precedence, and space_ids is then ignored.
        if (!conversationId.isEmpty() ? c.id != conversationId : !spaces.contains(c.spaceId))
            continue;
        if (!canSee(c, userId))
            continue;
        for (const MessageRecord &m : c.messages) {
            if (m.isDeleted || (!fromUserId.isEmpty() && m.authorId != fromUserId)
                || (withFiles && m.attachments.isEmpty()))
                continue;
            // Each word must occur somewhere in the text, in any order and also inside longer
            // words: "port re" matches "Report".
            const bool all = std::all_of(words.cbegin(), words.cend(),
                [&m](const QString &word) { return m.text.contains(word, Qt::CaseInsensitive); });
            if (!all)
                continue;
            if (after && !newer(after->first, after->second, m.sentAt.toMSecsSinceEpoch(), m.id))
                continue;
            hits.append(Hit { &m, &c });
        }
    }
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return newer(
            a.message->sentAt.toMSecsSinceEpoch(), a.message->id, b.message->sentAt.toMSecsSinceEpoch(), b.message->id);
    });

    QJsonArray results;
    for (int i = 0; i < hits.size() && i < limit; ++i) {
        const MessageRecord &m = *hits.at(i).message;
        const ConversationRecord &c = *hits.at(i).conversation;
        const std::optional<Person> p = _directory.person(m.authorId);
        QJsonObject hit { { QStringLiteral("message_id"), m.id }, { QStringLiteral("conversation_id"), c.id },
            { QStringLiteral("space_id"), c.spaceId }, { QStringLiteral("author_id"), m.authorId },
            { QStringLiteral("author_name"), p ? p->username : QStringLiteral("Unknown") },
            { QStringLiteral("text"), m.text }, { QStringLiteral("msg_index"), m.msgIndex },
            { QStringLiteral("sent_at"), isoTime(m.sentAt) }, { QStringLiteral("attachments"), m.attachments } };
        if (p) {
            hit.insert(QStringLiteral("author_first_name"), p->firstName);
            hit.insert(QStringLiteral("author_last_name"), p->lastName);
            if (!p->avatarUrl.isEmpty())
                hit.insert(QStringLiteral("author_avatar_url"), p->avatarUrl);
        }
        results.append(hit);
    }
    // A cursor is given only when hits remain beyond this page. With 45 hits and a limit of 20,
    // the pages hold 20, 20 and 5, and the third has an empty cursor.
    const QString next = hits.size() > limit ? encodeCursor(*hits.at(int(limit) - 1).message) : QString();
    return Outcome { true, { { QStringLiteral("results"), results }, { QStringLiteral("next_cursor"), next } } };
}

} // namespace messaging_server
