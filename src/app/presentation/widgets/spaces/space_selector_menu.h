#pragma once

#include "domain/entities/space.h"
#include "presentation/widgets/spaces/space_badges.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class NetworkImageCache;
class QListView;

// What the entries of the switcher's menu carry: a space's entry its space
// id, the actions one of these.
namespace SpaceMenuValues {
inline const QString settings = QStringLiteral("__settings__");
inline const QString tags = QStringLiteral("__tags__");
inline const QString integrations = QStringLiteral("__integrations__");
inline const QString mute = QStringLiteral("__mute__");
inline const QString unmute = QStringLiteral("__unmute__");
inline const QString createSpace = QStringLiteral("__create_space__");
} // namespace SpaceMenuValues

struct SpaceMenuEntry
{
    enum class Kind { section, space, action, divider };

    Kind kind = Kind::action;
    QString value;
    QString text;
    // A space's entry: its description (second line), whether it is the
    // current one, its activity pills and the space itself for the avatar.
    QString description;
    bool current = false;
    QList<SpaceBadge> badges;
    std::optional<Space> space;
    // An action's icon (theme icon name) and whether it is drawn in the primary colour.
    QString icon;
    bool primary = false;

    bool isChoosable() const { return kind == Kind::space || kind == Kind::action; }
    bool operator==(const SpaceMenuEntry &other) const;
};

// The entries of the menu, one per row.
class SpaceMenuModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { ValueRole = Qt::UserRole + 1, KindRole };

    using QAbstractListModel::QAbstractListModel;

    // Rows that keep their kind and value are updated in place, so the view
    // keeps its scroll position and hover while the counters change.
    void setEntries(QList<SpaceMenuEntry> entries);
    const QList<SpaceMenuEntry> &entries() const { return _entries; }
    const SpaceMenuEntry *entryAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<SpaceMenuEntry> _entries;
};

class SpaceSelectorMenu;

// Paints the rows: section titles, spaces with avatar, name, description,
// check mark and pills, actions with their icon, and the divider.
class SpaceMenuDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    SpaceMenuDelegate(SpaceSelectorMenu *menu);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    SpaceSelectorMenu *_menu;
};

// The switcher's menu: a popup list that closes on a click outside or Esc.
// It runs no event loop of its own: choosing an entry hides it and then
// reports the entry's value.
class SpaceSelectorMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 22;
    static constexpr int kWidth = 300;
    static constexpr int kSectionHeight = 28;
    static constexpr int kSpaceHeight = 40;
    static constexpr int kSpaceWithDescriptionHeight = 48;
    static constexpr int kActionHeight = 36;
    static constexpr int kDividerHeight = 9;
    static constexpr int kIconSize = 18;

    explicit SpaceSelectorMenu(NetworkImageCache *images, QWidget *parent = nullptr);

    void setEntries(QList<SpaceMenuEntry> entries);
    const QList<SpaceMenuEntry> &entries() const { return _model->entries(); }
    SpaceMenuModel *model() const { return _model; }
    QListView *view() const { return _view; }
    // Where the entry with `value` is, in the view's viewport; empty when absent.
    QRect entryRect(const QString &value) const;

    // Opens with its top left at `globalPos`, as tall as its entries allow
    // within the screen.
    void popup(const QPoint &globalPos);
    // Hides the menu, then reports `value` (as a click on its entry does).
    void choose(const QString &value);

    // A press on `anchor` closes the menu without reaching the anchor, so
    // the button that opened the menu does not open it again at once.
    void setIgnoredPressArea(QWidget *anchor) { _anchor = anchor; }

    // The avatar picture of `space` when it has been loaded; loading starts
    // on the first ask and repaints the list when it arrives.
    const QImage *avatarImage(const Space &space);
    // A theme icon tinted `color`, rendered once per name, size and colour.
    const QPixmap &icon(const QString &name, int size, const QColor &color);

signals:
    void chosen(const QString &value);
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void activate(const QModelIndex &index);
    int contentHeight() const;

    QPointer<NetworkImageCache> _images;
    QPointer<QWidget> _anchor;
    SpaceMenuModel *_model = nullptr;
    QListView *_view = nullptr;
    QHash<QString, QImage> _avatars;
    QHash<QString, QPixmap> _icons;
    QSet<QString> _requested;
};
