/*
 * Paints the rows of the space members table and turns mouse releases on them into signals,
 * without placing real widgets in the cells. Data comes from SpaceMembersTableModel through its
 * roles and tagsAt(). The rectangle helpers, above all layoutMember(), are shared by painting, hit
 * testing and, for the member cell, row height, so a change there moves the picture and the click
 * area together. Tag chips are rendered once and cached as pixmaps, while avatars come from
 * NetworkImageCache and cause a repaint when they arrive.
 */
#include "presentation/screens/spaces/space_members_delegate.h"

#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/tags/space_tag_chip.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kNameFontSize = 14;
constexpr int kSmallFontSize = 12;
constexpr int kChatIconSize = 20;
constexpr int kAssignerSize = 20;
constexpr int kSpinnerSize = 20;
constexpr int kLineGap = 2;
} // namespace

SpaceMembersDelegate::SpaceMembersDelegate(NetworkImageCache *images, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , _images(images)
    , _view(view)
{
}

void SpaceMembersDelegate::setCanManageTags(bool canManage)
{
    // The flag affects chip looks, the assign button and thereby row heights, yet only the value
    // is stored here; the caller has to have the rows measured and painted again. Cached chips
    // need no clearing, as removability is part of their key.
    _canManageTags = canManage;
}

const SpaceMembersDelegate::Chip &SpaceMembersDelegate::chipFor(const SpaceTag &tag, qreal ratio) const
{
    const bool removable = _canManageTags && tag.isAssignable();
    // The key holds what the drawing depends on, so a renamed tag, a theme switch or another pixel
    // ratio gets a new pixmap. The control character 0x1F separates the parts; without it "ab" +
    // "c" and "a" + "bc" would give the same key.
    const QString key = QStringList { tag.id, tag.name, tag.color, tag.icon, removable ? "r" : "",
        QString::number(int(appTheme().brightness())), QString::number(ratio) }
                            .join(QChar(0x1F));
    // The result is a reference into the cache. Callers finish with it before asking for the next
    // chip, and should keep doing so, since a later insert may move the entry.
    auto it = _chips.find(key);
    if (it != _chips.end())
        return *it;
    // The chip widget draws itself once into a pixmap; rows reuse it.
    SpaceTagChip chip(tag, removable ? SpaceTagChip::RemoveAction([] {}) : SpaceTagChip::RemoveAction(), true);
    const QSize size = chip.sizeHint();
    // The chip is never shown or put in a layout, so it has to be given its size by hand. Its
    // empty remove action only makes it draw as removable; real clicks are handled in
    // editorEvent().
    chip.resize(size);
    // Allocated in device pixels: a 60x20 chip at ratio 2 gets a 120x40 pixmap, which the ratio
    // set below makes draw at 60x20 again, but sharp.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    // Empty render flags leave out the default window background, so the area around the chip
    // stays transparent over the hover colour.
    chip.render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    return *_chips.insert(key, Chip { pixmap, size, removable ? chip.removeRect() : QRect() });
}

QImage SpaceMembersDelegate::avatarImage(const QString &url, qreal ratio) const
{
    // A null image is returned for an unusable address as well as for one still loading; paint()
    // passes it on in both cases.
    const QUrl address(url);
    if (!_images || url.isEmpty() || !NetworkImageCache::isLoadableAddress(address))
        return {};
    const QSize pixels = user_avatar::imagePixelSize(kAvatarSize, ratio);
    if (auto cached = _images->cached(address, pixels))
        return *cached;
    // The pixel width is part of the key, so a move to a screen with another ratio requests the
    // image again at the new size.
    const QString key = url + QLatin1Char('@') + QString::number(pixels.width());
    if (!_requested.contains(key)) {
        // Once per address: a failed load keeps the initials, not a retry per repaint.
        _requested.insert(key);
        // The reply can come after the view is gone, hence the guarded pointer. The callback does
        // not keep the image: it repaints the viewport, and the next paint finds the image in the
        // cache.
        QPointer<QAbstractItemView> view = _view;
        _images->request(address, pixels, _view, [view](const QImage &image) {
            if (view && !image.isNull())
                view->viewport()->update();
        });
    }
    return {};
}

QRect SpaceMembersDelegate::avatarRect(const QRect &cell) const
{
    return QRect(cell.left() + (cell.width() - kAvatarSize) / 2, cell.top() + (cell.height() - kAvatarSize) / 2,
        kAvatarSize, kAvatarSize);
}

QRect SpaceMembersDelegate::chatRect(const QRect &cell) const
{
    // The clickable square follows the column width, not kChatIconSize, so it need not match the
    // drawn icon.
    const int side = kChatColumnWidth - Spacing::small;
    return QRect(cell.left() + (cell.width() - side) / 2, cell.top() + (cell.height() - side) / 2, side, side);
}

QRect SpaceMembersDelegate::loadMoreRect(const QRect &cell) const
{
    // Font and label have to match those used in paint(), otherwise the clickable area no longer
    // fits the drawn text.
    const QFontMetrics metrics(appFont(kNameFontSize, 500));
    const int width = metrics.horizontalAdvance(QStringLiteral("Загрузить ещё")) + 2 * Spacing::regular;
    const int height = metrics.height() + 2 * Spacing::small;
    return QRect(cell.left() + (cell.width() - width) / 2, cell.top() + (cell.height() - height) / 2, width, height);
}

// Stacks name, optional username line and wrapped tags from the top of the cell, moving y down as
// it goes. Parts that are absent keep a null rectangle, which paint() and hitTest() take as "not
// there".
SpaceMembersDelegate::MemberLayout SpaceMembersDelegate::layoutMember(const QRect &cell, const QModelIndex &index) const
{
    MemberLayout layout;
    const auto *model = qobject_cast<const SpaceMembersTableModel *>(index.model());
    const QRect inner = cell.adjusted(Spacing::small, Spacing::small, -Spacing::small, -Spacing::small);
    const QFontMetrics nameMetrics(appFont(kNameFontSize, 500));
    const QFontMetrics smallMetrics(appFont(kSmallFontSize));
    int y = inner.top();
    layout.name = QRect(inner.left(), y, inner.width(), nameMetrics.height());
    y += nameMetrics.height();
    if (!index.data(SpaceMembersTableModel::UsernameLineRole).toString().isEmpty()) {
        y += kLineGap;
        layout.username = QRect(inner.left(), y, inner.width(), smallMetrics.height());
        y += smallMetrics.height();
    }
    const QList<SpaceTag> tags = model ? model->tagsAt(index.row()) : QList<SpaceTag>();
    // A member without tags still gets this line when tags can be managed, because the assign
    // button needs a place.
    if (!tags.isEmpty() || _canManageTags) {
        y += Spacing::tiny;
        const qreal ratio = _view ? _view->devicePixelRatioF() : 1.0;
        int x = inner.left();
        int lineHeight = 0;
        const auto place = [&](QSize size) {
            // QRect::right() is left + width - 1, hence the + 1. With left 8 and width 100, a 48
            // pixel chip at x 60 ends at 108 and fits, while one of 49 wraps. The first item of a
            // line is never wrapped, so a chip wider than the cell cannot leave an empty line
            // behind.
            if (x > inner.left() && x + size.width() > inner.right() + 1) {
                x = inner.left();
                y += lineHeight + Spacing::tiny;
                lineHeight = 0;
            }
            const QRect rect(QPoint(x, y), size);
            x += size.width() + Spacing::tiny;
            lineHeight = qMax(lineHeight, size.height());
            return rect;
        };
        for (const SpaceTag &tag : tags) {
            const Chip &chip = chipFor(tag, ratio);
            const QRect rect = place(chip.size);
            layout.chips << rect;
            layout.chipTagIds << tag.id;
            // The remove area is relative to the chip and is moved into the cell here. Chips
            // without one still add a null rectangle, which keeps the three lists parallel by
            // index.
            layout.chipRemoves << (chip.removeRect.isEmpty() ? QRect() : chip.removeRect.translated(rect.topLeft()));
        }
        if (_canManageTags)
            layout.assigner = place(QSize(kAssignerSize, kAssignerSize));
        // place() adds the height of a line only on wrapping, so the last line is added here.
        y += lineHeight;
    }
    // Counted from the content and not from the cell's height, so memberRowHeight() can ask with a
    // provisional cell.
    layout.height = qMax(kMinRowHeight, y - cell.top() + Spacing::small);
    // Centre a short block in the least row height.
    const int spare = cell.height() - (y - cell.top() + Spacing::small);
    // In a 56 pixel cell whose content needs 44, spare is 12 and both lines move down by 6. A
    // missing username stays a null rectangle when translated, so it is still skipped.
    if (spare > 0 && layout.chips.isEmpty() && layout.assigner.isNull()) {
        layout.name.translate(0, spare / 2);
        layout.username.translate(0, spare / 2);
    }
    return layout;
}

int SpaceMembersDelegate::memberRowHeight(const QModelIndex &index, int nameWidth) const
{
    const auto kind = SpaceMembersTableModel::RowKind(index.data(SpaceMembersTableModel::KindRole).toInt());
    if (kind != SpaceMembersTableModel::RowKind::member)
        return kFooterRowHeight;
    // The index may belong to any column, but only the member cell decides the height. Since tags
    // wrap by nameWidth, a changed column width can change the result.
    const QModelIndex nameIndex = index.siblingAtColumn(SpaceMembersTableModel::MemberColumn);
    return layoutMember(QRect(0, 0, nameWidth, kMinRowHeight), nameIndex).height;
}

QSize SpaceMembersDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(option.rect.width(), memberRowHeight(index, option.rect.width()));
}

void SpaceMembersDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppThemeData &theme = appTheme();
    const AppColorsExtension colors = appColors();
    const QRect cell = option.rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const auto kind = SpaceMembersTableModel::RowKind(index.data(SpaceMembersTableModel::KindRole).toInt());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (kind == SpaceMembersTableModel::RowKind::loading) {
        const QRectF arc(
            cell.center().x() - kSpinnerSize / 2.0, cell.center().y() - kSpinnerSize / 2.0, kSpinnerSize, kSpinnerSize);
        painter->setPen(QPen(theme.colorScheme.primary, 2.5, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts angles in sixteenths of a degree, and negative spans run clockwise: the
        // arc starts at twelve o'clock and covers three quarters, ending at nine.
        painter->drawArc(arc, 90 * 16, -270 * 16);
        painter->restore();
        return;
    }
    if (kind == SpaceMembersTableModel::RowKind::loadMore) {
        // hitTest() reads the same role, so a button drawn faded also ignores clicks.
        const bool enabled = index.data(SpaceMembersTableModel::EnabledRole).toBool();
        painter->setFont(appFont(kNameFontSize, 500));
        painter->setPen(enabled ? theme.colorScheme.primary : withAlpha(theme.colorScheme.onSurface, 0.38));
        painter->drawText(loadMoreRect(cell), Qt::AlignCenter, QStringLiteral("Загрузить ещё"));
        painter->restore();
        return;
    }
    // Reached by member rows only, as both footer kinds have returned by now; the fill comes first
    // so that the content lies on top.
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(cell, hoverOverlay());
    switch (index.column()) {
    case SpaceMembersTableModel::AvatarColumn: {
        UserAvatarSpec spec;
        spec.imageUrl = index.data(SpaceMembersTableModel::AvatarUrlRole).toString();
        spec.name = index.data(SpaceMembersTableModel::DisplayNameRole).toString();
        spec.seedId = index.data(SpaceMembersTableModel::UserIdRole).toString();
        spec.size = kAvatarSize;
        // An invalid value means the status is unknown and leaves spec.online unset, which is not
        // the same as setting it to false.
        const QVariant online = index.data(SpaceMembersTableModel::OnlineRole);
        if (online.isValid())
            spec.online = online.toBool();
        user_avatar::paint(*painter, avatarRect(cell), spec, avatarImage(spec.imageUrl, ratio), theme.brightness(),
            theme.scaffoldBackground);
        break;
    }
    case SpaceMembersTableModel::MemberColumn: {
        const MemberLayout layout = layoutMember(cell, index);
        const QFont nameFont = appFont(kNameFontSize, 500);
        painter->setFont(nameFont);
        painter->setPen(theme.colorScheme.onSurface);
        painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(
                index.data(Qt::DisplayRole).toString(), Qt::ElideRight, layout.name.width()));
        if (!layout.username.isNull()) {
            const QFont small = appFont(kSmallFontSize);
            painter->setFont(small);
            painter->setPen(colors.textSecondary);
            painter->drawText(layout.username, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(index.data(SpaceMembersTableModel::UsernameLineRole).toString(),
                    Qt::ElideRight, layout.username.width()));
        }
        const auto *model = qobject_cast<const SpaceMembersTableModel *>(index.model());
        const QList<SpaceTag> tags = model ? model->tagsAt(index.row()) : QList<SpaceTag>();
        // The layout was made from the same model row, so rectangle i belongs to tag i.
        for (qsizetype i = 0; i < tags.size() && i < layout.chips.size(); ++i)
            painter->drawPixmap(layout.chips.at(i).topLeft(), chipFor(tags.at(i), ratio).pixmap);
        if (!layout.assigner.isNull()) {
            const int glyph = 12;
            // For an even side QRect::center() falls one pixel short of the middle, hence the
            // added point. In a 20 pixel square at 0 the centre is 9, and 9 - 6 + 1 = 4 leaves 4
            // pixels on either side of the 12 pixel glyph.
            painter->drawPixmap(layout.assigner.center() - QPoint(glyph / 2, glyph / 2) + QPoint(1, 1),
                appIconPixmap(QStringLiteral("tag_add"), glyph, colors.textSecondary, ratio));
        }
        break;
    }
    case SpaceMembersTableModel::StatusColumn: {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Leaves only the switch, so the divider below is still drawn.
        if (text.isEmpty())
            break;
        const bool online = index.data(SpaceMembersTableModel::OnlineRole).toBool();
        const QFont small = appFont(kSmallFontSize);
        painter->setFont(small);
        painter->setPen(online ? QColor::fromRgba(user_avatar::kOnlineGreen) : colors.textSecondary);
        const QRect area = cell.adjusted(Spacing::small, 0, -Spacing::small, 0);
        painter->drawText(
            area, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(small).elidedText(text, Qt::ElideRight, area.width()));
        break;
    }
    case SpaceMembersTableModel::LocalTimeColumn:
        painter->setFont(appFont(kNameFontSize - 1));
        painter->setPen(theme.colorScheme.onSurface);
        painter->drawText(cell, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        break;
    case SpaceMembersTableModel::ChatColumn:
        // One's own row has no chat button, and hitTest() makes the same check, so a click there
        // counts as a click on the row.
        if (!index.data(SpaceMembersTableModel::IsSelfRole).toBool()) {
            const QRect button = chatRect(cell);
            painter->drawPixmap(button.center() - QPoint(kChatIconSize / 2, kChatIconSize / 2) + QPoint(1, 1),
                appIconPixmap(QStringLiteral("chat_bubble"), kChatIconSize, colors.textSecondary, ratio));
        }
        break;
    default:
        break;
    }
    // A 1-pixel divider between members; none under the last one.
    const auto *model = qobject_cast<const SpaceMembersTableModel *>(index.model());
    // With three members, rows 0 and 1 get the line. Footer rows never come this far.
    if (model && index.row() < model->memberCount() - 1) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(theme.colorScheme.outlineVariant, 1));
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    }
    painter->restore();
}

// Mirrors paint(): what is drawn as a control is tested with the same rectangle. In a member row
// any other spot counts as the row itself, including the body of a tag chip, while a footer never
// reports a row click.
SpaceMembersDelegate::HitResult SpaceMembersDelegate::hitTest(
    const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const
{
    const QRect cell = option.rect;
    const auto kind = SpaceMembersTableModel::RowKind(index.data(SpaceMembersTableModel::KindRole).toInt());
    if (kind == SpaceMembersTableModel::RowKind::loading)
        return {};
    if (kind == SpaceMembersTableModel::RowKind::loadMore) {
        if (index.data(SpaceMembersTableModel::EnabledRole).toBool() && loadMoreRect(cell).contains(pos))
            return { Hit::loadMore, {} };
        return {};
    }
    switch (index.column()) {
    case SpaceMembersTableModel::AvatarColumn:
        if (avatarRect(cell).contains(pos))
            return { Hit::avatar, {} };
        break;
    case SpaceMembersTableModel::MemberColumn: {
        const MemberLayout layout = layoutMember(cell, index);
        for (qsizetype i = 0; i < layout.chipRemoves.size(); ++i) {
            if (!layout.chipRemoves.at(i).isNull() && layout.chipRemoves.at(i).contains(pos))
                return { Hit::removeTag, layout.chipTagIds.at(i) };
        }
        if (!layout.assigner.isNull() && layout.assigner.contains(pos))
            return { Hit::assignTag, {} };
        break;
    }
    case SpaceMembersTableModel::ChatColumn:
        if (!index.data(SpaceMembersTableModel::IsSelfRole).toBool() && chatRect(cell).contains(pos))
            return { Hit::chat, {} };
        break;
    default:
        break;
    }
    return { Hit::row, {} };
}

bool SpaceMembersDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on release only; presses, moves and the rest go to the base class.
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Releases of other buttons are reported as not handled and emit nothing.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const HitResult result = hitTest(option, index, mouse->position().toPoint());
    const int row = index.row();
    switch (result.hit) {
    case Hit::none:
        return false;
    case Hit::row:
        emit rowClicked(row);
        return true;
    case Hit::avatar:
        emit avatarClicked(row);
        return true;
    case Hit::chat:
        emit chatClicked(row);
        return true;
    case Hit::removeTag:
        emit removeTagClicked(row, result.tagId);
        return true;
    case Hit::assignTag:
        // The layout is computed again to send the button's rectangle along, in the same
        // coordinates as option.rect.
        emit assignTagClicked(row, layoutMember(option.rect, index).assigner);
        return true;
    case Hit::loadMore:
        emit loadMoreClicked();
        return true;
    }
    return false;
}

#include "moc_space_members_delegate.cpp"
