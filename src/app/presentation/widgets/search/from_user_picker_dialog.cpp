/*
 * Lets the user pick one member as a search filter. Typing restarts a debounce timer, its timeout
 * runs load(), and the members found fill a list whose clicked row becomes the answer. load()
 * keeps the search state (_loading, _members, _generation), and refresh() derives from it whether
 * the progress bar, the list or the hint is visible. Rows and buttons end in finish(), which
 * stores the answer before it closes the popup; ask() wraps the whole exchange in one awaitable
 * call. placement() positions the card by its anchor, whose moves and resizes are watched through
 * an event filter.
 */
#include "presentation/widgets/search/from_user_picker_dialog.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/theme_aware.h"
#include "presentation/widgets/users/user_avatar_with_status.h"
#include "theme/app_colors.h"
#include "theme/color_scheme.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Compared with the trimmed text in both load() and refresh(). The hint in refresh() spells the
// number out, so the two have to change together.
constexpr int kMinimumChars = 2;
constexpr int kRowHeight = 48;
constexpr int kPickerContentWidth = 440;
constexpr int kPickerAreaHeight = 280;
// Between the anchor and the card, and the least between the card and the window's edge.
constexpr int kPickerAnchorGap = Spacing::tiny;
constexpr int kPickerWindowMargin = Spacing::small;

// A member row: the shared avatar, the shown name and "@" with the user name,
// painted as plain text.
class MemberRowDelegate : public QStyledItemDelegate
{
public:
    // The list is also the delegate's parent and deletes it, which is why a plain pointer to the
    // list is enough. The image cache has no such tie and is held by a guarded pointer.
    MemberRowDelegate(NetworkImageCache *images, QListWidget *list)
        : QStyledItemDelegate(list)
        , _images(images)
        , _list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return { option.rect.width(), kRowHeight };
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const AppThemeData &theme = appTheme(_list);
        const ColorScheme &colors = theme.colorScheme;
        // Paired with restore() at the end, so the font, pen and render hint set here do not leak
        // into the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state.testFlag(QStyle::State_MouseOver))
            p->fillRect(r, withAlpha(colors.primary, 0.06));
        UserAvatarSpec spec;
        spec.imageUrl = index.data(FromUserPickerDialog::AvatarUrlRole).toString();
        spec.name = index.data(FromUserPickerDialog::ShownNameRole).toString();
        spec.seedId = index.data(FromUserPickerDialog::UserIdRole).toString();
        spec.size = FromUserPickerDialog::kAvatarSize;
        // Centred vertically: a 28 px avatar in a 48 px row starts 10 px below the row's top.
        const QRectF avatar(
            r.left() + Spacing::regular, r.top() + (r.height() - spec.size) / 2.0, spec.size, spec.size);
        user_avatar::paint(*p, avatar, spec, imageFor(spec), theme);

        const int left = int(avatar.right()) + Spacing::regular;
        const int width = r.right() - left - Spacing::regular;
        QFont title = option.font;
        title.setBold(true);
        p->setFont(title);
        p->setPen(colors.onSurface);
        // The row is split at half its height. With 48 px the name takes 6 to 24 and the handle
        // below takes 24 to 42, which leaves 6 px free at both edges.
        p->drawText(QRect(left, r.top() + 6, width, r.height() / 2 - 6), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(title).elidedText(spec.name, Qt::ElideRight, width));
        p->setFont(option.font);
        p->setPen(colors.onSurfaceVariant);
        const QString handle = QStringLiteral("@") + index.data(FromUserPickerDialog::UserNameRole).toString();
        p->drawText(QRect(left, r.top() + r.height() / 2, width, r.height() / 2 - 6), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(option.font).elidedText(handle, Qt::ElideRight, width));
        // The last row gets no separator, as nothing follows it.
        if (index.row() < index.model()->rowCount() - 1) {
            p->setPen(colors.outlineVariant);
            // The half pixel centres the one-pixel line on the row's last pixel line; on a whole
            // coordinate antialiasing would smear it over two.
            p->drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        }
        p->restore();
    }

private:
    // The loaded picture, or null for initials while it loads (asked once per address).
    QImage imageFor(const UserAvatarSpec &spec) const
    {
        const QString address = user_avatar::imageAddress(spec);
        const QUrl url(address);
        if (!_images || address.isEmpty() || !NetworkImageCache::isLoadableAddress(url))
            return {};
        // The lookup and the request below use the same address and pixel size, so the repaint
        // after loading looks for exactly the picture that was asked for.
        const QSize pixels = user_avatar::imagePixelSize(spec.size, _list->devicePixelRatioF());
        if (const std::optional<QImage> cached = _images->cached(url, pixels))
            return *cached;
        // Painting happens far more often than loading, so the set keeps repaints from sending the
        // request again. An address stays in it after a failure too and is not retried by this
        // delegate.
        if (!_asked.contains(address)) {
            _asked.insert(address);
            QPointer<QListWidget> list = _list;
            // The callback holds a guarded pointer to the list and not the delegate, since the
            // answer may come after both are gone. A null image changes nothing on screen and
            // causes no repaint.
            _images->request(url, pixels, _list, [list](const QImage &image) {
                if (list && !image.isNull())
                    list->viewport()->update();
            });
        }
        return {};
    }

    QPointer<NetworkImageCache> _images;
    QListWidget *_list;
    // Mutable because paint() is const and records here which addresses it has asked for.
    mutable QSet<QString> _asked;
};
} // namespace

// `author` fills the field and decides whether the reset button exists. Nothing is searched yet:
// the first load follows the first show event.
FromUserPickerDialog::FromUserPickerDialog(
    std::optional<QString> author, MemberSearch search, NetworkImageCache *images, QWidget *parent)
    : ModalPopup(parent)
    , _search(std::move(search))
    , _title(new QLabel(this))
    , _field(new QLineEdit(this))
    , _progress(new QProgressBar(this))
    , _list(new QListWidget(this))
    , _hint(new QLabel(this))
    , _debounce(new Timer(this))
{
    setObjectName(QStringLiteral("fromUserPicker"));
    // Anchored like a menu: the page stays in sight, a click beside the card dismisses it.
    setBarrierTransparent(true);
    _title->setText(QStringLiteral("Фильтр по пользователю"));
    _title->setProperty("textStyle", QString::fromLatin1(TextStyleName::labelLarge));
    _field->setPlaceholderText(QStringLiteral("Имя, ФИО или @username"));
    _field->setText(author.value_or(QString()));
    // An equal minimum and maximum turn the bar into a busy indicator, since the search reports no
    // progress.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    _hint->setTextFormat(Qt::PlainText);
    _hint->setAlignment(Qt::AlignCenter);
    _list->setFrameShape(QFrame::NoFrame);
    // Move events without a pressed button keep the hovered row current, which the delegate tints.
    _list->setMouseTracking(true);
    _list->setItemDelegate(new MemberRowDelegate(images, _list));
    // Rows lie on the card's own background.
    _list->setAutoFillBackground(false);
    _list->viewport()->setAutoFillBackground(false);

    auto *area = new QWidget(this);
    // The fixed size keeps the card from jumping while the bar, the list and the hint take turns.
    // The list and the hint share the stretch because refresh() does not show both at once.
    area->setFixedSize(kPickerContentWidth, kPickerAreaHeight);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(_progress);
    areaLayout->addWidget(_list, 1);
    areaLayout->addWidget(_hint, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(Spacing::small);
    // Without a filter there is nothing to clear, so the button is not created and resetButton()
    // returns null.
    if (author && !author->trimmed().isEmpty()) {
        _reset = new AppButton(QStringLiteral("Сбросить"), AppButton::Variant::text, this);
        // An empty text that is present means "clear the filter", while the cancel button below
        // passes no value at all and leaves the filter alone.
        connect(_reset, &QPushButton::clicked, this, [this] { finish(QString()); });
        buttons->addWidget(_reset);
    }
    buttons->addStretch(1);
    auto *cancel = new AppButton(QStringLiteral("Отмена"), AppButton::Variant::text, this);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    // The widget is larger than the visible card by the shadow's width on every side, so the
    // margins start with that width. cardRect() takes the same width off again.
    const int inset = kShadow + Spacing::regular;
    layout->setContentsMargins(inset, inset, inset, kShadow + Spacing::small);
    layout->setSpacing(Spacing::small);
    // Holds the widget at its layout's size hint, the size placement() also starts from.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(_title);
    layout->addWidget(_field);
    layout->addWidget(area);
    layout->addLayout(buttons);

    _debounce->setSingleShot(true);
    _debounce->setInterval(kDebounceMs);
    // The text is read when the timer fires, not when a key was pressed, so the search gets the
    // latest state of the field.
    connect(_debounce, &Timer::timeout, this, [this] { launchTask(this, load(_field->text()), "load members"); });
    connect(_field, &QLineEdit::textChanged, this, [this] {
        // Restarting counts the delay from the latest change: edits at 0 and 100 ms lead to one
        // load at about 350 ms.
        _debounce->stop();
        _debounce->start();
    });
    // The name comes from the role data because the item's text holds two lines, the shown name
    // and the handle.
    connect(_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { finish(item->data(UserNameRole).toString()); });
    repaintOnThemeChange(this);
    refresh();
}

FromUserPickerDialog::~FromUserPickerDialog() = default;

// A display name of blanks counts as missing: "  " with the user name "ann" is shown as "@ann".
QString FromUserPickerDialog::shownName(const SpaceMember &member)
{
    const QString name = member.displayName().trimmed();
    return name.isEmpty() ? QStringLiteral("@") + member.username() : name;
}

QCoro::Task<std::optional<QString>> FromUserPickerDialog::ask(
    std::optional<QString> author, MemberSearch search, NetworkImageCache *images, QWidget *anchor)
{
    // The anchor is set before open(), so the first placement can already use it.
    auto *picker = new FromUserPickerDialog(std::move(author), std::move(search), images);
    picker->setAnchor(anchor);
    // The popup goes soon after it closes; its answer is kept here.
    auto answer = std::make_shared<std::optional<QString>>();
    // The slot and this coroutine share the value, so reading it after the wait needs no living
    // picker. It starts out empty, which callers read as dismissed.
    connect(picker, &ModalPopup::finished, picker, [picker, answer](int) { *answer = picker->answer(); });
    picker->open(anchor);
    QCoro::Task<int> closing = picker->result();
    co_await std::move(closing);
    co_return std::optional<QString>(*answer);
}

void FromUserPickerDialog::setAnchor(QWidget *anchor)
{
    // The filter comes off the old anchor first, or its moves would still reach this popup. A null
    // `anchor` just detaches, and placement() then centres the card.
    if (_anchor)
        _anchor->removeEventFilter(this);
    _anchor = anchor;
    if (anchor)
        anchor->installEventFilter(this);
}

bool FromUserPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The event is observed and passed on, not consumed here, so the anchor still handles its own
    // move or resize.
    if (watched == _anchor && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        relayout();
    return ModalPopup::eventFilter(watched, event);
}

QRect FromUserPickerDialog::cardRect() const
{
    return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

// Returns the box of the whole popup including the shadow ring, in the parent's coordinates. It
// tries below the anchor, then above it, and finally pushes the box back into the window.
QRect FromUserPickerDialog::placement(const QRect &area) const
{
    const QSize size = sizeHint().boundedTo(area.size());
    // Limits for the box with its shadow: the visible card keeps its margin to the window's edge,
    // while the shadow ring may reach past that margin.
    const QRect room = area.adjusted(kPickerWindowMargin - kShadow, kPickerWindowMargin - kShadow,
        kShadow - kPickerWindowMargin, kShadow - kPickerWindowMargin);
    QRect box(QPoint(0, 0), size);
    const QWidget *over = parentWidget();
    // An anchor that is absent, hidden or in another window gives no usable position, so the box
    // is centred instead.
    if (!_anchor || !over || !_anchor->isVisible() || _anchor->window() != over->window()) {
        box.moveCenter(area.center());
        return box;
    }
    const QRect anchor(over->mapFromGlobal(_anchor->mapToGlobal(QPoint(0, 0))), _anchor->size());
    // The card's own edge lines up with the anchor's; the shadow lies outside it.
    box.moveLeft(anchor.left() - kShadow);
    // QRect::bottom() is the last pixel inside, hence the + 1. For an anchor at y 100 and 30 px
    // high, the card's edge lands at 130 plus the gap, and the box starts 12 px higher for the
    // shadow.
    box.moveTop(anchor.bottom() + 1 + kPickerAnchorGap - kShadow);
    // Flips above only when the box overflows below and also fits above. If neither side has room
    // it stays below, and the bounds that follow move it.
    if (box.bottom() > room.bottom() && anchor.top() - kPickerAnchorGap - size.height() + kShadow >= room.top())
        box.moveBottom(anchor.top() - 1 - kPickerAnchorGap + kShadow);
    // qBound needs its lower limit not to exceed the upper one, which qMax ensures. In a room from
    // 0 to 299, a 320 px box would get the upper limit -20; qMax raises it to 0 and the box sits
    // at the left edge.
    box.moveLeft(qBound(room.left(), box.left(), qMax(room.left(), room.right() - size.width() + 1)));
    box.moveTop(qBound(room.top(), box.top(), qMax(room.top(), room.bottom() - size.height() + 1)));
    return box;
}

void FromUserPickerDialog::paintEvent(QPaintEvent *)
{
    const AppThemeData &theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    const qreal radius = theme.components.cornerRadius;
    // A soft shadow a little below the card: a few widening, fading outlines.
    const int alphaBase = theme.isDark() ? 60 : 30;
    p.setPen(Qt::NoPen);
    // With a shadow width of 12, i runs 10, 8, 6, 4, 2. The dark theme's alpha goes from 60 * 2 /
    // 12 / 3 = 3 for the outermost shape to 16 for the innermost, and the overlaps add up towards
    // the card. The largest shape reaches i + 2 = 12 px down, exactly the room the widget has.
    for (int i = kShadow - 2; i > 0; i -= 2) {
        QColor shade = theme.colorScheme.shadow;
        shade.setAlpha(alphaBase * (kShadow - i) / kShadow / 3);
        p.setBrush(shade);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    p.setPen(QPen(theme.colorScheme.outlineVariant, 1));
    p.setBrush(theme.components.popupMenuBackground);
    // Drawn last to cover the shadow shapes beneath it. The half-pixel inset puts the one-pixel
    // border on whole pixels.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void FromUserPickerDialog::opened()
{
    _field->setFocus(Qt::PopupFocusReason);
}

void FromUserPickerDialog::showEvent(QShowEvent *event)
{
    ModalPopup::showEvent(event);
    _field->setFocus(Qt::OtherFocusReason);
    // A show event can come more than once, but only the first one starts a search by itself. It
    // uses the same timer as typing, so a quick first keystroke replaces that search and does not
    // add a second.
    if (_started)
        return;
    _started = true;
    // After the first frame, so an existing filter lists its matches.
    _debounce->start();
}

// Searches for `text` and shows the result, unless a newer call has begun by then. The text is
// taken by value because the coroutine outlives the statement that started it.
QCoro::Task<> FromUserPickerDialog::load(QString text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < kMinimumChars) {
        // An answer still on its way is for an older text.
        ++_generation;
        _loading = false;
        _members.clear();
        refresh();
        co_return;
    }
    // Each call takes its own number. If "an" is 4 and "ann" is 5, the answer to 4 finds 5 in
    // _generation and is dropped, and the progress bar stays on for the newer search.
    const int generation = ++_generation;
    _loading = true;
    refresh();
    QPointer<FromUserPickerDialog> self(this);
    QCoro::Task<QList<SpaceMember>> asking = _search(trimmed);
    const QList<SpaceMember> members = co_await std::move(asking);
    // The guard has to be tested first: after the wait the dialog may be destroyed, and the other
    // two conditions read its members.
    if (!self || !isVisible() || generation != _generation)
        co_return;
    _loading = false;
    _members = members;
    refresh();
}

// Rebuilds the lower area from _loading, _members and the field's text, so callers set those first
// and then call this.
void FromUserPickerDialog::refresh()
{
    const bool enough = _field->text().trimmed().size() >= kMinimumChars;
    _progress->setVisible(_loading);
    _list->clear();
    if (!_loading && enough) {
        for (const SpaceMember &member : std::as_const(_members)) {
            // Plain text items: names are never read as markup.
            auto *item = new QListWidgetItem(shownName(member) + QStringLiteral("\n@") + member.username(), _list);
            // The delegate and the click handler read these roles and do not take the two-line
            // item text apart.
            item->setData(UserNameRole, member.username());
            item->setData(UserIdRole, member.userId());
            item->setData(AvatarUrlRole, member.avatarUrl());
            item->setData(ShownNameRole, shownName(member));
        }
    }
    // Exactly one of three things is visible: the bar while loading, the list when there are
    // members, otherwise the hint.
    const bool showList = !_loading && enough && !_members.isEmpty();
    _list->setVisible(showList);
    _hint->setVisible(!_loading && !showList);
    _hint->setText(enough ? QStringLiteral("Пользователи не найдены") : QStringLiteral("Введите минимум 2 символа"));
}

// The answer is stored before done(), because the slot in ask() reads it when the popup reports
// that it finished. An empty text still counts as a value and gives Accepted; std::nullopt gives
// Rejected.
void FromUserPickerDialog::finish(std::optional<QString> answer)
{
    _answer = std::move(answer);
    done(_answer ? Accepted : Rejected);
}

// A search already sent is not cancelled here; load() drops its answer because the popup is no
// longer visible.
void FromUserPickerDialog::hideEvent(QHideEvent *event)
{
    // Closed in any way (an answer, Esc, a click beside it): no load follows.
    _debounce->stop();
    ModalPopup::hideEvent(event);
}

#include "moc_from_user_picker_dialog.cpp"
