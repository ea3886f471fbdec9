#include "presentation/widgets/messages/list/message_list_model.h"

#include "presentation/providers/messages_provider.h"

namespace {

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
    if (_store) {
        _conversationId = _store->currentConversationId();
        _messages = _store->messages();
        _hasSpinner = _store->hasMore() && !_messages.isEmpty();
        connect(_store, &MessagesProvider::changed, this, &MessageListModel::sync);
    }
    for (int i = 0; i < _messages.size(); ++i)
        _rows.insert(_messages.at(i).id(), i);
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

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return messageCount() + (_hasSpinner ? 1 : 0) + (_hasHeader ? 1 : 0);
}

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
    return _rows.value(messageId, -1);
}

MessageListModel::RowInfo MessageListModel::rowInfo(int row) const
{
    RowInfo info;
    info.kind = kindAt(row);
    if (info.kind != RowKind::message || row < 0)
        return info;
    const Message &message = _messages.at(row);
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
        const int parentRow = rowOf(*parentId);
        if (parentRow >= 0)
            info.replyTarget = _messages.at(parentRow);
        else if (_store)
            info.replyTarget = _store->getMessageById(*parentId);
        if (!info.replyTarget && message.parentMessage())
            info.replyTarget = *message.parentMessage();
    }
    info.actions = message_rows::actionsFor(message, info.replyTarget.has_value(), _context);
    info.bot = message_rows::botContentFor(message);
    return info;
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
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

void MessageListModel::sync()
{
    if (!_store)
        return;
    const QList<Message> &fresh = _store->messages();
    const bool spinner = _store->hasMore() && !fresh.isEmpty();
    const message_rows::RowContext context = readContext();

    if (_store->currentConversationId() != _conversationId) {
        beginResetModel();
        _conversationId = _store->currentConversationId();
        _messages = fresh;
        _hasSpinner = spinner;
        _context = context;
        _rows.clear();
        for (int i = 0; i < _messages.size(); ++i)
            _rows.insert(_messages.at(i).id(), i);
        endResetModel();
        emit synced();
        return;
    }

    // The differing middle between the common head and the common tail.
    const int oldCount = messageCount();
    const int newCount = static_cast<int>(fresh.size());
    int head = 0;
    while (head < oldCount && head < newCount && _messages.at(head).id() == fresh.at(head).id())
        ++head;
    int tail = 0;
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
        _messages.remove(head, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, head, head + inserted - 1);
        for (int i = 0; i < inserted; ++i)
            _messages.insert(head + i, fresh.at(head + i));
        endInsertRows();
    }
    if (removed > 0 || inserted > 0) {
        _rows.clear();
        for (int i = 0; i < _messages.size(); ++i)
            _rows.insert(_messages.at(i).id(), i);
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
    for (int i = 0; i < newCount; ++i) {
        if (&_messages.at(i).fields() != &fresh.at(i).fields()) {
            _messages[i] = fresh.at(i);
            touch(i);
            touch(i - 1);
        }
    }
    if (removed > 0 || inserted > 0) {
        touch(head - 1);
    }
    if (!listModelSameContext(context, _context)) {
        _context = context;
        touch(0);
        touch(newCount - 1);
    }
    if (first >= 0 && last < newCount) {
        emit dataChanged(index(first), index(last));
        changedAny = true;
    }
    if (changedAny)
        emit synced();
}
