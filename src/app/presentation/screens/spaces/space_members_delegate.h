#pragma once

#include "domain/entities/space_tag.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

class NetworkImageCache;
class QAbstractItemView;

// Paints the member table's cells (avatar with presence, name with the
// user name and tag chips, status, local time, chat button, footer rows)
// and turns clicks into the page's actions. No widget per row.
class SpaceMembersDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 32;
    static constexpr int kMinRowHeight = 56;
    static constexpr int kAvatarColumnWidth = 48;
    static constexpr int kChatColumnWidth = 48;
    static constexpr int kFooterRowHeight = 48;

    enum class Hit { none, row, avatar, chat, removeTag, assignTag, loadMore };
    struct HitResult
    {
        Hit hit = Hit::none;
        QString tagId;
    };

    SpaceMembersDelegate(NetworkImageCache *images, QAbstractItemView *view);

    void setCanManageTags(bool canManage);
    bool canManageTags() const { return _canManageTags; }

    // The height a member row needs with the name column `nameWidth` wide.
    int memberRowHeight(const QModelIndex &index, int nameWidth) const;
    HitResult hitTest(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Avatar loads started (for tests and the benchmark).
    int imageRequests() const { return int(_requested.size()); }

signals:
    void rowClicked(int row);
    void avatarClicked(int row);
    void chatClicked(int row);
    void removeTagClicked(int row, const QString &tagId);
    // `anchor`: the "+" in the view's viewport.
    void assignTagClicked(int row, const QRect &anchor);
    void loadMoreClicked();

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    struct Chip
    {
        QPixmap pixmap;
        QSize size;
        QRect removeRect; // in the chip's coordinates; empty without a remove control
    };
    struct MemberLayout
    {
        QRect name;
        QRect username;
        QList<QRect> chips;
        QList<QString> chipTagIds;
        QList<QRect> chipRemoves;
        QRect assigner;
        int height = kMinRowHeight;
    };
    MemberLayout layoutMember(const QRect &cell, const QModelIndex &index) const;
    const Chip &chipFor(const SpaceTag &tag, qreal ratio) const;
    QImage avatarImage(const QString &url, qreal ratio) const;
    QRect avatarRect(const QRect &cell) const;
    QRect chatRect(const QRect &cell) const;
    QRect loadMoreRect(const QRect &cell) const;

    QPointer<NetworkImageCache> _images;
    QPointer<QAbstractItemView> _view;
    bool _canManageTags = false;
    mutable QHash<QString, Chip> _chips;
    mutable QSet<QString> _requested;
};
