/*
 * Shows the pending join requests of one space as a scrolled list of tiles and lets the user
 * approve or reject them singly or in bulk. A changed signal from either provider leads to
 * refresh(), which prunes the selection, lets syncTiles() reuse, create or drop tiles by request
 * id, and picks the page to show. The resulting order goes to the column, which stacks the tiles
 * from cached heights and shows those near the viewport. Clicks travel back through the tile's
 * signals into toggle() or a provider task.
 */
#include "presentation/widgets/invites/space_join_requests_tab.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/common/button_spinner.h"
#include "presentation/widgets/ui_kit/app_avatar.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_chip.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRequestAvatarSize = 40;

QLabel *requestLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, since QLabel would otherwise guess the format and could render markup
    // inside a display name.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("textStyle", QString::fromLatin1(style));
    return label;
}

} // namespace

// Tiles.

bool JoinRequestTile::View::operator==(const View &other) const
{
    // setView() skips its update when this returns true, so a request field that the tile starts
    // to display has to be compared here as well, or its changes stay off the screen.
    const SpaceJoinRequest &a = request;
    const SpaceJoinRequest &b = other.request;
    return busy == other.busy && ticked == other.ticked && tagNames == other.tagNames && a.id == b.id
        && a.spaceId == b.spaceId && a.userId == b.userId && a.displayName == b.displayName
        && a.defaultTagIds == b.defaultTagIds;
}

JoinRequestTile::JoinRequestTile(QWidget *parent)
    : QFrame(parent)
{
    // The object name is the selector of the style sheet below, which keeps the border off the
    // child widgets.
    setObjectName(QStringLiteral("joinRequestTile"));
    setStyleSheet(QStringLiteral("#joinRequestTile { border: 1px solid %1; border-radius: 10px; }")
                      .arg(ThemeController::of(this).current().colorScheme.outlineVariant.name()));
    auto *tick = new QCheckBox(this);
    // clicked comes from the user alone, unlike toggled, so setChecked() in setView() does not
    // loop back into the tab's toggle().
    connect(tick, &QCheckBox::clicked, this, [this](bool on) { emit tickToggled(on); });
    _tick = tick;
    _avatar = new AppAvatar(this);
    static_cast<AppAvatar *>(_avatar)->setDiameter(kRequestAvatarSize);
    _identity = new QWidget(this);
    auto *identity = new QVBoxLayout(_identity);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(Spacing::hairline);
    _name = requestLabel(QString(), TextStyleName::labelLarge, _identity);
    _userId = requestLabel(QString(), TextStyleName::secondary, _identity);
    _chips = new QWidget(_identity);
    auto *chips = new QHBoxLayout(_chips);
    chips->setContentsMargins(0, Spacing::tiny, 0, 0);
    chips->setSpacing(Spacing::tiny);
    identity->addWidget(_name);
    identity->addWidget(_userId);
    identity->addWidget(_chips);
    _reject = new AppButton(QStringLiteral("Отклонить"), AppButton::Variant::text, this);
    _approve = new AppButton(QStringLiteral("Одобрить"), AppButton::Variant::filled, this);
    connect(_reject, &QPushButton::clicked, this, &JoinRequestTile::rejectClicked);
    connect(_approve, &QPushButton::clicked, this, &JoinRequestTile::approveClicked);
    _approveSpinner = new ButtonSpinner(_approve, ButtonSpinner::Place::label);
    arrange();
}

void JoinRequestTile::setView(View view)
{
    // The flag lets the first view through even when it equals a default-constructed one;
    // otherwise the labels and chips would never be filled for it.
    if (_hasView && view == _view)
        return;
    _hasView = true;
    _view = std::move(view);
    const SpaceJoinRequest &request = _view.request;
    const QString name = request.displayLabel();
    auto *avatar = static_cast<AppAvatar *>(_avatar);
    avatar->setName(name);
    // The user id is preferred as the seed because it stays the same when the display name
    // changes; the name stands in when there is no id.
    avatar->setSeed(request.userId.isEmpty() ? name : request.userId);
    // Elided for the width _identity has at this moment, counted as at least 80 px; the tooltip
    // carries the full name.
    _name->setText(fontMetrics().elidedText(name, Qt::ElideRight, std::max(80, _identity->width())));
    _name->setToolTip(name);
    const QString userId = request.userId.trimmed();
    _userId->setVisible(!userId.isEmpty());
    _userId->setText(QStringLiteral("ID: ") + SpaceJoinRequestsTab::shortUserId(userId));
    // The chips are few; they are made again only when the names change.
    QLayout *chips = _chips->layout();
    // takeAt() hands the item over to the caller, so both the item and its chip are deleted here.
    // For the trailing stretch widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < request.defaultTagIds.size(); ++i) {
        // value() yields an empty optional past the end of the list too, so a tag without a name
        // gets the "deleted" caption rather than an out-of-range access.
        const std::optional<QString> tagName = _view.tagNames.value(i);
        auto *chip = new AppChip(tagName.value_or(QStringLiteral("Тег удалён")), _chips);
        chips->addWidget(chip);
    }
    // The stretch keeps the chips at the left at their own width. The loop above removes it again
    // on the next rebuild, so stretches do not pile up.
    static_cast<QHBoxLayout *>(chips)->addStretch(1);
    _chips->setVisible(!request.defaultTagIds.isEmpty());
    auto *tick = static_cast<QCheckBox *>(_tick);
    tick->setChecked(_view.ticked);
    tick->setEnabled(!_view.busy);
    _reject->setEnabled(!_view.busy);
    _approve->setEnabled(!_view.busy);
    _approveSpinner->setBusy(_view.busy);
}

int JoinRequestTile::shapeKey() const
{
    // One bit per feature that changes the height: a wide tile with an id line and no chips gives
    // 4 + 2 = 6. isVisibleTo(this) is used because isVisible() would be false for the children of
    // a tile that is itself hidden off screen.
    return (_wide ? 4 : 0) | (_userId->isVisibleTo(this) ? 2 : 0) | (_chips->isVisibleTo(this) ? 1 : 0);
}

void JoinRequestTile::fitWidth(int width)
{
    if (this->width() != width)
        resize(width, height());
    // On a shown tile resize() has already run resizeEvent() and the arrangement matches, so this
    // does not build the layout a second time.
    if ((width >= kWideTile) != _wide)
        arrange();
}

void JoinRequestTile::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // The layout is rebuilt only when the width crosses 620 px: going from 700 to 650 changes
    // nothing, from 630 to 610 moves the buttons below.
    if ((width() >= kWideTile) != _wide)
        arrange();
}

void JoinRequestTile::arrange()
{
    _wide = width() >= kWideTile;
    // A widget holds one layout at a time, so the old one must go before the new one is installed.
    // Its nested layouts go with it, while the child widgets belong to the tile and survive. On
    // the first call layout() is null, which delete accepts.
    delete layout();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Spacing::compact, Spacing::compact, Spacing::compact, Spacing::compact);
    outer->setSpacing(Spacing::small);
    auto *row = new QHBoxLayout();
    row->setSpacing(Spacing::compact);
    row->addWidget(_tick, 0, Qt::AlignTop);
    row->addWidget(_avatar, 0, Qt::AlignTop);
    row->addWidget(_identity, 1);
    outer->addLayout(row);
    // The buttons either end the first row or form a right-aligned row of their own, which is the
    // height difference that shapeKey() records in its highest bit.
    if (_wide) {
        row->addWidget(_reject, 0, Qt::AlignVCenter);
        row->addWidget(_approve, 0, Qt::AlignVCenter);
    } else {
        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        buttons->addWidget(_reject);
        buttons->addWidget(_approve);
        outer->addLayout(buttons);
    }
}

// The tab.

SpaceJoinRequestsTab::SpaceJoinRequestsTab(
    SpaceInvitesProvider &invites, QString spaceId, SpaceTagsProvider &tags, QWidget *parent)
    : QWidget(parent)
    , _invites(invites)
    , _tags(tags)
    , _spaceId(std::move(spaceId))
{
    setObjectName(QStringLiteral("spaceJoinRequestsTab"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(Spacing::regular, Spacing::regular, Spacing::regular, Spacing::regular);
    root->setSpacing(Spacing::small);

    _title = requestLabel(QStringLiteral("Заявки на вступление"), TextStyleName::labelLarge, this);
    _subtitle = requestLabel(QStringLiteral("Проверяйте людей, которые вступают по ссылкам с подтверждением."),
        TextStyleName::secondary, this);
    _subtitle->setWordWrap(true);
    _approveSelected = new AppButton(QStringLiteral("Одобрить выбранные"), AppButton::Variant::outlined, this);
    _approveSelected->setIconName(QStringLiteral("check"));
    connect(_approveSelected, &QPushButton::clicked, this,
        [this] { launchTask(this, approveSelected(), "approve selected requests"); });
    auto *headerRow = new QHBoxLayout();
    _header = new QVBoxLayout();
    _header->setSpacing(Spacing::tiny);
    _header->addWidget(_title);
    _header->addWidget(_subtitle);
    headerRow->addLayout(_header, 1);
    headerRow->addWidget(_approveSelected, 0, Qt::AlignBottom | Qt::AlignRight);
    root->addLayout(headerRow);

    _actionError = requestLabel(QString(), TextStyleName::error, this);
    _actionError->setWordWrap(true);
    root->addWidget(_actionError);

    _body = new QStackedWidget(this);
    _progress = new QWidget(_body);
    auto *progress = new QVBoxLayout(_progress);
    progress->addWidget(new Spinner(_progress), 0, Qt::AlignCenter);
    _error = new QWidget(_body);
    auto *error = new QVBoxLayout(_error);
    error->addStretch(1);
    _errorText = requestLabel(QString(), TextStyleName::error, _error);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    error->addWidget(_errorText);
    auto *retry = new AppButton(QStringLiteral("Повторить"), AppButton::Variant::outlined, _error);
    connect(retry, &QPushButton::clicked, this,
        [this] { launchTask(this, _invites.loadRequests(_spaceId), "retry join requests"); });
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch(1);
    _empty = new QWidget(_body);
    auto *empty = new QVBoxLayout(_empty);
    empty->addStretch(1);
    QLabel *emptyTitle = requestLabel(QStringLiteral("Новых заявок нет"), TextStyleName::labelLarge, _empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    QLabel *emptyText = requestLabel(
        QStringLiteral("Когда ссылка требует подтверждения, заявки появятся здесь."), TextStyleName::secondary, _empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyText);
    empty->addStretch(1);
    _scroll = new QScrollArea(_body);
    // The scroll area sizes the column itself: the column takes the viewport's width and at least
    // the height reported by its sizeHint().
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() below takes ownership.
    _column = new JoinRequestColumn();
    _scroll->setWidget(_column);
    // Passes the visible part on to the column. Scrolling arrives as valueChanged, a change of
    // content or viewport height as rangeChanged.
    auto follow
        = [this] { _column->setViewport(_scroll->verticalScrollBar()->value(), _scroll->viewport()->height()); };
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, follow);
    _body->addWidget(_progress);
    _body->addWidget(_error);
    _body->addWidget(_empty);
    _body->addWidget(_scroll);
    root->addWidget(_body, 1);

    _loadMore = new AppButton(QStringLiteral("Загрузить ещё"), AppButton::Variant::outlined, this);
    connect(_loadMore, &QPushButton::clicked, this,
        [this] { launchTask(this, _invites.loadRequests(_spaceId, true), "more join requests"); });
    root->addWidget(_loadMore, 0, Qt::AlignHCenter);

    connect(&_invites, &SpaceInvitesProvider::changed, this, &SpaceJoinRequestsTab::refresh);
    connect(&_tags, &SpaceTagsProvider::changed, this, &SpaceJoinRequestsTab::refresh);
    // Shows what the providers already hold; it comes last because refresh() uses the widgets
    // built above.
    refresh();
}

SpaceJoinRequestsTab::~SpaceJoinRequestsTab() = default;

QString SpaceJoinRequestsTab::shortUserId(const QString &userId)
{
    // Trimmed before measuring, so padding does not count. An id of 12 characters stays whole,
    // while the 13 of "ABCDEFGHIJKLM" become "ABCD…JKLM".
    const QString id = userId.trimmed();
    if (id.size() <= 12)
        return id;
    return id.left(4) + QStringLiteral("…") + id.right(4);
}

QStringList SpaceJoinRequestsTab::visibleSelection() const
{
    QStringList visible;
    QSet<QString> held;
    for (const SpaceJoinRequest &request : _invites.joinRequests())
        held.insert(request.id);
    // Walking _selection rather than the requests keeps the order of ticking, which decides who
    // falls into the first 25 of a bulk approval.
    for (const QString &id : _selection) {
        if (held.contains(id))
            visible << id;
    }
    return visible;
}

void SpaceJoinRequestsTab::toggle(const QString &requestId, bool ticked)
{
    if (ticked) {
        // An id that is already selected, or one ticked when 50 are held, is not added. Unticking
        // has no such condition.
        if (!_selection.contains(requestId) && _selection.size() < kMaxSelected)
            _selection << requestId;
    } else {
        _selection.removeAll(requestId);
    }
    refresh();
}

QCoro::Task<> SpaceJoinRequestsTab::approveSelected()
{
    // The ids are fixed before the dialog opens, so the number the user confirms is the number
    // sent, even if the list changes meanwhile. With 30 ticked, the 25 ticked first are taken.
    const QStringList ids = visibleSelection().mid(0, kBulkSize);
    if (ids.isEmpty())
        co_return;
    // The tab can be destroyed while the coroutine is suspended. The pointer lives in the
    // coroutine frame and turns null then, so it has to be tested after each co_await before a
    // member is touched.
    QPointer<SpaceJoinRequestsTab> self(this);
    QCoro::Task<bool> asking
        = AppDialog::ask({ .title = QStringLiteral("Одобрить выбранные заявки?"),
                             .message = QStringLiteral("Будет одобрено заявок: %1.").arg(ids.size()),
                             .confirm = QStringLiteral("Одобрить") },
            this, this);
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    // When this reports failure the selection is left alone, so the user can try again without
    // ticking anew.
    const bool done = co_await _invites.bulkApproveRequests(_spaceId, ids);
    if (!self || !done)
        co_return;
    _selection.clear();
    refresh();
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->show(QStringLiteral("Одобрено заявок: %1").arg(ids.size()));
}

void SpaceJoinRequestsTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // When the content is shorter than the viewport, the scroll bar stays at range 0 to 0 and may
    // emit nothing on a resize, so the new height is passed on here as well.
    _column->setViewport(_scroll->verticalScrollBar()->value(), _scroll->viewport()->height());
}

void SpaceJoinRequestsTab::syncTiles()
{
    const QList<SpaceJoinRequest> requests = _invites.joinRequests();
    QHash<QString, SpaceTag> tagsById;
    for (const SpaceTag &tag : _tags.tags())
        tagsById.insert(tag.id, tag);
    // Serves twice: it skips repeated ids in the loop and afterwards tells which tiles have lost
    // their request.
    QSet<QString> present;
    present.reserve(requests.size());
    QList<JoinRequestTile *> order;
    order.reserve(requests.size());
    const QSet<QString> selected(_selection.begin(), _selection.end());
    for (const SpaceJoinRequest &request : requests) {
        // A repeated id would put the same tile into the order twice, and the column would place
        // it at two offsets.
        if (present.contains(request.id))
            continue;
        present.insert(request.id);
        JoinRequestTile *tile = _tiles.value(request.id);
        if (!tile) {
            tile = new JoinRequestTile(_column);
            // The handlers outlive this loop, so they capture copies of the ids and not the
            // request reference. They stay correct for later updates because a tile keeps its
            // request id for life.
            const QString id = request.id;
            connect(tile, &JoinRequestTile::tickToggled, this, [this, id](bool on) { toggle(id, on); });
            connect(tile, &JoinRequestTile::approveClicked, this, [this, id, space = request.spaceId] {
                launchTask(this, _invites.approveRequest(space, id), "approve request");
            });
            connect(tile, &JoinRequestTile::rejectClicked, this, [this, id, space = request.spaceId] {
                launchTask(this, _invites.rejectRequest(space, id), "reject request");
            });
            _tiles.insert(request.id, tile);
        }
        JoinRequestTile::View view;
        view.request = request;
        view.busy = _invites.isMutatingRequest(request.id);
        view.ticked = selected.contains(request.id);
        for (const QString &tagId : request.defaultTagIds) {
            const auto found = tagsById.constFind(tagId);
            // An unknown tag still adds an empty entry, which keeps tagNames aligned by index with
            // defaultTagIds, as setView() expects.
            view.tagNames << (found == tagsById.constEnd() ? std::nullopt : std::optional<QString>(found->name));
        }
        tile->setView(std::move(view));
        order << tile;
    }
    // Tiles whose request is gone are hidden at once and deleted later. refresh() can run inside a
    // tile's own signal, as it does through toggle(), and a direct delete could destroy the sender
    // while it is still emitting.
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (!present.contains(it.key())) {
            (*it)->hide();
            (*it)->deleteLater();
            it = _tiles.erase(it);
        } else {
            ++it;
        }
    }
    // Must follow the removal in the same pass: until this call the column still lists the dropped
    // tiles, whose pointers remain valid because their deletion is deferred.
    _column->setTiles(order);
}

void SpaceJoinRequestsTab::refresh()
{
    // A request decided elsewhere leaves the selection with the list, so it
    // no longer holds a place among the 50.
    _selection = visibleSelection();
    // Runs after the selection is pruned, since it reads _selection to set the ticks, and before
    // the page is chosen, since that depends on _tiles.
    syncTiles();
    // Held tiles win over loading and error, so fetching a further page or a failed reload leaves
    // the list in view. Spinner, error and empty page appear only when there are no tiles.
    const bool held = !_tiles.isEmpty();
    const bool loading = _invites.isLoadingRequests();
    const std::optional<QString> loadError = _invites.requestsError();
    if (held)
        _body->setCurrentWidget(_scroll);
    else if (loading)
        _body->setCurrentWidget(_progress);
    else if (loadError) {
        _errorText->setText(*loadError);
        _body->setCurrentWidget(_error);
    } else
        _body->setCurrentWidget(_empty);
    const std::optional<QString> actionError = _invites.actionError();
    _actionError->setVisible(actionError.has_value());
    _actionError->setText(actionError ? spaceRefusalText(*actionError) : QString());
    _approveSelected->setEnabled(!visibleSelection().isEmpty());
    _loadMore->setVisible(_invites.hasMoreRequests());
    // Disabled during a load, so that a second click does not start another one.
    _loadMore->setEnabled(!loading);
}

// The column.

JoinRequestColumn::JoinRequestColumn(QWidget *parent)
    : QWidget(parent)
{
}

int JoinRequestColumn::heightOf(JoinRequestTile *tile)
{
    // Cached heights hold for a single column width; a new width empties the cache.
    if (_heightsWidth != width()) {
        _heights.clear();
        _heightsWidth = width();
    }
    // Tiles with equal keys share one measurement, so 200 tiles in two shapes are measured twice.
    // This relies on the tile's labels being single-line: a wrapping label would make the height
    // depend on its text, which the key does not cover. The tile must already be arranged for this
    // width, which place() sees to.
    const int key = tile->shapeKey();
    const auto found = _heights.constFind(key);
    if (found != _heights.constEnd())
        return *found;
    ++_measured;
    const int height = tile->hasHeightForWidth() ? tile->heightForWidth(width()) : tile->sizeHint().height();
    _heights.insert(key, height);
    return height;
}

void JoinRequestColumn::setTiles(const QList<JoinRequestTile *> &tiles)
{
    QList<int> keys;
    keys.reserve(tiles.size());
    for (JoinRequestTile *tile : tiles)
        keys << tile->shapeKey();
    // Equal tiles and shapes still need placing when the width differs from the one last measured.
    // _heightsWidth starts at -1, so the first call is not skipped.
    if (tiles == _tiles && keys == _keys && _heightsWidth == width())
        return;
    _tiles = tiles;
    _keys = std::move(keys);
    place();
}

void JoinRequestColumn::place()
{
    // One entry more than there are tiles; the last one marks the end. Heights 60 and 90 with the
    // gap of 8 give the offsets 0, 68, 166 and a total of 158.
    _offsets.resize(_tiles.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
        JoinRequestTile *tile = _tiles.at(i);
        // A tile's width decides its shape; give it the width before measuring.
        tile->fitWidth(width());
        // Read again because fitWidth() may have changed the arrangement. Stale keys would make
        // the next setTiles() place everything anew.
        _keys[i] = tile->shapeKey();
        const int height = heightOf(tile);
        _offsets[i] = y;
        tile->setGeometry(0, y, width(), height);
        y += height + kGap;
    }
    _offsets[_tiles.size()] = y;
    // The gap after the last tile is taken off; without tiles y is 0 and the floor prevents a
    // total of -8.
    const int total = std::max(0, y - kGap);
    // The scroll area is told only about a real change of height, which spares it a relayout on
    // the other updates.
    if (total != _total) {
        _total = total;
        updateGeometry();
    }
    // Placing can move other tiles into the range or bring in new ones, so visibility is settled
    // again.
    showNearViewport();
}

void JoinRequestColumn::setViewport(int top, int height)
{
    if (top == _viewTop && height == _viewHeight)
        return;
    _viewTop = top;
    _viewHeight = height;
    showNearViewport();
}

void JoinRequestColumn::showNearViewport()
{
    // One screen above and below stays shown, so a scroll step finds its tiles ready.
    const int from = _viewTop - _viewHeight;
    // The floor of 1 keeps the range non-empty before a viewport height is known: with top and
    // height 0 it ends at 2, so the first tile is still shown.
    const int to = _viewTop + 2 * std::max(_viewHeight, 1);
    // Finds the last tile starting at or before `from`; the end entry is left out of the search,
    // so place() must have filled _offsets before. With 100 tiles at a step of 68, top 1000 and
    // height 500, the range is 500 to 2000: first is 7 (offset 476), last is 30 (offset 2040), and
    // tiles 7 to 29 are shown.
    const auto first = std::upper_bound(_offsets.begin(), _offsets.end() - 1, from) - _offsets.begin() - 1;
    const auto last = std::lower_bound(_offsets.begin(), _offsets.end() - 1, to) - _offsets.begin();
    for (qsizetype i = 0; i < _tiles.size(); ++i) {
        // first is -1 when `from` lies above the column, hence the clamp to 0.
        const bool near = i >= std::max<qsizetype>(first, 0) && i < last;
        // Visibility is set only where it differs, because showing and hiding widgets costs events
        // and repaints.
        if (_tiles.at(i)->isVisibleTo(this) != near)
            _tiles.at(i)->setVisible(near);
    }
}

int JoinRequestColumn::shownCount() const
{
    int shown = 0;
    for (JoinRequestTile *tile : _tiles)
        shown += tile->isVisibleTo(this) ? 1 : 0;
    return shown;
}

QSize JoinRequestColumn::sizeHint() const
{
    // The width is left at 0 so that the column never forces horizontal scrolling.
    return QSize(0, _total);
}

void JoinRequestColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Heights depend on the width alone. A pure height change usually follows from the column's
    // own total, and placing again would gain nothing.
    if (event->size().width() != event->oldSize().width())
        place();
}

#include "moc_space_join_requests_tab.cpp"
