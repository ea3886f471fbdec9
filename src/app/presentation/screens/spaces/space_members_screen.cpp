/*
 * Shows the members page of one space: a searchable table of members, tabs for invitations and
 * join requests, and a panel for tags. The data lives in the provider objects in `_deps`; their
 * change signals mostly lead to `rebuild`, which copies the current state into widgets, table
 * model and delegate. Loads go the other way: `startLoad` runs `loadMembersAndTags`, which fills
 * the providers. Clicks painted by the delegate come back as row numbers and are resolved through
 * the model. `buildUi` must run before the first `rebuild`, and coroutines must check that the
 * page still exists after a wait.
 */
#include "presentation/screens/spaces/space_members_screen.h"

#include "core/async/task_launcher.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "core/utils/russian_plural.h"
#include "domain/entities/member_profile_data.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/spaces/space_members_delegate.h"
#include "presentation/screens/spaces/space_members_table_model.h"
#include "presentation/utils/space_refusal_text.h"
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/invites/space_invite_links_tab.h"
#include "presentation/widgets/invites/space_join_requests_tab.h"
#include "presentation/widgets/tags/inline_tag_assigner.h"
#include "presentation/widgets/tags/member_permissions_sheet.h"
#include "presentation/widgets/tags/tag_management_panel.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/draggable_sheet.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/text_theme.h"
#include "theme/theme_controller.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The height of the page's top bar; `kHeaderRowHeight` is that of the table's column header.
constexpr int kHeaderHeight = 56;
constexpr int kHeaderRowHeight = 40;
constexpr int kStateIconSize = 64;
constexpr int kToolIconSize = 22;
constexpr int kSearchIconSize = 18;
constexpr int kColumnParts = 5; // member 3, status 1, local time 1
// Opaque ARGB. `QColor::name()` leaves the alpha out, so the badge's style sheet gets "#f59e0b".
constexpr QRgb kBadgeAmber = 0xFFF59E0B;
constexpr qreal kTagsSheetInitial = 0.7;
constexpr qreal kTagsSheetLeast = 0.4;
constexpr qreal kTagsSheetGreatest = 0.95;
const QString kInvitePermission = QStringLiteral("space:invite_users");
const QString kManagePermission = QStringLiteral("space:manage");

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Stacks an icon and the widgets in `below` in the middle of a new page. The layout reparents what
// is added to it, so callers may pass widgets made without a parent; the returned view then owns
// them.
QWidget *stateView(QWidget *parent, QLabel *icon, const QList<QWidget *> &below)
{
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    // Texts take the full width so they wrap instead of being cut.
    for (QWidget *widget : below)
        layout->addWidget(widget, 0, qobject_cast<QLabel *>(widget) ? Qt::Alignment() : Qt::AlignHCenter);
    layout->addStretch(1);
    layout->setSpacing(Spacing::compact);
    return view;
}
} // namespace

// Builds the widgets, connects the providers, fills the page once from what they already hold and
// only then starts loading. The connections and the first `rebuild` need the model and the widgets
// that `buildUi` creates.
SpaceMembersScreen::SpaceMembersScreen(Dependencies deps, QString spaceId, bool openTagsPanel, QWidget *parent)
    : QWidget(parent)
    , _deps(std::move(deps))
    , _spaceId(std::move(spaceId))
    , _tagsPanelOpen(openTagsPanel)
{
    setObjectName(QStringLiteral("spaceMembersScreen"));
    _searchDebounce = new Timer(this);
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(kSearchDelayMs);
    // The length is checked again when the timer fires, so a text of fewer than two characters
    // never starts a search from here.
    connect(_searchDebounce, &Timer::timeout, this, [this] {
        if (_searchText.size() >= 2)
            startLoad(false);
    });
    buildUi();

    connect(&_deps.members, &SpaceMembersProvider::changed, this, &SpaceMembersScreen::rebuild);
    connect(&_deps.spaces, &SpacesProvider::changed, this, &SpaceMembersScreen::rebuild);
    connect(&_deps.invites, &SpaceInvitesProvider::changed, this, &SpaceMembersScreen::rebuild);
    // The model reads tags through a lookup and keeps no notice of their changes by itself, so it
    // is told after `rebuild` has renewed the lookup and the right to manage tags.
    connect(&_deps.tags, &SpaceTagsProvider::changed, this, [this] {
        rebuild();
        _model->tagsChanged();
    });
    // Presence goes straight to the model and skips `rebuild`, as nothing outside the table
    // depends on it.
    connect(&_deps.presence, &PresenceProvider::changed, _model, &SpaceMembersTableModel::presenceChanged);
    ThemeController::follow(this, [this] { rebuild(); });

    rebuild();
    // Permissions load apart from the member list; the invitation tabs and the tags button depend
    // on them and can appear later than the rows.
    launchTask(this, _deps.tags.ensurePermissionsLoaded(_spaceId, _deps.currentUserId()), "load permissions");
    // The first load runs once the page is on screen.
    Timer::singleShot(0, this, [this] { startLoad(false); });
}

SpaceMembersScreen::~SpaceMembersScreen() = default;

// Gives the noun with a leading space, ready to follow a number. The three forms are those used
// with 1, 2 and 5: "1 участник", "2 участника", "5 участников".
QString SpaceMembersScreen::pluralMembers(int count)
{
    return QLatin1Char(' ')
        + russian_plural::word(
            count, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
}

// While more pages remain, the count is only a lower bound and takes a plus with the fixed plural
// form: 21 loaded rows give "21+ участников", but a complete list of 21 goes through
// `pluralMembers`.
QString SpaceMembersScreen::membersCountText(int count, bool hasMore)
{
    if (hasMore)
        return QString::number(count) + QStringLiteral("+ участников");
    return QString::number(count) + pluralMembers(count);
}

// Zero or less gives an empty text, which `rebuild` takes as the sign to hide the badge. 99 is
// still shown as "99"; from 100 on it is "99+".
QString SpaceMembersScreen::requestsBadgeText(int pendingCount)
{
    if (pendingCount < 1)
        return {};
    return pendingCount >= 100 ? QStringLiteral("99+") : QString::number(pendingCount);
}

// Looks in the list of spaces first and falls back to the current space, which counts only if its
// id matches. The result is a copy, so it stays valid when the provider changes; an empty one
// makes `rebuild` show the "not found" page.
std::optional<Space> SpaceMembersScreen::shownSpace() const
{
    for (const Space &space : _deps.spaces.spaces()) {
        if (space.spaceId() == _spaceId)
            return space;
    }
    const std::optional<Space> &current = _deps.spaces.currentSpace();
    if (current && current->spaceId() == _spaceId)
        return current;
    return std::nullopt;
}

SpaceInviteLinksTab::Services SpaceMembersScreen::invitesServices() const
{
    return { _deps.tags, _deps.members, _deps.share };
}

// The permission alone is not enough: the invitation tabs are built from a `Space`, so the space
// must be known too.
bool SpaceMembersScreen::mayInvite() const
{
    return shownSpace().has_value() && _deps.tags.permissions().has(kInvitePermission);
}

bool SpaceMembersScreen::mayManageSpace() const
{
    return _deps.tags.permissions().has(kManagePermission);
}

QWidget *SpaceMembersScreen::tagsPanel() const
{
    return _panel;
}

// Names the visible state. The body is asked first because the list's own stack keeps a current
// page even while "not found" covers it. The table is the answer when none of the other pages
// matches.
QString SpaceMembersScreen::listState() const
{
    if (_body->currentWidget() == _notFound)
        return QStringLiteral("notFound");
    QWidget *shown = _listStack->currentWidget();
    if (shown == _progressView)
        return QStringLiteral("progress");
    if (shown == _errorView)
        return QStringLiteral("error");
    if (shown == _emptyView)
        return QStringLiteral("empty");
    return QStringLiteral("table");
}

// Creates the fixed widgets and their connections, once. Texts, icons and colours that depend on
// data or theme are left to `rebuild`, as are the invitation and request pages, which exist only
// while the user may invite.
void SpaceMembersScreen::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kHeaderHeight);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(Spacing::small, 0, Spacing::regular, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("membersBack"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(kToolIconSize, kToolIconSize));
    back->setToolTip(QStringLiteral("Назад"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (AppNavigator *navigator = AppNavigator::of(this))
            navigator->pop();
    });
    barLayout->addWidget(back);
    _title = new AppBarTitleWithSubtitle(QString(), std::nullopt, std::nullopt, std::nullopt, bar);
    barLayout->addWidget(_title, 1);
    _tagsButton = new QToolButton(bar);
    _tagsButton->setObjectName(QStringLiteral("membersTagsButton"));
    _tagsButton->setAutoRaise(true);
    _tagsButton->setToolTip(QStringLiteral("Теги и права"));
    _tagsButton->setIconSize(QSize(kToolIconSize, kToolIconSize));
    connect(_tagsButton, &QToolButton::clicked, this, &SpaceMembersScreen::toggleTagsPanel);
    barLayout->addWidget(_tagsButton);
    root->addWidget(bar);

    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("membersTabs"));
    _tabs->setExpanding(false);
    _tabs->setDrawBase(true);
    _tabs->addTab(QStringLiteral("Участники"));
    _tabs->addTab(QStringLiteral("Приглашения"));
    _tabs->addTab(QStringLiteral("Заявки"));
    _requestsBadge = new QLabel(_tabs);
    _requestsBadge->setObjectName(QStringLiteral("requestsBadge"));
    _requestsBadge->setAlignment(Qt::AlignCenter);
    // The badge sits on tab 2, the requests. The handler of `currentChanged` below relies on the
    // same order: 0 members, 1 invitations, 2 requests.
    _tabs->setTabButton(2, QTabBar::RightSide, _requestsBadge);
    root->addWidget(_tabs);

    auto *content = new QHBoxLayout();
    content->setSpacing(0);
    _body = new QStackedWidget(this);
    _notFound = centredLabel(QStringLiteral("Пространство не найдено"), _body);
    _tabPages = new QStackedWidget(_body);
    _body->addWidget(_notFound);
    _body->addWidget(_tabPages);
    // Connected after the tabs are added, because adding the first one already emits
    // `currentChanged` and the members page does not exist at that point. The other two pages may
    // be null, in which case the shown page stays.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        QWidget *page = index == 1 ? _invitesTab.data() : index == 2 ? _requestsTab.data() : _membersTab;
        if (page)
            _tabPages->setCurrentWidget(page);
    });

    _membersTab = new QWidget(_tabPages);
    auto *members = new QVBoxLayout(_membersTab);
    members->setContentsMargins(Spacing::regular, Spacing::compact, Spacing::regular, 0);
    members->setSpacing(Spacing::small);
    _search = new QLineEdit(_membersTab);
    _search->setObjectName(QStringLiteral("membersSearch"));
    _search->setPlaceholderText(QStringLiteral("Поиск по участникам"));
    _search->addAction(QIcon(), QLineEdit::LeadingPosition)->setObjectName(QStringLiteral("searchIcon"));
    _clearAction = _search->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setToolTip(QStringLiteral("Очистить поиск"));
    _clearAction->setVisible(false);
    // `clear()` does not emit `textEdited`, which reports only the user's typing, so the handler
    // is called by hand.
    connect(_clearAction, &QAction::triggered, this, [this] {
        _search->clear();
        onSearchEdited(QString());
    });
    connect(_search, &QLineEdit::textEdited, this, &SpaceMembersScreen::onSearchEdited);
    members->addWidget(_search);
    _hint = new QLabel(QStringLiteral("Введите минимум 2 символа"), _membersTab);
    _hint->setObjectName(QStringLiteral("searchHint"));
    _hint->setVisible(false);
    members->addWidget(_hint);

    _listStack = new QStackedWidget(_membersTab);
    auto *spinner = new Spinner();
    // `stateView` always places an icon label; an empty one fills that place above the spinner.
    _progressView = stateView(_listStack, new QLabel(), { spinner });
    auto *errorIcon = new QLabel();
    errorIcon->setObjectName(QStringLiteral("errorIcon"));
    auto *errorTitle = centredLabel(QStringLiteral("Ошибка загрузки участников"), nullptr);
    errorTitle->setObjectName(QStringLiteral("errorTitle"));
    _errorText = centredLabel(QString(), nullptr);
    _errorText->setObjectName(QStringLiteral("errorText"));
    _retry = new AppButton(QStringLiteral("Повторить"));
    connect(_retry, &AppButton::clicked, this, [this] { startLoad(false); });
    _errorView = stateView(_listStack, errorIcon, { errorTitle, _errorText, _retry });
    auto *emptyIcon = new QLabel();
    emptyIcon->setObjectName(QStringLiteral("emptyIcon"));
    _emptyView = stateView(_listStack, emptyIcon, { centredLabel(QStringLiteral("Участников пока нет"), nullptr) });

    // Rows have no widgets of their own: the model supplies the data, and the delegate paints the
    // cells and reports the clicks.
    _table = new QTableView(_listStack);
    _table->setObjectName(QStringLiteral("membersTable"));
    _model = new SpaceMembersTableModel(_table);
    _delegate = new SpaceMembersDelegate(&_deps.images, _table);
    _table->setModel(_model);
    _table->setItemDelegate(_delegate);
    _table->setShowGrid(false);
    _table->setMouseTracking(true);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    // This only stops cell editors from opening. The view still hands mouse events to the
    // delegate's `editorEvent`, from which the click signals come.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _table->setWordWrap(false);
    _table->verticalHeader()->hide();
    // Fixed sections cannot be dragged by the user but can still be set from code: the heights
    // come from `updateRowHeights` and the widths from `updateColumnWidths`.
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->verticalHeader()->setDefaultSectionSize(SpaceMembersDelegate::kMinRowHeight);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    _table->horizontalHeader()->setHighlightSections(false);
    _table->horizontalHeader()->setFixedHeight(kHeaderRowHeight);
    _table->setFrameShape(QFrame::NoFrame);
    // Connected after `setModel`, and slots run in the order of connection, so the vertical header
    // already knows the new rows when their heights are set.
    connect(_model, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { updateRowHeights(first, last); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { updateRowHeights(0, _model->rowCount() - 1); });
    // A row's height is measured in the member column alone, so changes that miss this column,
    // such as a new status, cost no measuring.
    connect(_model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (topLeft.column() <= SpaceMembersTableModel::MemberColumn
                && bottomRight.column() >= SpaceMembersTableModel::MemberColumn)
                updateRowHeights(topLeft.row(), bottomRight.row());
        });
    connect(_model, &SpaceMembersTableModel::footerChanged, this, &SpaceMembersScreen::updateFooterSpans);
    connect(_delegate, &SpaceMembersDelegate::rowClicked, this, &SpaceMembersScreen::openPermissionsAt);
    connect(_delegate, &SpaceMembersDelegate::avatarClicked, this, &SpaceMembersScreen::openProfileAt);
    connect(_delegate, &SpaceMembersDelegate::chatClicked, this,
        [this](int row) { launchTask(this, openDirectChatAt(row), "open direct chat at"); });
    // Resolves the row to a user id before anything is awaited, since the row may stand for
    // someone else once the answer arrives.
    connect(_delegate, &SpaceMembersDelegate::removeTagClicked, this, [this](int row, const QString &tagId) {
        const SpaceMember *member = _model->memberAt(row);
        if (!member)
            return;
        // The lambda captures nothing and takes its data as parameters: those are copied into the
        // coroutine's frame, while captures would end with the lambda object. After the wait both
        // pointers are checked, as the provider or the page may be gone, and a refusal is shown
        // only if the provider holds an error.
        auto run = [](QPointer<SpaceTagsProvider> tags, QPointer<SpaceMembersScreen> self, QString spaceId,
                       QString removed, QString userId) -> QCoro::Task<> {
            QCoro::Task<bool> removing = tags->unassignTagFromUsers(spaceId, removed, { userId });
            const bool ok = co_await std::move(removing);
            if (!ok && tags && self && tags->error())
                SnackBarHost::of(self)->show(spaceRefusalText(*tags->error()), SnackBarKind::error);
        };
        launchTask(this, run(&_deps.tags, QPointer<SpaceMembersScreen>(this), _spaceId, tagId, member->userId()),
            "unassign tag from users");
    });
    connect(_delegate, &SpaceMembersDelegate::assignTagClicked, this, &SpaceMembersScreen::openTagChoiceAt);
    connect(_delegate, &SpaceMembersDelegate::loadMoreClicked, this, [this] { startLoad(true); });
    _listStack->addWidget(_progressView);
    _listStack->addWidget(_errorView);
    _listStack->addWidget(_emptyView);
    _listStack->addWidget(_table);
    members->addWidget(_listStack, 1);
    _tabPages->addWidget(_membersTab);

    content->addWidget(_body, 1);
    _divider = new QWidget(this);
    _divider->setFixedWidth(1);
    _divider->setAutoFillBackground(true);
    content->addWidget(_divider);
    // The first callback closes the docked panel by clearing the flag and rebuilding; the second
    // opens the editor for the given tag, or for a new one when there is none.
    _panel = new TagManagementPanel(
        _deps.tags, _spaceId,
        [this] {
            _tagsPanelOpen = false;
            rebuild();
        },
        [this](std::optional<SpaceTag> tag) { openTagEditor(std::move(tag)); }, this);
    _panel->setFixedWidth(kTagsPanelWidth);
    content->addWidget(_panel);
    root->addLayout(content, 1);

    // The back arrow and icons follow the theme.
    back->setProperty("iconName", QStringLiteral("arrow_back"));
}

// Brings the page in line with the providers, the theme and the page's own fields. It can run at
// any moment after `buildUi` and as often as needed, so each part either sets a value outright or
// checks what exists before creating, replacing or removing it.
void SpaceMembersScreen::rebuild()
{
    const AppThemeData &theme = appTheme(this);
    const AppColorsExtension colors = appColors(this);
    const std::optional<Space> space = shownSpace();
    const int loaded = int(_deps.members.members().size());
    const bool hasMore = _deps.members.hasMore();
    const QString countText = membersCountText(loaded, hasMore);

    // Title block.
    if (space) {
        const QString name = space->name().trimmed();
        const QString description = space->description().trimmed();
        // A name of blanks only would leave the bar empty, so the page's general title takes its
        // place.
        _title->setTitle(name.isEmpty() ? QStringLiteral("Участники") : name);
        QStringList subtitle { QStringLiteral("Участники"), countText };
        QStringList tooltip { space->name(), countText };
        if (!description.isEmpty()) {
            subtitle << description;
            tooltip << description;
        }
        _title->setSubtitle(subtitle.join(QStringLiteral(" · ")));
        _title->setTooltip(tooltip.join(QLatin1Char('\n')));
        _title->setAccessibilityLabel(space->name() + QStringLiteral(". Участники. ") + countText);
    } else {
        _title->setTitle(QStringLiteral("Участники"));
        _title->setSubtitle(std::nullopt);
        _title->setTooltip(std::nullopt);
        _title->setAccessibilityLabel(QStringLiteral("Участники"));
    }

    const qreal ratio = devicePixelRatioF();
    const bool canManageTags = _deps.tags.canManageTags();
    _tagsButton->setVisible(canManageTags);
    _tagsButton->setIcon(appIcon(QStringLiteral("tag_label"), kToolIconSize, theme.colorScheme.onSurface, ratio));
    if (auto *back = findChild<QToolButton *>(QStringLiteral("membersBack")))
        back->setIcon(appIcon(QStringLiteral("arrow_back"), kToolIconSize, theme.colorScheme.onSurface, ratio));
    // The search icon is the first action because `buildUi` adds it before the clear action;
    // swapping those two would put this icon on the wrong one.
    _search->actions().first()->setIcon(
        appIcon(QStringLiteral("search"), kSearchIconSize, colors.textSecondary, ratio));
    _clearAction->setIcon(appIcon(QStringLiteral("close"), kSearchIconSize, colors.textSecondary, ratio));
    _clearAction->setVisible(!_searchText.isEmpty());
    // The hint is for exactly one character: empty text means the full list, and from two on a
    // search runs.
    _hint->setVisible(_searchText.size() == 1);
    _hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.error.name()));
    if (auto *icon = _errorView->findChild<QLabel *>(QStringLiteral("errorIcon")))
        icon->setPixmap(appIconPixmap(QStringLiteral("error"), kStateIconSize, theme.colorScheme.error, ratio));
    if (auto *title = _errorView->findChild<QLabel *>(QStringLiteral("errorTitle")))
        title->setStyleSheet(QStringLiteral("color: %1; font-weight: 500;").arg(theme.colorScheme.error.name()));
    if (auto *icon = _emptyView->findChild<QLabel *>(QStringLiteral("emptyIcon")))
        icon->setPixmap(appIconPixmap(QStringLiteral("group"), kStateIconSize, colors.textSecondary, ratio));
    _table->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none; padding: 0 %3px; "
                       "font-weight: 500; }")
            .arg(theme.colorScheme.surfaceContainerHigh.name(), colors.textSecondary.name())
            .arg(Spacing::small));
    QPalette dividerPalette = _divider->palette();
    dividerPalette.setColor(QPalette::Window, theme.colorScheme.outlineVariant);
    _divider->setPalette(dividerPalette);

    // Tabs.
    const bool invite = mayInvite();
    _tabs->setVisible(invite);
    if (invite && space) {
        // The space-wide switch follows "space:manage" as it comes and goes.
        if (auto *links = qobject_cast<SpaceInviteLinksTab *>(_invitesTab.data());
            links && links->canManageSpace() != mayManageSpace()) {
            // The tab gets the manage right in its constructor, so a change of that right means a
            // new tab. Whether the old one was on screen is noted first, so that the new page can
            // take its place in the stack and the user stays on the same tab.
            const bool shown = _tabPages->currentWidget() == links;
            links->deleteLater();
            _invitesTab
                = new SpaceInviteLinksTab(_deps.invites, *space, mayManageSpace(), invitesServices(), _tabPages);
            _tabPages->addWidget(_invitesTab);
            if (shown)
                _tabPages->setCurrentWidget(_invitesTab);
        }
        if (!_invitesTab) {
            _invitesTab
                = new SpaceInviteLinksTab(_deps.invites, *space, mayManageSpace(), invitesServices(), _tabPages);
            _tabPages->addWidget(_invitesTab);
        } else if (auto *links = qobject_cast<SpaceInviteLinksTab *>(_invitesTab.data())) {
            // An existing tab is kept and only given the fresh space data, so its own state
            // survives a rebuild.
            links->setSpace(*space);
        }
        if (!_requestsTab) {
            _requestsTab = new SpaceJoinRequestsTab(_deps.invites, _spaceId, _deps.tags, _tabPages);
            _tabPages->addWidget(_requestsTab);
        }
        // Loads only if the provider holds another space. Without this check each rebuild would
        // ask for the invitations again.
        if (_deps.invites.spaceId() != _spaceId)
            launchTask(this, _deps.invites.loadForSpace(_spaceId), "load invitations");
    } else {
        // Going back to tab 0 emits `currentChanged`, which puts the members page on screen before
        // the other two are removed.
        if (_tabs->currentIndex() != 0)
            _tabs->setCurrentIndex(0);
        // The right is gone: so are the tabs and what the invitations holder knew.
        for (QPointer<QWidget> *page : { &_invitesTab, &_requestsTab }) {
            // `deleteLater` destroys the page only when control is back in the event loop, and the
            // `QPointer` would stay set until then. Clearing it at once lets a rebuild in between
            // create a new page instead of using the one about to go.
            if (*page) {
                (*page)->deleteLater();
                *page = nullptr;
            }
        }
        // The provider is cleared only if it holds this space, so the data of another one is left
        // alone.
        if (_deps.invites.spaceId() == _spaceId)
            _deps.invites.clear();
    }
    // A provider that holds another space counts as zero requests here, which hides the badge.
    const int pending = _deps.invites.spaceId() == _spaceId ? _deps.invites.pendingRequestsCount() : 0;
    const QString badge = requestsBadgeText(pending);
    _requestsBadge->setText(badge);
    _requestsBadge->setVisible(!badge.isEmpty());
    _requestsBadge->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 0 5px; font-size: 11px;")
            .arg(QColor::fromRgba(kBadgeAmber).name()));

    _body->setCurrentWidget(space ? static_cast<QWidget *>(_tabPages) : _notFound);
    // The panel needs a known space, the open flag and enough width. The flag is kept while the
    // window is narrow, so the panel returns when it is widened; `resizeEvent` repeats this
    // condition and has to match it.
    const bool panelShown = space && _tagsPanelOpen && width() >= kWideLayout;
    _panel->setVisible(panelShown);
    _divider->setVisible(panelShown);

    // The list.
    _delegate->setCanManageTags(canManageTags);
    // The lookups go in before the members: inserting rows makes `updateRowHeights` measure them
    // at once, and the layout has places for tag chips. The same holds for the right to manage
    // tags set on the delegate above.
    _model->setTagsLookup([tags = &_deps.tags](const QString &userId) { return tags->tagsForUser(userId); });
    _model->setPresenceLookup(
        [presence = &_deps.presence](const QString &userId) { return presence->getPresence(userId); });
    _model->setCurrentUserId(_deps.currentUserId());
    _model->setMembers(_deps.members.members());
    _model->setFooter(_deps.members.isLoading(), _deps.members.hasMore());
    const bool loading = _deps.members.isLoading();
    const std::optional<QString> error = _deps.members.error();
    // Loaded rows win over everything else, so a reload or a failed next page does not take the
    // table away. Without rows, loading comes before an error, and "empty" is left for when
    // neither applies.
    if (loaded > 0)
        _listStack->setCurrentWidget(_table);
    else if (loading)
        _listStack->setCurrentWidget(_progressView);
    else if (error)
        _listStack->setCurrentWidget(_errorView);
    else
        _listStack->setCurrentWidget(_emptyView);
    _errorText->setText(error.value_or(QString()));
    updateColumnWidths();
}

// Takes the text without outer blanks, so "a " counts as one character. `rebuild` updates the hint
// and the clear button at once, while the search waits for a pause in typing: each edit stops the
// timer and two or more characters start it anew. Empty text loads the full list without delay; a
// single character starts no load and leaves the rows as they are.
void SpaceMembersScreen::onSearchEdited(const QString &text)
{
    _searchText = text.trimmed();
    rebuild();
    _searchDebounce->stop();
    if (_searchText.isEmpty()) {
        startLoad(false);
        return;
    }
    if (_searchText.size() >= 2)
        _searchDebounce->start();
}

// Starts a load without waiting for it. `loadMore` asks for the next page; false asks for the list
// from its start, as on opening, searching or retrying.
void SpaceMembersScreen::startLoad(bool loadMore)
{
    // A failure that the holders did not turn into their error is only logged.
    auto run = [](QPointer<SpaceMembersScreen> self, bool more) -> QCoro::Task<> {
        try {
            QCoro::Task<> load = self->loadMembersAndTags(more);
            co_await std::move(load);
        } catch (const std::exception &error) {
            consolePrint(lcPresentation(),
                QStringLiteral("SpaceMembersScreen: load failed: ") + QString::fromUtf8(error.what()));
        }
    };
    launchTask(this, run(QPointer<SpaceMembersScreen>(this), loadMore), "load members");
}

// Loads in steps, as the later ones need the ids from the first: members, then their tags, then
// invitations if permitted, then presence. The page can be destroyed during each wait, so `self`
// is checked before its fields are used again.
QCoro::Task<> SpaceMembersScreen::loadMembersAndTags(bool loadMore)
{
    QPointer<SpaceMembersScreen> self(this);
    QPointer<SpaceMembersProvider> members = &_deps.members; // watched across the loads
    const QString spaceId = _spaceId;
    MemberPageRequest request;
    request.loadMore = loadMore;
    request.limit = kPageSize;
    // With no search text `searchQuery` stays unset, which asks for the unfiltered list.
    if (const QString search = _searchText.trimmed(); !search.isEmpty())
        request.searchQuery = search;
    QCoro::Task<> page = members->loadMembers(spaceId, request);
    co_await std::move(page);
    if (!self || !members)
        co_return;
    // A failure ends the chain only if there are no members at all. If a further page fails, the
    // ones already loaded still get their tags and presence.
    if (members->error() && members->members().isEmpty())
        co_return;
    // Covers the whole loaded list and not just the newest page, so loading more also refreshes
    // tags and presence of the earlier rows.
    QStringList ids;
    ids.reserve(members->members().size());
    for (const SpaceMember &member : members->members())
        ids << member.userId();

    {
        QCoro::Task<> load = _deps.tags.loadForMembers(spaceId, ids);
        co_await std::move(load);
        if (!self)
            co_return;
    }
    // Skipped when the provider already holds this space, for instance because `rebuild` asked for
    // it first.
    if (_deps.tags.permissions().has(kInvitePermission) && _deps.invites.spaceId() != spaceId) {
        QCoro::Task<> load = _deps.invites.loadForSpace(spaceId);
        co_await std::move(load);
        if (!self)
            co_return;
    }
    // The last step needs no check afterwards, as nothing of the page is used once it ends.
    QCoro::Task<> fetch = _deps.presence.fetchPresences(ids);
    co_await std::move(fetch);
}

// On a wide page this flips the docked panel; on a narrow one it opens the same kind of panel in a
// sheet and leaves the flag alone.
void SpaceMembersScreen::toggleTagsPanel()
{
    if (width() >= kWideLayout) {
        _tagsPanelOpen = !_tagsPanelOpen;
        rebuild();
        return;
    }
    auto *sheet = new DraggableSheet(kTagsSheetInitial, kTagsSheetLeast, kTagsSheetGreatest);
    sheet->setObjectName(QStringLiteral("tagsSheet"));
    // The callbacks hold guarded pointers because the sheet or the page may be gone by the time
    // they run. The sheet is dismissed only if `openTagEditor` reports that a page was pushed;
    // otherwise it stays open.
    QPointer<DraggableSheet> guard(sheet);
    QPointer<SpaceMembersScreen> self(this);
    sheet->setContent(new TagManagementPanel(
        _deps.tags, _spaceId,
        [guard] {
            if (guard)
                guard->dismiss();
        },
        [self, guard](std::optional<SpaceTag> tag) {
            // The editor is a page of the navigator under the sheet.
            if (self && self->openTagEditor(std::move(tag)) && guard)
                guard->dismiss();
        }));
    sheet->open(this);
}

void SpaceMembersScreen::openProfileAt(int row)
{
    const SpaceMember *member = _model->memberAt(row);
    if (!member)
        return;
    // The guest sheet is optional. When it is set and returns true, it has dealt with the click
    // and no profile is opened.
    if (_deps.showGuestSheet && _deps.showGuestSheet(this, member->displayName(), member->userId()))
        return;
    std::optional<QString> currentSpaceId;
    if (_deps.spaces.currentSpace())
        currentSpaceId = _deps.spaces.currentSpace()->spaceId();
    _deps.profiles.openProfile(MemberProfileData::fromSpaceMember(*member), currentSpaceId);
}

QCoro::Task<> SpaceMembersScreen::openDirectChatAt(int row)
{
    const SpaceMember *found = _model->memberAt(row);
    if (!found)
        co_return;
    // A copy, because the pointer leads into the model, whose members a rebuild may replace while
    // the chat is being opened.
    const SpaceMember member = *found;
    QPointer<SpaceMembersScreen> self(this);
    QCoro::Task<> open = _deps.conversations.openDirectChatFromMember(
        member.avatarUrl(), member.userId(), member.displayName(), _spaceId);
    co_await std::move(open);
    if (!self)
        co_return;
    // The chat is behind this page: close it.
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pop();
}

void SpaceMembersScreen::openPermissionsAt(int row)
{
    if (const SpaceMember *member = _model->memberAt(row))
        showMemberPermissionsSheet(this, _deps.tags, *member, &_deps.images);
}

// Pushes the editor page and tells whether that worked: false without a navigator, without a page
// factory or when the factory returns null. An empty `tag` stands for a new one. `closed` is
// handed to the factory and not called here.
bool SpaceMembersScreen::openTagEditor(std::optional<SpaceTag> tag, std::function<void(std::optional<SpaceTag>)> closed)
{
    AppNavigator *navigator = AppNavigator::of(this);
    if (!navigator || !_deps.tagEditorPage)
        return false;
    QWidget *page = _deps.tagEditorPage(_spaceId, std::move(tag), std::move(closed));
    if (!page)
        return false;
    navigator->push(page);
    return true;
}

// Opens or closes the tag choice at the "+" of a row. The right is checked again at the click,
// since it may have changed after the row was painted.
void SpaceMembersScreen::openTagChoiceAt(int row, const QRect &anchor)
{
    const SpaceMember *member = _model->memberAt(row);
    if (!member || !_deps.tags.canManageTags())
        return;
    InlineTagAssigner::Context context;
    context.tags = &_deps.tags;
    context.spaceId = _spaceId;
    context.userId = member->userId();
    QPointer<SpaceMembersScreen> self(this);
    // The editor opens without a tag, so it makes a new one, and `done` travels on as its `closed`
    // callback to bring the result back to the choice.
    context.createTag = [self](std::function<void(std::optional<SpaceTag>)> done) {
        if (self)
            self->openTagEditor(std::nullopt, std::move(done));
    };
    // The choice from the last click goes in and the returned one is kept, which is how the next
    // click can toggle it. The viewport is passed along because `anchor` is in its coordinates.
    _tagChoice = InlineTagAssigner::toggleChoice(context, _table->viewport(), anchor, _tagChoice);
}

// Redoes only what depends on the width, the docked panel and the columns, without the cost of a
// full `rebuild`.
void SpaceMembersScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool panelShown = shownSpace() && _tagsPanelOpen && width() >= kWideLayout;
    if (_panel->isVisible() != panelShown) {
        _panel->setVisible(panelShown);
        _divider->setVisible(panelShown);
    }
    updateColumnWidths();
}

// Shares out the width left by the two fixed columns; the member column takes what the division
// leaves over. At 1000 pixels, 904 remain after 48 + 48: status and local time get 180 each, the
// member column 544. Below `kMinTableWidth` the columns stop shrinking and the table scrolls
// sideways.
void SpaceMembersScreen::updateColumnWidths()
{
    const int total = qMax(kMinTableWidth, _table->viewport()->width());
    const int rest = total - SpaceMembersDelegate::kAvatarColumnWidth - SpaceMembersDelegate::kChatColumnWidth;
    const int part = rest / kColumnParts;
    const int memberWidth = rest - 2 * part;
    // Has to be read before the widths are set, as the comparison would otherwise find no change
    // and the rows would keep heights measured for the old width.
    const bool nameWidthChanged = _table->columnWidth(SpaceMembersTableModel::MemberColumn) != memberWidth;
    _table->setColumnWidth(SpaceMembersTableModel::AvatarColumn, SpaceMembersDelegate::kAvatarColumnWidth);
    _table->setColumnWidth(SpaceMembersTableModel::MemberColumn, memberWidth);
    _table->setColumnWidth(SpaceMembersTableModel::StatusColumn, part);
    _table->setColumnWidth(SpaceMembersTableModel::LocalTimeColumn, part);
    _table->setColumnWidth(SpaceMembersTableModel::ChatColumn, SpaceMembersDelegate::kChatColumnWidth);
    if (nameWidthChanged)
        updateRowHeights(0, _model->rowCount() - 1);
}

// Measures the rows from `first` to `last`, both included, cut to what the model has. An empty
// model gives `last` = -1, and the loop does not run.
void SpaceMembersScreen::updateRowHeights(int first, int last)
{
    const int width = _table->columnWidth(SpaceMembersTableModel::MemberColumn);
    if (width <= 0)
        return;
    for (int row = qMax(0, first); row <= last && row < _model->rowCount(); ++row) {
        const int height = _delegate->memberRowHeight(_model->index(row, SpaceMembersTableModel::MemberColumn), width);
        // Setting a height makes the view lay itself out again, so rows that already fit are left
        // alone.
        if (_table->rowHeight(row) != height)
            _table->setRowHeight(row, height);
    }
}

// Footer rows come after the members, from `memberCount()` up to `rowCount()`. With 50 members and
// one footer row, row 50 is spanned; once 100 are loaded it is row 100, and the old span must go
// first or a member row could stay stretched over the table.
void SpaceMembersScreen::updateFooterSpans()
{
    // Footer rows stretch over every column.
    if (_spannedFooterRows > 0)
        _table->clearSpans();
    _spannedFooterRows = 0;
    for (int row = _model->memberCount(); row < _model->rowCount(); ++row) {
        _table->setSpan(row, 0, 1, SpaceMembersTableModel::ColumnCount);
        ++_spannedFooterRows;
    }
}

#include "moc_space_members_screen.cpp"
