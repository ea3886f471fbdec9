#pragma once

#include "domain/entities/space_member.h"
#include "domain/entities/space_tag.h"
#include "domain/entities/user_presence.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>

#include <functional>
#include <optional>

// The rows of a space's member table: one per loaded member, then a progress
// row while a page loads and a "Загрузить ещё" row while another page may
// exist. Presence and tags are read through lookups, so their holders'
// changes repaint cells without rebuilding rows; appending a page inserts
// only the new rows.
class SpaceMembersTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { AvatarColumn, MemberColumn, StatusColumn, LocalTimeColumn, ChatColumn, ColumnCount };
    enum class RowKind { member, loading, loadMore };
    enum Role {
        KindRole = Qt::UserRole + 1, // int of RowKind
        UserIdRole,
        AvatarUrlRole,
        DisplayNameRole,
        UsernameLineRole, // "@name", or empty when the name line already is the user name
        OnlineRole, // bool, or invalid without a known presence
        IsSelfRole,
        EnabledRole, // the "Загрузить ещё" row: false while a page loads
    };

    using PresenceLookup = std::function<std::optional<UserPresence>(const QString &userId)>;
    using TagsLookup = std::function<QList<SpaceTag>(const QString &userId)>;

    explicit SpaceMembersTableModel(QObject *parent = nullptr);

    void setPresenceLookup(PresenceLookup lookup) { _presence = std::move(lookup); }
    void setTagsLookup(TagsLookup lookup) { _tags = std::move(lookup); }
    void setCurrentUserId(const QString &userId);

    // Inserts only the tail when `members` extends the rows shown, else resets.
    void setMembers(const QList<SpaceMember> &members);
    void setFooter(bool loading, bool hasMore);
    // The holders changed: repaint what they feed.
    void presenceChanged();
    void tagsChanged();

    int memberCount() const { return int(_rows.size()); }
    RowKind kindAt(int row) const;
    const SpaceMember *memberAt(int row) const;
    QList<SpaceTag> tagsAt(int row) const;
    std::optional<UserPresence> presenceAt(int row) const;

    // "—" for an empty or unknown zone, else the time there as HH:mm.
    static QString formatLocalTime(const QString &zoneName, const QDateTime &now);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The footer rows were added or removed (the view spans them).
    void footerChanged();

private:
    struct Row
    {
        SpaceMember member;
        // Taken when the row is made; a row does not refresh it on its own.
        QString localTime;
    };
    Row makeRow(const SpaceMember &member, const QDateTime &now) const;
    QList<RowKind> footerKinds() const;

    QList<Row> _rows;
    QString _currentUserId;
    bool _loading = false;
    bool _hasMore = false;
    PresenceLookup _presence;
    TagsLookup _tags;
};
