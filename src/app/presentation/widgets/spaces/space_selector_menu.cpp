/*
 * Shows the switcher's entries as a popup list and reports which one was picked. Entries go from
 * setEntries() into a model that tells the view as little as needed; a delegate measures and
 * paints each row straight from those entries, taking icons and avatar pictures from caches kept
 * by the menu. popup() sizes the window from the delegate's row heights, so entries must be set
 * first. A click or Enter runs through activate() and choose(), which hides the menu and then
 * emits the value; each hide also emits closed.
 */
#include "presentation/widgets/spaces/space_selector_menu.h"

#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/spaces/space_avatar.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"

#include <QGuiApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kMenuCheckSize = 16;
constexpr int kMenuSectionWeight = 700;
constexpr int kMenuBoldWeight = 700;
} // namespace

// Decides in setEntries() whether a row needs repainting, so a newly painted field must be
// compared here too, or its changes stay unseen. Of the space, just what its avatar needs is
// compared, not the whole object.
bool SpaceMenuEntry::operator==(const SpaceMenuEntry &other) const
{
    if (kind != other.kind || value != other.value || text != other.text || description != other.description
        || current != other.current || badges != other.badges || icon != other.icon || primary != other.primary
        || space.has_value() != other.space.has_value())
        return false;
    // What the avatar shows of the space: its id (colour) and its picture.
    return !space
        || (space->spaceId() == other.space->spaceId()
            && SpaceAvatar::resolveUrl(space, QString(), SpaceSelectorMenu::kAvatarSize)
                == SpaceAvatar::resolveUrl(other.space, QString(), SpaceSelectorMenu::kAvatarSize));
}

// If the rows are the same by kind and value, they are updated in place, and the view keeps its
// selection and scroll position. Otherwise the model is reset. A new badge count takes the first
// way; a mute row turning into an unmute row takes the second, since its value differs.
void SpaceMenuModel::setEntries(QList<SpaceMenuEntry> entries)
{
    // A differing size ends the comparison before it starts, so the loop cannot read past the
    // shorter list.
    bool sameRows = entries.size() == _entries.size();
    for (qsizetype i = 0; sameRows && i < entries.size(); ++i)
        sameRows = entries[i].kind == _entries[i].kind && entries[i].value == _entries[i].value;
    if (!sameRows) {
        beginResetModel();
        _entries = std::move(entries);
        endResetModel();
        return;
    }
    // One notification over the span of rows that changed.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i] == _entries[i])
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    // Stored before the signal, because the view reads the new entries in answer to it. With no
    // changed row, no signal goes out.
    _entries = std::move(entries);
    if (first >= 0)
        emit dataChanged(index(int(first)), index(int(last)));
}

// Null outside the list. The pointer leads into the stored entries, so it must not be kept past
// the next setEntries().
const SpaceMenuEntry *SpaceMenuModel::entryAt(int row) const
{
    return row >= 0 && row < _entries.size() ? &_entries[row] : nullptr;
}

// A flat list: a valid parent has no rows under it.
int SpaceMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_entries.size());
}

// The delegate paints from entryAt() and not from here; these roles serve tooltips, accessibility
// and lookups by value or kind.
QVariant SpaceMenuModel::data(const QModelIndex &index, int role) const
{
    const SpaceMenuEntry *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry->text;
    case Qt::ToolTipRole:
        // The row shows the description on one elided line, so the tip gives the full text.
        return entry->kind == SpaceMenuEntry::Kind::space && !entry->description.isEmpty() ? entry->description
                                                                                           : QVariant();
    case ValueRole:
        return entry->value;
    case KindRole:
        return int(entry->kind);
    default:
        return QVariant();
    }
}

// Headings and dividers get no flags, so they can be neither selected nor activated.
Qt::ItemFlags SpaceMenuModel::flags(const QModelIndex &index) const
{
    const SpaceMenuEntry *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry || !entry->isChoosable())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The menu is both the owner and the source of theme, pixel ratio, icons and avatar pictures.
SpaceMenuDelegate::SpaceMenuDelegate(SpaceSelectorMenu *menu)
    : QStyledItemDelegate(menu)
    , _menu(menu)
{
}

// Depends on the entry alone and ignores the style option, which lets contentHeight() call it with
// a default one. The cast here and in paint() requires the view to use SpaceMenuModel directly; a
// proxy model in between would break it.
QSize SpaceMenuDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = static_cast<const SpaceMenuModel *>(index.model());
    const SpaceMenuEntry *entry = model->entryAt(index.row());
    int height = SpaceSelectorMenu::kActionHeight;
    if (entry) {
        switch (entry->kind) {
        case SpaceMenuEntry::Kind::section:
            height = SpaceSelectorMenu::kSectionHeight;
            break;
        case SpaceMenuEntry::Kind::divider:
            height = SpaceSelectorMenu::kDividerHeight;
            break;
        case SpaceMenuEntry::Kind::space:
            height = entry->description.isEmpty() ? SpaceSelectorMenu::kSpaceHeight
                                                  : SpaceSelectorMenu::kSpaceWithDescriptionHeight;
            break;
        case SpaceMenuEntry::Kind::action:
            break;
        }
    }
    return QSize(SpaceSelectorMenu::kWidth, height);
}

// Dividers, headings and actions are each drawn and left early; the rest of the method is for
// spaces. The painter is shared by the rows, so each return after save() needs its own restore().
void SpaceMenuDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const SpaceMenuModel *>(index.model());
    const SpaceMenuEntry *entry = model->entryAt(index.row());
    if (!entry)
        return;
    const AppThemeData &theme = appTheme(_menu);
    const ColorScheme &colors = theme.colorScheme;
    const QRect rect = option.rect;
    const qreal ratio = _menu->devicePixelRatioF();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (entry->kind == SpaceMenuEntry::Kind::divider) {
        painter->setPen(QPen(colors.outlineVariant, 1));
        // The half pixel puts a line of width 1 in the middle of a pixel row, so it is not smeared
        // over two. A row from 100 to 108 has its centre at 104 and the line at 104.5.
        const qreal y = rect.center().y() + 0.5;
        painter->drawLine(QPointF(rect.left() + Spacing::small, y), QPointF(rect.right() - Spacing::small, y));
        painter->restore();
        return;
    }
    const QRect inner = rect.adjusted(Spacing::compact, 0, -Spacing::compact, 0);
    if (entry->kind == SpaceMenuEntry::Kind::section) {
        painter->setPen(theme.appColors.textSecondary);
        painter->setFont(appFont(theme.textTheme.labelSmall.size, kMenuSectionWeight));
        const QFontMetrics metrics(painter->font());
        // Moving the top down sets the heading lower than centre, closer to the rows it names.
        painter->drawText(inner.adjusted(0, Spacing::small, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            metrics.elidedText(entry->text, Qt::ElideRight, inner.width()));
        painter->restore();
        return;
    }

    // Hover, and the keyboard's row.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        painter->setPen(Qt::NoPen);
        // The keyboard's row wins when the pointer is on it as well.
        painter->setBrush(option.state & QStyle::State_Selected ? selectedOverlay(_menu) : hoverOverlay(_menu));
        painter->drawRoundedRect(
            QRectF(rect.adjusted(Spacing::tiny, 1, -Spacing::tiny, -1)), Spacing::tiny, Spacing::tiny);
    }

    const int lead = SpaceSelectorMenu::kAvatarSize;
    // QRect::center() rounds down, and the 1 makes up for it: a row 40 high starting at 0 has its
    // centre at 19, while its middle is 20.
    const QRectF leadRect(inner.left(), rect.center().y() + 1 - lead / 2.0, lead, lead);
    int textLeft = inner.left() + lead + Spacing::snug;
    int textRight = inner.right();

    if (entry->kind == SpaceMenuEntry::Kind::action) {
        const QColor tint = entry->primary ? colors.primary : theme.appColors.textSecondary;
        const int icon = SpaceSelectorMenu::kIconSize;
        // Icons are centred in the avatar's square, so the texts of actions and spaces start at
        // the same left edge.
        painter->drawPixmap(QPointF(leadRect.center().x() - icon / 2.0, leadRect.center().y() - icon / 2.0),
            _menu->icon(entry->icon, icon, tint));
        const TextStyle &style = theme.textTheme.bodyMedium;
        painter->setFont(style.font());
        painter->setPen(entry->primary ? colors.primary : colors.onSurface);
        const QRect textRect(textLeft, rect.top(), textRight - textLeft, rect.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(entry->text, Qt::ElideRight, textRect.width()));
        painter->restore();
        return;
    }

    // A space: avatar, name (bold when current), description, pills, check mark.
    if (entry->space) {
        // Until the picture has arrived, or if there is none, the coloured initial is drawn.
        if (const QImage *image = _menu->avatarImage(*entry->space))
            paintImageInCircle(*painter, leadRect, *image);
        else
            SpaceAvatar::paintInitial(*painter, leadRect, entry->space->spaceId(),
                SpaceAvatar::initialFor(entry->space->name()), colors.brightness);
    }
    if (entry->current) {
        // From here textRight moves left past each item placed at the right end, and the name gets
        // what remains. QRect::right() is the last pixel inside, hence the 1: from 299 it goes to
        // 283, and the mark covers 284 to 299.
        textRight -= kMenuCheckSize;
        painter->drawPixmap(QPointF(textRight + 1, rect.center().y() + 1 - kMenuCheckSize / 2.0),
            _menu->icon(QStringLiteral("check"), kMenuCheckSize, colors.primary));
        textRight -= Spacing::small;
    }
    const int badgesWidth = spaceBadgesWidth(entry->badges);
    if (badgesWidth > 0) {
        textRight -= badgesWidth;
        paintSpaceBadges(*painter, textRight + 1, rect.center().y() + 1, entry->badges, ratio);
        textRight -= Spacing::small;
    }
    // Wide badges can use up the whole row; the width then stops at 0 instead of turning negative.
    const int textWidth = qMax(0, textRight - textLeft);
    const TextStyle &nameStyle = theme.textTheme.bodyMedium;
    QFont nameFont = nameStyle.font();
    // Set before the metrics are made, because bold text is wider and must be elided by its own
    // widths.
    if (entry->current)
        nameFont.setWeight(QFont::Weight(kMenuBoldWeight));
    const QFontMetrics nameMetrics(nameFont);
    painter->setFont(nameFont);
    painter->setPen(colors.onSurface);
    if (entry->description.isEmpty()) {
        painter->drawText(QRect(textLeft, rect.top(), textWidth, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(entry->text, Qt::ElideRight, textWidth));
    } else {
        const TextStyle &smallStyle = theme.textTheme.bodySmall;
        const QFont smallFont = smallStyle.font();
        const QFontMetrics smallMetrics(smallFont);
        // Both lines are centred as one block: font heights of 20 and 16 in a row of 48 leave 12,
        // so the block starts 6 below the top.
        const int block = nameMetrics.height() + smallMetrics.height();
        const int top = rect.top() + (rect.height() - block) / 2;
        painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(entry->text, Qt::ElideRight, textWidth));
        painter->setFont(smallFont);
        painter->setPen(theme.appColors.textSecondary);
        // One line: a description with line breaks shows its first part.
        const QString oneLine = entry->description.simplified();
        painter->drawText(QRect(textLeft, top + nameMetrics.height(), textWidth, smallMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(oneLine, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// A popup window that still belongs to its parent and is deleted with it. The image cache may be
// null; avatars then stay initials.
SpaceSelectorMenu::SpaceSelectorMenu(NetworkImageCache *images, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , _images(images)
{
    setObjectName(QStringLiteral("spaceSelectorMenu"));
    auto *layout = new QVBoxLayout(this);
    // The margin of 1 at the sides keeps the list off the outline drawn in paintEvent().
    layout->setContentsMargins(1, Spacing::tiny, 1, Spacing::tiny);
    _model = new SpaceMenuModel(this);
    _view = new QListView(this);
    _view->setObjectName(QStringLiteral("spaceSelectorMenuList"));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setModel(_model);
    // The view does not take ownership of its delegate, so the menu is given as its parent.
    _view->setItemDelegate(new SpaceMenuDelegate(this));
    _view->setMouseTracking(true);
    _view->viewport()->setAttribute(Qt::WA_Hover);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    // With the list and its viewport unfilled, the background painted by the menu shows through.
    _view->setAutoFillBackground(false);
    _view->viewport()->setAutoFillBackground(false);
    layout->addWidget(_view);
    connect(_view, &QListView::clicked, this, &SpaceSelectorMenu::activate);
    // Brings in choices made with the keyboard, which do not emit clicked.
    connect(_view, &QListView::activated, this, &SpaceSelectorMenu::activate);
    repaintOnThemeChange(this);
}

void SpaceSelectorMenu::setEntries(QList<SpaceMenuEntry> entries)
{
    _model->setEntries(std::move(entries));
}

// The rectangle is in the coordinates of the list's viewport, and empty if no choosable row has
// the value.
QRect SpaceSelectorMenu::entryRect(const QString &value) const
{
    const QList<SpaceMenuEntry> &list = _model->entries();
    for (int row = 0; row < list.size(); ++row) {
        if (list[row].isChoosable() && list[row].value == value)
            return _view->visualRect(_model->index(row));
    }
    return QRect();
}

// The height at which no row needs scrolling; popup() may grant less.
int SpaceSelectorMenu::contentHeight() const
{
    int height = 0;
    const QStyleOptionViewItem option;
    for (int row = 0; row < _model->rowCount(); ++row)
        height += _view->itemDelegate()->sizeHint(option, _model->index(row)).height();
    const QMargins margins = layout()->contentsMargins();
    return height + margins.top() + margins.bottom();
}

// Opens with the top left corner at the given global point, moved sideways if needed to stay on
// the screen. Entries that do not fit below the point are reached by scrolling.
void SpaceSelectorMenu::popup(const QPoint &globalPos)
{
    QScreen *screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(globalPos, QSize(kWidth, contentHeight()));
    // At least four action rows are kept even close to the lower edge, where the menu may then
    // reach past it. With the screen ending at 1079 and the point at 900, there are 179 minus the
    // spacing to fill.
    const int room = qMax(kActionHeight * 4, available.bottom() - globalPos.y() - Spacing::small);
    resize(kWidth, qMin(contentHeight(), room));
    QPoint at = globalPos;
    // On a screen narrower than the menu the upper bound would fall below the lower one, which
    // qBound() does not allow; the inner qMax() prevents that.
    at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() - kWidth)));
    move(at);
    // Equal rows do not reset the model, so the row picked last time could still be marked.
    _view->clearSelection();
    show();
    // Arrow keys and Enter go to the list from the start.
    _view->setFocus(Qt::PopupFocusReason);
}

// Hiding first makes closed arrive before chosen, so a listener already sees the menu as closed
// when it acts on the value.
void SpaceSelectorMenu::choose(const QString &value)
{
    hide();
    emit chosen(value);
}

void SpaceSelectorMenu::activate(const QModelIndex &index)
{
    const SpaceMenuEntry *entry = _model->entryAt(index.row());
    if (!entry || !entry->isChoosable())
        return;
    choose(entry->value);
}

// Called while painting, so it does not wait: it returns a picture at hand, or null after asking
// for it once. The pointer leads into _avatars and is meant for immediate use, before another
// picture is stored.
const QImage *SpaceSelectorMenu::avatarImage(const Space &space)
{
    const QString address = SpaceAvatar::resolveUrl(space, QString(), kAvatarSize);
    if (address.isEmpty())
        return nullptr;
    const auto found = _avatars.constFind(address);
    if (found != _avatars.constEnd())
        return &*found;
    // Each repaint comes through here, and without this set each would send another request while
    // the first is still loading.
    if (!_images || _requested.contains(address))
        return nullptr;
    _requested.insert(address);
    const qreal ratio = devicePixelRatioF();
    // Asks for device pixels, so the picture stays sharp on dense screens: at a ratio of 1.5, a
    // side of 25 would become 37.5 and round to 38.
    const int pixels = int(std::lround(kAvatarSize * ratio));
    const QUrl url(address);
    if (std::optional<QImage> ready = _images->cached(url, QSize(pixels, pixels))) {
        ready->setDevicePixelRatio(ratio);
        return &*_avatars.insert(address, *ready);
    }
    // A failed load leaves the initial; the address is not asked for again.
    _images->request(url, QSize(pixels, pixels), this, [this, address, ratio](const QImage &image) {
        if (image.isNull())
            return;
        QImage shown = image;
        shown.setDevicePixelRatio(ratio);
        _avatars.insert(address, shown);
        // The rows are painted on the viewport, so that is what must be updated for the picture to
        // replace the initial.
        _view->viewport()->update();
    });
    return nullptr;
}

// Colour and pixel ratio are part of the key, so a new theme or a move to another screen gets a
// fresh pixmap and not a stale one. Opaque black at size 16 and ratio 2 gives
// "check/16/4278190080/2".
const QPixmap &SpaceSelectorMenu::icon(const QString &name, int size, const QColor &color)
{
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba()).arg(ratio);
    auto found = _icons.find(key);
    if (found == _icons.end())
        found = _icons.insert(key, appIconPixmap(name, size, color, ratio));
    return *found;
}

// The one place that reports closing, whether the menu was hidden by choose(), by its owner or by
// a press outside.
void SpaceSelectorMenu::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit closed();
}

// An open popup also receives presses outside it. The base class closes it on such a press, and Qt
// may then replay the press to the widget below. That is blocked on the anchor, which would open
// the menu again, and allowed elsewhere. The attribute is set anew on each press and before the
// base call, as the closing happens there.
void SpaceSelectorMenu::mousePressEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    const bool onAnchor = _anchor && _anchor->isVisible() && _anchor->rect().contains(_anchor->mapFromGlobal(global));
    setAttribute(Qt::WA_NoMouseReplay, onAnchor);
    QWidget::mousePressEvent(event);
}

void SpaceSelectorMenu::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.colorScheme.surfaceContainerHigh);
    painter.setPen(theme.colorScheme.outlineVariant);
    // An outline of width 1 reaches one pixel past the given size, so 1 is taken off: in a menu of
    // 300 by 200 its last lines fall on 299 and 199.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

#include "moc_space_selector_menu.cpp"
