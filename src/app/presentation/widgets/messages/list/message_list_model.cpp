/*
 * Presents the store's messages as a flat Qt list, newest at row 0, followed by an optional
 * spinner row and an optional header row. Each changesReady from the store reaches apply, which
 * turns the change set into row signals; sync does the same by comparing the two lists, and
 * resetFromStore starts over for another conversation. rowInfo derives a row's marks from its
 * message, the older neighbour below it and _context. For that reason a change at one row also
 * announces the newer row above it, and a changed context announces all messages. synced follows
 * once the rows are settled.
 */
#include "presentation/widgets/messages/list/message_list_model.h"

#include "presentation/providers/messages_provider.h"

namespace {

// Covers each field that readContext fills. A field added there must be compared here too, or rows
// would keep their old marks when it changes.
bool listModelSameContext(const message_rows::RowContext &a, const message_rows::RowContext &b)
{
    return a.currentUserId == b.currentUserId && a.currentConversationId == b.currentConversationId
        && a.canStartThread == b.canStartThread && a.unreadBaselineIndex == b.unreadBaselineIndex
        && a.attentionCursorMsgIndex == b.attentionCursorMsgIndex && a.unreadThreadIds == b.unreadThreadIds;
}

} // namespace

MessageListModel::MessageListModel(MessagesProvider *store, bool canStartThread, bool hasHeader, QObject *parent)
    : QAbstractListModel(parent)
    , _store(store)
    , _canStartThread(canStartThread)
    , _hasHeader(hasHeader)
{
    // Without a store the model holds no messages. The list is filled without row signals, as
    // nothing can be connected to the model yet.
    if (_store) {
        _conversationId = _store->currentConversationId();
        _messages.assign(_store->messages());
        // An empty list gets no spinner even when the store has more to load; apply, sync and
        // resetFromStore use the same rule.
        _hasSpinner = _store->hasMore() && !_messages.isEmpty();
        connect(_store, &MessagesProvider::changesReady, this, &MessageListModel::apply);
    }
    _context = readContext();
}

message_rows::RowContext MessageListModel::readContext() const
{
    message_rows::RowContext context;
    context.canStartThread = _canStartThread;
    if (!_store)
        return context;
    context.currentUserId = _store->currentUserId().value_or(QString());
    context.currentConversationId = _store->currentConversationId();
    context.unreadBaselineIndex = _store->unreadBaselineIndex();
    context.attentionCursorMsgIndex = _store->attentionCursorMsgIndex();
    context.unreadThreadIds = _store->unreadThreadIds();
    return context;
}

MessagesProvider *MessageListModel::store() const
{
    return _store;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children. With 50 messages, a spinner and a header there are 52
    // rows, the spinner at 50 and the header at 51.
    if (parent.isValid())
        return 0;
    return messageCount() + (_hasSpinner ? 1 : 0) + (_hasHeader ? 1 : 0);
}

// Does no range check: a negative row counts as a message and a row past the end as the header.
// Callers must bring a valid row or test it themselves, as rowInfo does for negative ones.
MessageListModel::RowKind MessageListModel::kindAt(int row) const
{
    if (row < messageCount())
        return RowKind::message;
    if (_hasSpinner && row == messageCount())
        return RowKind::spinner;
    return RowKind::header;
}

int MessageListModel::rowOf(const QString &messageId) const
{
    return static_cast<int>(_messages.indexOf(messageId));
}

// The message pointer refers into _messages, so a RowInfo must not be kept across a change of the
// model.
MessageListModel::RowInfo MessageListModel::rowInfo(int row) const
{
    RowInfo info;
    info.kind = kindAt(row);
    if (info.kind != RowKind::message || row < 0)
        return info;
    const Message &message = _messages.at(row);
    // The last message has no older neighbour, even when a spinner row follows it.
    const Message *older = row + 1 < messageCount() ? &_messages.at(row + 1) : nullptr;
    info.message = &message;
    info.own = message_rows::isOwn(message, _context);
    info.grouped = message_rows::isGrouped(message, older, _context);
    info.daySeparator = message_rows::hasDaySeparator(message, older);
    info.unreadLine = message_rows::hasUnreadLine(message, _context);
    info.mention = message_rows::isMentionRow(message, _context);
    info.attention = message_rows::isAttentionRow(message, _context);
    const std::optional<QString> &parentId = message.parentMessageId();
    if (!message.isSystem() && parentId && !parentId->isEmpty()
        && !message_rows::parentIsThreadItself(message, _context)) {
        // The parent is looked for in the held rows, then in the store, and last in the message's
        // own embedded parent. If none has it, the row gets no reply target.
        const int parentRow = rowOf(*parentId);
        if (parentRow >= 0)
            info.replyTarget = _messages.at(parentRow);
        else if (_store)
            info.replyTarget = _store->getMessageById(*parentId);
        if (!info.replyTarget && message.parentMessage())
            info.replyTarget = *message.parentMessage();
    }
    // Depends on whether a reply target was found, so it has to come after the search.
    info.actions = message_rows::actionsFor(message, info.replyTarget.has_value(), _context);
    info.bot = botContent(message);
    return info;
}

const message_rows::BotContent &MessageListModel::botContent(const Message &message) const
{
    // Decoded once per message id and metadata text.
    static const message_rows::BotContent none;
    if (!message.botMetadataJson())
        return none;
    CachedBot &cached = _botContent[message.id()];
    // The message text is compared as well, because decoding takes the whole message: an edited
    // text with the same metadata is decoded again. The decoded flag tells a new entry from one
    // whose strings are truly empty.
    if (!cached.decoded || cached.text != *message.botMetadataJson() || cached.messageText != message.text()) {
        cached.text = *message.botMetadataJson();
        cached.messageText = message.text();
        cached.bot = message_rows::botContentFor(message);
        cached.decoded = true;
        ++_botDecodes;
    }
    return cached.bot;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    // Rejects foreign and out-of-range indexes, which kindAt would not notice.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    // Answered before the message test, since spinner and header rows have a kind but no other
    // data.
    if (role == KindRole)
        return static_cast<int>(kindAt(row));
    if (kindAt(row) != RowKind::message)
        return {};
    const RowInfo info = rowInfo(row);
    switch (role) {
    case Qt::DisplayRole:
        return info.message->text();
    case IdRole:
        return info.message->id();
    case GroupedRole:
        return info.grouped;
    case DaySeparatorRole:
        return info.daySeparator;
    case UnreadLineRole:
        return info.unreadLine;
    case OwnRole:
        return info.own;
    case MentionRole:
        return info.mention;
    case AttentionRole:
        return info.attention;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "messageId");
    names.insert(KindRole, "kind");
    names.insert(GroupedRole, "grouped");
    names.insert(DaySeparatorRole, "daySeparator");
    names.insert(UnreadLineRole, "unreadLine");
    names.insert(OwnRole, "own");
    names.insert(MentionRole, "mention");
    names.insert(AttentionRole, "attention");
    return names;
}

// Uses _store unchecked: apply and sync return early when it is null. synced comes after
// endResetModel, so listeners find the finished model.
void MessageListModel::resetFromStore()
{
    beginResetModel();
    _botContent.clear();
    _conversationId = _store->currentConversationId();
    _messages.assign(_store->messages());
    _hasSpinner = _store->hasMore() && !_messages.isEmpty();
    _context = readContext();
    endResetModel();
    emit synced();
}

// Sends one dataChanged per run of adjacent rows. Rows 7, 3, 4, 4 become 3, 4, 7 and give two
// signals, 3 to 4 and 7 to 7, adding 3 to _lastWork.changed.
void MessageListModel::emitChanged(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    qsizetype from = 0;
    while (from < rows.size()) {
        qsizetype to = from;
        while (to + 1 < rows.size() && rows.at(to + 1) == rows.at(to) + 1)
            ++to;
        emit dataChanged(index(rows.at(from)), index(rows.at(to)));
        _lastWork.changed += rows.at(to) - rows.at(from) + 1;
        from = to + 1;
    }
}

// Works in a fixed order: spinner out, removals, insertions, new versions, spinner in, then the
// change signals. Each stage counts on the row numbers left by the one before, and between the
// begin and end calls the data must change just as announced.
void MessageListModel::apply(const ChangeSet &changes)
{
    if (!_store)
        return;
    // Tested first, because the change set would speak of a conversation whose messages the model
    // does not hold yet.
    if (_store->currentConversationId() != _conversationId) {
        _lastWork = {};
        resetFromStore();
        return;
    }
    const RowChanges &rows = changes.rows();
    if (rows.isReset()) {
        sync();
        return;
    }
    _lastWork = {};
    const QList<Message> &fresh = _store->messages();
    const bool spinner = _store->hasMore() && !fresh.isEmpty();
    const message_rows::RowContext context = readContext();
    bool changedAny = false;
    bool consistent = true;
    // Rows to announce as changed, by id: their numbers move while rows come and go.
    QSet<QString> touched;
    // Marks the row just above the given one; row 0 has nothing newer, so it marks nothing.
    const auto touchNewerThan = [this, &touched](qsizetype row) {
        if (row >= 1 && row - 1 < _messages.size())
            touched.insert(_messages.at(row - 1).id());
    };

    // The spinner sits right after the messages: drop it before the rows
    // move, add it back after.
    if (_hasSpinner && !spinner) {
        beginRemoveRows({}, messageCount(), messageCount());
        _hasSpinner = false;
        endRemoveRows();
        changedAny = true;
    }

    // Removed rows, from the bottom up, in contiguous runs.
    QList<int> gone;
    for (const QString &id : rows.removedIds()) {
        const int row = rowOf(id);
        if (row >= 0)
            gone.append(row);
    }
    // In descending order a removal leaves the numbers still waiting untouched. Rows 4, 5 and 9
    // are sorted to 9, 5, 4 and go as 9 to 9, then 4 to 5.
    std::sort(gone.begin(), gone.end(), std::greater<int>());
    for (qsizetype at = 0; at < gone.size();) {
        qsizetype end = at;
        while (end + 1 < gone.size() && gone.at(end + 1) == gone.at(end) - 1)
            ++end;
        const int first = gone.at(end);
        const int last = gone.at(at);
        beginRemoveRows({}, first, last);
        _messages.removeRange(first, last - first + 1);
        endRemoveRows();
        _lastWork.removed += last - first + 1;
        // The newer neighbour groups and separates against what is below it now.
        touchNewerThan(first);
        changedAny = true;
        at = end + 1;
    }

    // Inserted rows at the store's positions, from the top down: every row
    // above an insertion is in place by then.
    QList<std::pair<qsizetype, QString>> arriving;
    for (const QString &id : rows.insertedIds()) {
        const qsizetype position = _store->indexOfMessage(id);
        // The message has already left the store again, so there is nothing to insert.
        if (position < 0)
            continue;
        if (_messages.contains(id))
            touched.insert(id); // held already: the model was made after the change
        else
            arriving.append({ position, id });
    }
    // Positions are those in the store's finished list. For 0, 1 and 5 the run 0 to 1 goes in
    // first, and only then is 5 the right place for the last one.
    std::sort(arriving.begin(), arriving.end());
    for (qsizetype at = 0; at < arriving.size() && consistent;) {
        qsizetype end = at;
        while (end + 1 < arriving.size() && arriving.at(end + 1).first == arriving.at(end).first + 1)
            ++end;
        const int first = static_cast<int>(arriving.at(at).first);
        const int count = static_cast<int>(end - at + 1);
        // A gap before the run means that the model lacks rows the change set did not mention;
        // inserting would go past the end, so the rest is left to sync.
        if (first > _messages.size()) {
            consistent = false;
            break;
        }
        beginInsertRows({}, first, first + count - 1);
        _messages.insertRange(first, fresh.mid(first, count));
        endInsertRows();
        _lastWork.inserted += count;
        touchNewerThan(first);
        changedAny = true;
        at = end + 1;
    }

    // Rows that hold a new version.
    for (const QString &id : rows.changedIds()) {
        const int row = rowOf(id);
        const qsizetype position = _store->indexOfMessage(id);
        if (row < 0 || position < 0)
            continue;
        // After removals and insertions both lists should agree on the row. If they do not,
        // replacing would put a message in the wrong place.
        if (row != position) {
            consistent = false;
            continue;
        }
        // Compares addresses, not contents: the same fields object means that the version is
        // already held.
        if (&_messages.at(row).fields() != &fresh.at(position).fields())
            _messages.replaceAt(row, fresh.at(position));
        touched.insert(id);
        touchNewerThan(row);
    }

    if (spinner && !_hasSpinner) {
        beginInsertRows({}, messageCount(), messageCount());
        _hasSpinner = true;
        endInsertRows();
        changedAny = true;
    }

    // The ids are turned into rows only now, when no more messages move.
    QList<int> changedRows;
    for (const QString &id : std::as_const(touched)) {
        const int row = rowOf(id);
        if (row >= 0)
            changedRows.append(row);
    }
    if (!listModelSameContext(context, _context)) {
        // Every row may draw its marks differently.
        _context = context;
        changedRows.clear();
        for (int row = 0; row < messageCount(); ++row)
            changedRows.append(row);
    }
    if (!changedRows.isEmpty()) {
        emitChanged(std::move(changedRows));
        changedAny = true;
    }

    // A change set that does not explain the store's list (it never should)
    // falls back to comparing the lists.
    if (!consistent || _messages.size() != fresh.size()
        || (!fresh.isEmpty()
            && (_messages.first().id() != fresh.first().id() || _messages.last().id() != fresh.last().id()))) {
        // sync clears _lastWork, so the work done so far is saved and added back.
        const Work done = _lastWork;
        sync();
        _lastWork.inserted += done.inserted;
        _lastWork.removed += done.removed;
        _lastWork.changed += done.changed;
        changedAny = true;
    }
    if (changedAny)
        emit synced();
}

// Finds the ids both lists share at the start and at the end, and replaces what lies between with
// at most one removal and one insertion. Held A B C D against A X C D gives head 1 and tail 2, so
// one row goes and one comes at row 1.
void MessageListModel::sync()
{
    if (!_store)
        return;
    _lastWork = {};
    const QList<Message> &fresh = _store->messages();
    const bool spinner = _store->hasMore() && !fresh.isEmpty();
    const message_rows::RowContext context = readContext();

    if (_store->currentConversationId() != _conversationId) {
        resetFromStore();
        return;
    }

    // The differing middle between the common head and the common tail.
    const int oldCount = messageCount();
    const int newCount = static_cast<int>(fresh.size());
    int head = 0;
    while (head < oldCount && head < newCount && _messages.at(head).id() == fresh.at(head).id())
        ++head;
    int tail = 0;
    // Limited to what the head left over. For two equal lists the head takes every row; an
    // unlimited tail would count them again and make removed negative.
    while (tail < oldCount - head && tail < newCount - head
        && _messages.at(oldCount - 1 - tail).id() == fresh.at(newCount - 1 - tail).id())
        ++tail;
    const int removed = oldCount - head - tail;
    const int inserted = newCount - head - tail;
    bool changedAny = removed > 0 || inserted > 0;

    // The spinner sits right after the messages: drop it before the rows
    // move, add it back after.
    const bool dropSpinner = _hasSpinner && !spinner;
    if (dropSpinner) {
        beginRemoveRows({}, oldCount, oldCount);
        _hasSpinner = false;
        endRemoveRows();
        changedAny = true;
    }
    if (removed > 0) {
        beginRemoveRows({}, head, head + removed - 1);
        _messages.removeRange(head, removed);
        endRemoveRows();
        _lastWork.removed = removed;
    }
    if (inserted > 0) {
        beginInsertRows({}, head, head + inserted - 1);
        _messages.insertRange(head, fresh.mid(head, inserted));
        endInsertRows();
        _lastWork.inserted = inserted;
    }
    if (spinner && !_hasSpinner) {
        beginInsertRows({}, newCount, newCount);
        _hasSpinner = true;
        endInsertRows();
        changedAny = true;
    }

    // Rows that kept their place but hold a new version, and the newer
    // neighbour of every change, whose grouping and separator follow it.
    int first = -1;
    int last = -1;
    auto touch = [&first, &last](int row) {
        if (row < 0)
            return;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    };
    // The ids now match row for row, so both lists can be walked with one index.
    for (int i = 0; i < newCount; ++i) {
        if (&_messages.at(i).fields() != &fresh.at(i).fields()) {
            _messages.replaceAt(i, fresh.at(i));
            touch(i);
            touch(i - 1);
        }
    }
    _lastWork.compared = newCount;
    if (removed > 0 || inserted > 0) {
        // With head at 0 this passes -1, which touch ignores.
        touch(head - 1);
    }
    if (!listModelSameContext(context, _context)) {
        _context = context;
        // Touching both ends stretches the span over every message.
        touch(0);
        touch(newCount - 1);
    }
    // The second test is for an empty list: a changed context touches row 0 there although no
    // message exists.
    if (first >= 0 && last < newCount) {
        emit dataChanged(index(first), index(last));
        _lastWork.changed = last - first + 1;
        changedAny = true;
    }
    if (changedAny)
        emit synced();
}

#include "moc_message_list_model.cpp"
