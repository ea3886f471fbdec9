#include "presentation/screens/main/main_screen.h"

#include "core/time/clock.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/account_routes.h"
#include "presentation/screens/account/delete_account_flow.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/widgets/common/app_bar_title_with_subtitle.h"
#include "presentation/widgets/common/connection_status_banner.h"
#include "presentation/widgets/ui_kit/app_button.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/spinner.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int kSideColumnWidth = 260;
constexpr int kPaneMargin = 12;
} // namespace

MainScreen::MainScreen(AuthProvider *auth, SpacesProvider *spaces, SpaceMembersProvider *members,
    ConnectionStatusProvider *connectionStatus, AccountMenu accountMenu, SpaceSelector::Dependencies switcher,
    QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _spaces(spaces)
    , _members(members)
    , _accountDeps(std::move(accountMenu))
{
    setObjectName(QStringLiteral("mainScreen"));
    _stack = new QStackedLayout(this);

    _progressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(_progressPage), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progressPage);

    _contentPage = new QWidget(this);
    auto *row = new QHBoxLayout(_contentPage);
    row->setContentsMargins(kPaneMargin, kPaneMargin, 0, 0);
    row->setSpacing(0);
    // The side column: the space switcher on top; the conversations join it later.
    _sideColumn = new QWidget(_contentPage);
    _sideColumn->setObjectName(QStringLiteral("sideColumn"));
    _sideColumn->setFixedWidth(kSideColumnWidth);
    auto *column = new QVBoxLayout(_sideColumn);
    column->setContentsMargins(0, 0, 0, 0);
    if (!switcher.spaces)
        switcher.spaces = spaces;
    if (!switcher.settingsPage)
        switcher.settingsPage = _accountDeps.editSpacePage;
    _selector = new SpaceSelector(std::move(switcher), _sideColumn);
    column->addWidget(_selector);
    column->addStretch(1);
    row->addWidget(_sideColumn);

    auto *pane = new QWidget(_contentPage);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(kPaneMargin * 2, kPaneMargin * 2, kPaneMargin * 2, kPaneMargin);
    auto *header = new QHBoxLayout();
    _title = new AppBarTitleWithSubtitle(QString(), std::nullopt, std::nullopt, std::nullopt, pane);
    header->addWidget(_title, 1);
    _accountButton = new AppButton(QStringLiteral("Аккаунт"), AppButton::Variant::text, pane);
    header->addWidget(_accountButton);
    _signOut = new AppButton(QStringLiteral("Выход"), AppButton::Variant::text, pane);
    _signOut->setDestructive(true);
    header->addWidget(_signOut);
    paneLayout->addLayout(header);
    // Under the header: the space's content, or the create-space form while
    // the user has no space (so the account menu and sign-out stay at hand).
    _paneStack = new QStackedLayout();
    _paneBody = new QWidget(pane);
    _paneStack->addWidget(_paneBody);
    paneLayout->addLayout(_paneStack, 1);
    row->addWidget(pane, 1);
    _stack->addWidget(_contentPage);
    connect(_signOut, &QPushButton::clicked, this, [this] {
        auto task = signOut();
        Q_UNUSED(task)
    });
    buildAccountMenu();

    // Laid over the top edge, full width; it sets its own height as it slides.
    _banner = new ConnectionStatusBanner(connectionStatus, this);
    _banner->raise();

    if (_auth)
        connect(_auth, &AuthProvider::changed, this, &MainScreen::rebuild);
    if (_spaces)
        connect(_spaces, &SpacesProvider::changed, this, &MainScreen::rebuild);
    rebuild();
}

MainScreen::~MainScreen() = default;

void MainScreen::buildAccountMenu()
{
    _accountMenu = new QMenu(this);
    _accountMenu->setObjectName(QStringLiteral("accountMenu"));
    connect(_accountMenu->addAction(QStringLiteral("Безопасность")), &QAction::triggered, this,
        [this] { openRoute(AccountRoutes::security); });
    if (_accountDeps.addEntries)
        _accountDeps.addEntries(*_accountMenu);
    connect(_accountMenu->addAction(QStringLiteral("Отладочные логи")), &QAction::triggered, this,
        [this] { openRoute(AccountRoutes::debugLogs); });
    _accountMenu->addSeparator();
    connect(_accountMenu->addAction(QStringLiteral("Удалить аккаунт")), &QAction::triggered, this, [this] {
        auto task = deleteAccount();
        Q_UNUSED(task)
    });
    // Shown without waiting for it: the menu runs no event loop of its own.
    connect(_accountButton, &QPushButton::clicked, this,
        [this] { _accountMenu->popup(_accountButton->mapToGlobal(QPoint(0, _accountButton->height()))); });
}

QAction *MainScreen::accountAction(const QString &text) const
{
    for (QAction *action : _accountMenu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void MainScreen::openRoute(const QString &route)
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamed(route);
}

QCoro::Task<> MainScreen::deleteAccount()
{
    if (_deletingAccount)
        co_return;
    QPointer<MainScreen> self(this);
    _deletingAccount = true;
    DeleteAccountFlowDependencies deps;
    deps.deletion = _accountDeps.deletion;
    deps.auth = _auth;
    deps.spaces = _spaces;
    deps.members = _members;
    deps.tags = _accountDeps.tags;
    deps.invites = _accountDeps.invites;
    deps.conversations = _accountDeps.conversations;
    deps.editSpacePage = _accountDeps.editSpacePage;
    co_await showDeleteAccountFlow(this, deps);
    if (self)
        _deletingAccount = false;
}

void MainScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _banner->setGeometry(0, 0, width(), _banner->height());
    _banner->raise();
}

bool MainScreen::isShowingProgress() const
{
    return _stack->currentWidget() == _progressPage;
}

CreateSpaceScreen *MainScreen::createSpacePage() const
{
    return _createPage && _paneStack->currentWidget() == _createPage ? _createPage.data() : nullptr;
}

bool MainScreen::isShown() const
{
    return isVisible() || AppNavigator::of(this);
}

void MainScreen::rebuild()
{
    // A creation in progress keeps its form until its avatar is attached too.
    if (_createPage && _createPage->isCreating())
        return;
    const bool signedIn = _auth && _auth->state() == AuthState::authenticated;
    if (signedIn && _spaces && !_spaces->isLoading() && _spaces->spaces().isEmpty() && !_spaces->error()
        && _accountDeps.createSpacePage) {
        // No space at all: the create-space form stands in for the layout.
        if (!_createPage) {
            _createPage = _accountDeps.createSpacePage();
            _paneStack->addWidget(_createPage);
            connect(_createPage, &CreateSpaceScreen::succeeded, this, &MainScreen::rebuild);
        }
        _paneStack->setCurrentWidget(_createPage);
        _sideColumn->hide();
        _title->setTitle(QString());
        _title->setSubtitle(_auth->user() ? std::optional<QString>(_auth->user()->displayName()) : std::nullopt);
        _stack->setCurrentWidget(_contentPage);
        return;
    }
    _sideColumn->show();
    if (_createPage) {
        _paneStack->removeWidget(_createPage);
        _createPage->deleteLater();
        _createPage = nullptr;
        _paneStack->setCurrentWidget(_paneBody);
    }
    if (!signedIn || !_spaces || _spaces->isLoading()) {
        _stack->setCurrentWidget(_progressPage);
        return;
    }
    const QList<Space> &spaces = _spaces->spaces();
    const std::optional<Space> &current = _spaces->currentSpace();
    if (!spaces.isEmpty() && !current) {
        // Spaces without a current one: the first becomes current.
        _stack->setCurrentWidget(_progressPage);
        Timer::singleShot(0, this, [this] {
            if (_spaces && !_spaces->spaces().isEmpty() && !_spaces->currentSpace())
                _spaces->selectSpace(_spaces->spaces().first().spaceId());
        });
        return;
    }

    _title->setTitle(current ? current->name() : QString());
    _title->setSubtitle(_auth->user() ? std::optional<QString>(_auth->user()->displayName()) : std::nullopt);
    _stack->setCurrentWidget(_contentPage);
}

QCoro::Task<> MainScreen::signOut()
{
    if (_signingOut)
        co_return;
    QPointer<MainScreen> self(this);
    auto *dialog = new AppDialog();
    dialog->setTitle(QStringLiteral("Выход"));
    dialog->setMessage(QStringLiteral("Вы действительно хотите выйти из аккаунта?"));
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    dialog->addButton(QStringLiteral("Выйти"), AppButton::Variant::filled, ModalPopup::Accepted)->setDestructive(true);
    dialog->setDismissResult(-1);
    dialog->open(this);
    const int answer = co_await dialog->result();
    if (!self || answer != ModalPopup::Accepted || _signingOut)
        co_return;

    _signingOut = true;
    // The user's data goes before the server is told, so nothing of it shows afterwards.
    QPointer<SpacesProvider> spaces = _spaces;
    if (spaces)
        co_await spaces->clear();
    if (!self)
        co_return;
    if (_accountDeps.conversations)
        _accountDeps.conversations->clear();
    if (_members)
        _members->reset();
    if (_accountDeps.tags)
        _accountDeps.tags->clear();
    if (_accountDeps.invites)
        _accountDeps.invites->clear();
    QPointer<AuthProvider> auth = _auth;
    if (auth)
        co_await auth->logout();
    if (self)
        _signingOut = false;
}
