/*
 * Feeds a table view with the members of a space and up to two footer rows after them. Rows come
 * and go through setMembers() and setFooter(), which emit footerChanged() when the footer may have
 * moved, so that a view can span it again. Names and local times come from the stored rows, while
 * presence is asked of its lookup on each read; presenceChanged() and tagsChanged() therefore just
 * name the cells to repaint. Rows from the member count on are decided by footerKinds(), and
 * rowCount(), kindAt() and the row signals must agree on it.
 */
#include "presentation/screens/spaces/space_members_table_model.h"

#include "core/time/clock.h"

#include <QTimeZone>

SpaceMembersTableModel::SpaceMembersTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString SpaceMembersTableModel::formatLocalTime(const QString &zoneName, const QDateTime &now)
{
    // A blank, unknown or invalid zone gives a dash rather than a wrong time. For example, 09:05
    // UTC in "Asia/Tokyo" gives "18:05"; the date is dropped.
    const QString name = zoneName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("—");
    const QByteArray id = name.toUtf8();
    if (!QTimeZone::isTimeZoneIdAvailable(id))
        return QStringLiteral("—");
    const QTimeZone zone(id);
    if (!zone.isValid())
        return QStringLiteral("—");
    return now.toTimeZone(zone).toString(QStringLiteral("HH:mm"));
}

SpaceMembersTableModel::Row SpaceMembersTableModel::makeRow(const SpaceMember &member, const QDateTime &now) const
{
    return Row { member, formatLocalTime(member.timezone(), now) };
}

void SpaceMembersTableModel::setCurrentUserId(const QString &userId)
{
    if (userId == _currentUserId)
        return;
    _currentUserId = userId;
    // With no rows there is no valid index to report, so the new id simply waits for the next
    // rows.
    if (!_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, ColumnCount - 1), { IsSelfRole });
}

void SpaceMembersTableModel::setMembers(const QList<SpaceMember> &members)
{
    // The new list extends the old one when each row shown has the same user id at the same place.
    // Rows A, B and members A, B, C insert row 2 alone; members A, C or a shorter list lead to a
    // reset. An empty table counts as extended, so its first page arrives as an insert.
    bool extends = members.size() >= _rows.size();
    for (qsizetype i = 0; extends && i < _rows.size(); ++i)
        extends = _rows.at(i).member.userId() == members.at(i).userId();
    // One instant for the whole call, so the rows made here agree on the time.
    const QDateTime now = Clock::of(this).now();
    if (!extends) {
        beginResetModel();
        _rows.clear();
        _rows.reserve(members.size());
        for (const SpaceMember &member : members)
            _rows.append(makeRow(member, now));
        endResetModel();
        emit footerChanged();
        return;
    }
    // The rows shown keep their place; a merged profile refreshes them.
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const SpaceMember &fresh = members.at(i);
        // Remaking a row also takes its local time afresh; a row that matches in these four fields
        // keeps its old time.
        if (fresh.fields().avatarUrl != _rows.at(i).member.avatarUrl()
            || fresh.displayName() != _rows.at(i).member.displayName()
            || fresh.username() != _rows.at(i).member.username() || fresh.timezone() != _rows.at(i).member.timezone()) {
            _rows[i] = makeRow(fresh, now);
            emit dataChanged(index(int(i), 0), index(int(i), ColumnCount - 1));
        }
    }
    if (members.size() == _rows.size())
        return;
    // New rows go in ahead of the footer, which moves down: with 100 members and a load-more row
    // at 100, a second page of 50 takes rows 100 to 149 and the footer lands on 150.
    const int first = int(_rows.size());
    beginInsertRows({}, first, int(members.size()) - 1);
    for (qsizetype i = first; i < members.size(); ++i)
        _rows.append(makeRow(members.at(i), now));
    endInsertRows();
    emit footerChanged();
}

QList<SpaceMembersTableModel::RowKind> SpaceMembersTableModel::footerKinds() const
{
    QList<RowKind> kinds;
    // The order here is the order on screen. Both rows show when a page loads and a further one
    // may exist.
    if (_loading)
        kinds << RowKind::loading;
    if (_hasMore)
        kinds << RowKind::loadMore;
    return kinds;
}

void SpaceMembersTableModel::setFooter(bool loading, bool hasMore)
{
    if (loading == _loading && hasMore == _hasMore)
        return;
    // The old footer is taken out whole and the new one put in, even if one kind stays. With 40
    // members and a load-more row, starting a load removes row 40, then inserts rows 40 and 41.
    const QList<RowKind> before = footerKinds();
    const int first = int(_rows.size());
    if (!before.isEmpty()) {
        beginRemoveRows({}, first, first + int(before.size()) - 1);
        // rowCount() is worked out from these flags, so they must drop between begin and end for
        // the count to match the removal.
        _loading = false;
        _hasMore = false;
        endRemoveRows();
    }
    // Set for a moment so that footerKinds() lists the new rows; cleared again below, because
    // rowCount() must still give the old count when beginInsertRows() runs.
    _loading = loading;
    _hasMore = hasMore;
    const QList<RowKind> after = footerKinds();
    if (!after.isEmpty()) {
        // Inserted with the flags already set: a tester reading the new rows sees them.
        _loading = false;
        _hasMore = false;
        beginInsertRows({}, first, first + int(after.size()) - 1);
        _loading = loading;
        _hasMore = hasMore;
        endInsertRows();
    }
    emit footerChanged();
}

void SpaceMembersTableModel::presenceChanged()
{
    if (_rows.isEmpty())
        return;
    const int last = int(_rows.size()) - 1;
    emit dataChanged(index(0, AvatarColumn), index(last, AvatarColumn), { OnlineRole });
    emit dataChanged(index(0, StatusColumn), index(last, StatusColumn), { Qt::DisplayRole, OnlineRole });
}

void SpaceMembersTableModel::tagsChanged()
{
    if (!_rows.isEmpty())
        emit dataChanged(index(0, MemberColumn), index(int(_rows.size()) - 1, MemberColumn));
}

SpaceMembersTableModel::RowKind SpaceMembersTableModel::kindAt(int row) const
{
    // A row outside the table, negative ones included, also comes back as a member, so check
    // memberAt() for null before using it.
    if (row < _rows.size())
        return RowKind::member;
    const QList<RowKind> kinds = footerKinds();
    const int footer = row - int(_rows.size());
    return footer >= 0 && footer < kinds.size() ? kinds.at(footer) : RowKind::member;
}

const SpaceMember *SpaceMembersTableModel::memberAt(int row) const
{
    // Points into _rows, so use it before the next setMembers() call, which may replace or move
    // the rows.
    return row >= 0 && row < _rows.size() ? &_rows.at(row).member : nullptr;
}

QList<SpaceTag> SpaceMembersTableModel::tagsAt(int row) const
{
    const SpaceMember *member = memberAt(row);
    return member && _tags ? _tags(member->userId()) : QList<SpaceTag>();
}

std::optional<UserPresence> SpaceMembersTableModel::presenceAt(int row) const
{
    const SpaceMember *member = memberAt(row);
    return member && _presence ? _presence(member->userId()) : std::nullopt;
}

int SpaceMembersTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size() + footerKinds().size());
}

int SpaceMembersTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags SpaceMembersTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without flags the view treats the load-more row as disabled while a page loads. The other
    // rows are enabled, but none is selectable.
    if (kindAt(index.row()) == RowKind::loadMore && _loading)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled;
}

QVariant SpaceMembersTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const RowKind kind = kindAt(index.row());
    if (role == KindRole)
        return int(kind);
    // Footer rows must be answered here, as _rows has no entry at their index and the code below
    // would read past its end.
    if (kind != RowKind::member) {
        if (role == EnabledRole)
            return kind == RowKind::loadMore && !_loading;
        if (role == Qt::DisplayRole && index.column() == MemberColumn && kind == RowKind::loadMore)
            return QStringLiteral("Загрузить ещё");
        return {};
    }
    const Row &row = _rows.at(index.row());
    const SpaceMember &member = row.member;
    switch (role) {
    case UserIdRole:
        return member.userId();
    case AvatarUrlRole:
        return member.avatarUrl();
    case DisplayNameRole:
        return member.displayName();
    case UsernameLineRole:
        return member.hasFullName() || !member.serverDisplayName().isEmpty() ? QStringLiteral("@") + member.username()
                                                                             : QString();
    case IsSelfRole:
        // While the current user is unknown, no row counts as their own, not even one with an
        // empty id.
        return !_currentUserId.isEmpty() && member.userId() == _currentUserId;
    case OnlineRole: {
        const std::optional<UserPresence> presence = _presence ? _presence(member.userId()) : std::nullopt;
        return presence ? QVariant(presence->online()) : QVariant();
    }
    case Qt::ToolTipRole:
        if (index.column() == ChatColumn && !(member.userId() == _currentUserId))
            return QStringLiteral("Написать");
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == LocalTimeColumn ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case MemberColumn:
            return member.displayName();
        case StatusColumn: {
            const std::optional<UserPresence> presence = _presence ? _presence(member.userId()) : std::nullopt;
            return presence ? presence->lastSeenText() : QString();
        }
        case LocalTimeColumn:
            return row.localTime;
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant SpaceMembersTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int((section == LocalTimeColumn ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case MemberColumn:
        return QStringLiteral("Участник");
    case StatusColumn:
        return QStringLiteral("Статус");
    case LocalTimeColumn:
        return QStringLiteral("Местное время");
    default:
        return QString();
    }
}

#include "moc_space_members_table_model.cpp"
