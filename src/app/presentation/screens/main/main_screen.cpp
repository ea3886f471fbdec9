/*
 * Runs the main window of a signed-in user: it picks the page to show, lays out the panels for
 * wide or narrow windows, and loads the messages of the selected conversation. Provider signals
 * drive it: rebuild picks between progress, first-space form and work layout, and relayout places
 * the panels by hand. After the first frame, changes of space or conversation start
 * initializeData, which may overlap with earlier runs and so checks the state again after waiting.
 * Search navigation loads its own messages and holds that automatic load back. Panels call back
 * through guarded pointers, since they are deleted later than they are replaced.
 */
#include "presentation/screens/main/main_screen.h"

#include "core/async/task_launcher.h"
#include "core/events/state_wait.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "domain/entities/auth_state.h"
#include "domain/services/draft_service.h"
#include "presentation/providers/appearance_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/call_overview.h"
#include "presentation/providers/connection_status_provider.h"
#include "presentation/providers/conversation_info_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/hovered_message_provider.h"
#include "presentation/providers/member_profile_provider.h"
#include "presentation/providers/message_search_provider.h"
#include "presentation/providers/messages_provider.h"
#include "presentation/providers/notification_provider.h"
#include "presentation/providers/presence_provider.h"
#include "presentation/providers/search_ui_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/providers/thread_provider.h"
#include "presentation/screens/conversations/conversation_info_panel.h"
#include "presentation/screens/main/main_screen_call_banner.h"
#include "presentation/screens/spaces/create_space_screen.h"
#include "presentation/services/network_image_cache.h"
#include "presentation/widgets/calls/call_banner.h"
#include "presentation/widgets/common/connection_status_banner.h"
#include "presentation/widgets/notifications/notification_overlay.h"
#include "presentation/widgets/spaces/space_selector.h"
#include "presentation/widgets/ui_kit/app_icon.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/theme_controller.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kDrawerTabLeft = 276;
constexpr int kDrawerTabTop = 8;
constexpr int kDrawerTabWidth = 40;
constexpr int kDrawerTabHeight = 36;
constexpr qint64 kDrawerFrameMs = 16;

// A plain coloured block: the divider, the handle's line, the scrim.
class MainScreenFill : public QWidget
{
public:
    // The colour is a function asked at each paint, so a new theme needs a repaint and no new
    // widget. A lineWidth of 0 fills the whole widget; a larger one draws a centred vertical line,
    // so a width of 9 with a line of 1 paints at x 4 and leaves the rest as a grab area.
    MainScreenFill(std::function<QColor()> color, QWidget *parent, int lineWidth = 0)
        : QWidget(parent)
        , _color(std::move(color))
        , _lineWidth(lineWidth)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (_lineWidth <= 0) {
            painter.fillRect(rect(), _color());
            return;
        }
        painter.fillRect(QRect((width() - _lineWidth) / 2, 0, _lineWidth, height()), _color());
    }

private:
    std::function<QColor()> _color;
    int _lineWidth;
};

// Joins kind and id so that two panels of different kinds with the same id get different keys. A
// kind with the value 1 and the id "t7" give "1:t7".
QString rightPanelKey(MainScreen::RightPanel kind, const QString &id)
{
    return QString::number(static_cast<int>(kind)) + QLatin1Char(':') + id;
}
} // namespace

// Caps the stored width for the current window. With a smaller kMinRightPanel, a window of 1200
// allows 1200 - 645 = 555, while one of 1600 allows half, 800, since 955 is above that. The inner
// max keeps the upper bound of the clamp from falling below the lower one, which std::clamp
// requires. A stored width under the limit is returned as it is, even below the minimum.
int MainScreen::rightPanelWidth(double stored, int width)
{
    const int limit = std::clamp(width - 645, kMinRightPanel, std::max(kMinRightPanel, width / 2));
    return std::min(static_cast<int>(stored), limit);
}

// The mixin reads deps.messages before deps is moved from, because base classes are initialised
// before members. Its callback tests _pane, which stays null until the first relayout builds it.
MainScreen::MainScreen(Dependencies deps, QWidget *parent)
    : QWidget(parent)
    , MainScreenScrollMixin(deps.messages, *this,
          [this] {
              if (_pane)
                  _pane->setShowScrollToBottom(showScrollToBottom());
          })
    , _deps(std::move(deps))
{
    setObjectName(QStringLiteral("mainScreen"));
    setFocusPolicy(Qt::StrongFocus);
    _stack = new QStackedLayout(this);

    _progressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(_progressPage), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progressPage);

    // From top to bottom: the held incoming call, the call banner slot, the layout.
    _workColumn = new QWidget(this);
    auto *column = new QVBoxLayout(_workColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // These three factories are called without a further test, so the screen can't be built
    // without them.
    Q_ASSERT(_deps.pendingCallBanner && _deps.callBanner && _deps.callHandling);
    _pendingBanner = _deps.pendingCallBanner(_workColumn);
    _callBanner = new MainScreenCallBanner(
        MainScreenCallBanner::Sources { _deps.calls, _deps.callBanner, _deps.clock }, _workColumn);
    _workPage = new QWidget(_workColumn);
    _workPage->setObjectName(QStringLiteral("mainWorkingLayout"));
    // Its children are placed by hand: a banner coming or going lays them out again.
    _workPage->installEventFilter(this);
    column->addWidget(_pendingBanner);
    column->addWidget(_callBanner);
    column->addWidget(_workPage, 1);
    _stack->addWidget(_workColumn);
    // Takes the theme by reference and looks up the colour when called, so the divider and the
    // handle follow a change of theme.
    const auto lineColor = [&theme = _deps.theme] { return theme.current().colorScheme.outlineVariant; };
    _divider = new MainScreenFill(lineColor, _workPage);
    _handle = new MainScreenFill(lineColor, _workPage, 1);
    _handle->setObjectName(QStringLiteral("rightPanelHandle"));
    _handle->setCursor(Qt::SplitHCursor);
    _handle->installEventFilter(this);
    _handle->hide();
    _scrim = new MainScreenFill(
        [] {
            QColor scrim(Qt::black);
            scrim.setAlphaF(0.5f);
            return scrim;
        },
        _workPage);
    _scrim->setObjectName(QStringLiteral("drawerScrim"));
    // The scrim has no click signal of its own; the filter turns a released mouse button on it
    // into closing the drawer.
    _scrim->installEventFilter(this);
    _scrim->hide();
    _drawer = new QWidget(_workPage);
    _drawer->setObjectName(QStringLiteral("conversationsDrawer"));
    _drawer->hide();
    _drawerClose = new QToolButton(_drawer);
    _drawerClose->setObjectName(QStringLiteral("drawerCloseTab"));
    _drawerClose->setIconSize(QSize(18, 18));
    // The icon is made for one colour and one pixel ratio, so it has to be made again for a new
    // theme. The update call also repaints the screen.
    const auto refreshIcons = [this] {
        const AppThemeData &theme = _deps.theme.current();
        _drawerClose->setIcon(appIcon(QStringLiteral("close"), 18, theme.colorScheme.onSurface, devicePixelRatioF()));
        update();
    };
    connect(&_deps.theme, &ThemeController::themeChanged, this, refreshIcons);
    refreshIcons();
    _drawerClose->setAutoRaise(true);
    _drawerClose->setStyleSheet(QStringLiteral("QToolButton { background: palette(window); border: none;"
                                               " border-top-right-radius: 8px; border-bottom-right-radius: 8px; }"));
    _drawerClose->setGeometry(kDrawerTabLeft, kDrawerTabTop, kDrawerTabWidth, kDrawerTabHeight);
    connect(_drawerClose, &QToolButton::clicked, this, &MainScreen::toggleConversationsPanel);
    _drawerTimer = new Timer(this);
    _drawerTimer->setInterval(kDrawerFrameMs);
    // Each tick works out the openness from the elapsed time, not from the number of ticks, so
    // late ticks don't lengthen the slide. From 0.4 towards 1 with an eased progress of 0.5, the
    // drawer stands at 0.4 + 0.6 * 0.5 = 0.7. Time past the end is cut to 1, so the last tick
    // lands on the target before the timer stops.
    connect(_drawerTimer, &Timer::timeout, this, [this] {
        const double t = std::min(1.0, double(_deps.clock.elapsedMs() - _drawerSlideStart) / double(kDrawerSlideMs));
        const double target = _drawerOpen ? 1.0 : 0.0;
        const double eased = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
        placeDrawer(_drawerSlideFrom + (target - _drawerSlideFrom) * eased);
        if (t >= 1.0)
            _drawerTimer->stop();
    });

    _notificationOverlay = new NotificationOverlay(_deps.bus, this);
    // Laid over the top edge, full width; it sets its own height as it slides.
    _banner = new ConnectionStatusBanner(_deps.connectionStatus, this);

    _searchUi = _deps.makeSearchUi();
    _messageSearch = _deps.makeMessageSearch();
    Q_ASSERT(_searchUi && _messageSearch);
    // The functions in this set may be empty, so the code tests them before calling and, for
    // opening a profile, falls back to MemberProfileProvider.
    _profile = _deps.memberProfile(this);
    initScrollHandling();

    connect(&_deps.auth, &AuthProvider::changed, this, &MainScreen::rebuild);
    connect(&_deps.spaces, &SpacesProvider::changed, this, &MainScreen::rebuild);
    connect(_searchUi.get(), &SearchUiProvider::changed, this, &MainScreen::rebuildSearchOverlay);
    connect(&_deps.threads, &ThreadProvider::changed, this, &MainScreen::relayout);
    connect(&_deps.info, &ConversationInfoProvider::changed, this, &MainScreen::relayout);
    // The revision has to rise before relayout: it is part of the profile panel's key, and an
    // unchanged key would keep the old panel.
    connect(&_deps.profiles, &MemberProfileProvider::changed, this, [this] {
        ++_profileRevision;
        relayout();
    });
    // Translates Qt's application states into the screen's own. No Qt state maps to detached here.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            didChangeAppLifecycleState(Lifecycle::resumed);
            break;
        case Qt::ApplicationInactive:
            didChangeAppLifecycleState(Lifecycle::inactive);
            break;
        case Qt::ApplicationHidden:
            didChangeAppLifecycleState(Lifecycle::hidden);
            break;
        case Qt::ApplicationSuspended:
            didChangeAppLifecycleState(Lifecycle::paused);
            break;
        }
    });
    // Created before the first rebuild but started in afterFirstFrame. It gets isShown as a
    // function because the answer changes over the screen's life.
    _calls = _deps.callHandling(this, [this] { return isShown(); });
    rebuild();
    // The two start steps run after the first frame.
    Timer::singleShot(0, this, [this] { afterFirstFrame(); });
}

MainScreen::~MainScreen()
{
    // Call and scroll handling are shut down first, while the providers and search objects are
    // still there. The message store outlives the screen, so it is deactivated here and does not
    // stay active for a conversation no longer in view.
    _calls->disposeCallHandling();
    disposeScrollHandling();
    _deps.messages.deactivate();
    _messageSearch->dispose();
    _searchUi->dispose();
}

// Null until the first relayout has built the conversations panel.
SpaceSelector *MainScreen::spaceSelector() const
{
    return _panel ? _panel->spaceSelector() : nullptr;
}

// Being hidden does not count as gone while a navigator is still found for the screen. Delayed and
// awaited work checks this, so it can go on when the screen is merely not visible.
bool MainScreen::isShown() const
{
    return isVisible() || AppNavigator::of(this);
}

// Needs both a running load and no list so far. If the first load ends without a list the wait is
// over too, and rebuild can go on to its other cases.
bool MainScreen::isWaitingForFirstSpaces() const
{
    return _deps.spaces.isLoading() && !_deps.spaces.hasLoadedList();
}

bool MainScreen::isShowingProgress() const
{
    return _stack->currentWidget() == _progressPage;
}

// Gives the form only while it is the page in view, so an existing form behind another page reads
// as null.
CreateSpaceScreen *MainScreen::createSpacePage() const
{
    return _createPage && _stack->currentWidget() == _createPage ? _createPage.data() : nullptr;
}

std::optional<QString> MainScreen::currentSpaceId() const
{
    if (!_deps.spaces.currentSpace())
        return std::nullopt;
    return _deps.spaces.currentSpace()->spaceId();
}

// ---------------------------------------------------------------------------
// What shows

void MainScreen::rebuild()
{
    // A creation in progress keeps its form until its avatar is attached too.
    if (_createPage && _createPage->isCreating())
        return;
    // The cases below are tested in order: signed out or first load, no space, no current space,
    // then the work layout. Those before the last clear _working, which makes relayout return at
    // once and makes the next entry to the work layout run it.
    const bool signedIn = _deps.auth.state() == AuthState::authenticated;
    // Only the first list is waited for: a reload (a member joined, a
    // catch-up) runs behind the screen the user works in.
    if (!signedIn || isWaitingForFirstSpaces()) {
        _working = false;
        _stack->setCurrentWidget(_progressPage);
        return;
    }
    const QList<Space> &spaces = _deps.spaces.spaces();
    // An empty list that comes with an error is not taken as having no space, so a failed load
    // does not ask the user to create one; the work layout shows instead.
    if (spaces.isEmpty() && !_deps.spaces.error()) {
        // No space at all: the first-space form.
        if (!_createPage) {
            _createPage = _deps.createSpacePage();
            _stack->addWidget(_createPage);
            connect(_createPage, &CreateSpaceScreen::succeeded, this, &MainScreen::rebuild);
        }
        _working = false;
        _stack->setCurrentWidget(_createPage);
        return;
    }
    if (_createPage) {
        // rebuild can be running inside the form's own succeeded signal, so the form leaves the
        // stack now but is deleted later, when its code has returned.
        _stack->removeWidget(_createPage);
        _createPage->deleteLater();
        _createPage = nullptr;
    }
    if (!spaces.isEmpty() && !_deps.spaces.currentSpace()) {
        // Spaces without a current one: the first becomes current.
        _working = false;
        _stack->setCurrentWidget(_progressPage);
        // Selecting inside rebuild could enter rebuild again through SpacesProvider::changed, so
        // it waits for the next turn of the event loop. The conditions are tested again because
        // the list or the current space may have changed by then.
        Timer::singleShot(0, this, [this] {
            if (isShown() && !_deps.spaces.spaces().isEmpty() && !_deps.spaces.currentSpace())
                _deps.spaces.selectSpace(_deps.spaces.spaces().first().spaceId());
        });
        return;
    }
    _stack->setCurrentWidget(_workColumn);
    // The panels are laid out here only on entering the work layout. A later change of the spaces
    // leaves them alone, as resizes and the other providers call relayout themselves.
    if (!_working) {
        _working = true;
        relayout();
    }
}

void MainScreen::relayout()
{
    if (!_working)
        return;
    const int w = width();
    // The work page has no height until its column has been laid out; the screen's own height
    // stands in for that first pass.
    const int h = _workPage->height() > 0 ? _workPage->height() : height();
    const bool narrow = isNarrowWidth(w);
    // A missing panel counts as a change of mode, so the first pass builds both panel and pane.
    const bool modeChanged = narrow != _narrow || !_panel;
    _narrow = narrow;
    _callBanner->setContext(_rememberedConversationId, _narrow);
    // The mode is baked into the inputs and callbacks of both widgets, so crossing the width limit
    // builds them anew. _narrow is set before this because both functions read it.
    if (modeChanged) {
        rebuildPanel();
        rebuildPane();
    }

    if (_narrow) {
        _divider->hide();
        _handle->hide();
        // A narrow window has no right panel. Kind and key are cleared with it, so that widening
        // the window builds the panel again if its provider still has something open.
        if (_right) {
            _right->deleteLater();
            _right = nullptr;
        }
        _rightKind = RightPanel::none;
        _rightKey.clear();
        _pane->setGeometry(0, 0, w, h);
        _drawer->resize(kDrawerWidth, h);
        _drawer->show();
        // A resize during a slide keeps the drawer where the slide has brought it; otherwise the
        // drawer goes straight to its open or closed place.
        placeDrawer(_drawerTimer->isActive() ? _drawerOpenness : (_drawerOpen ? 1.0 : 0.0));
        rebuildSearchOverlay();
        return;
    }

    _scrim->hide();
    _drawer->hide();
    if (_panel)
        _panel->setGeometry(0, 0, kSidePanelWidth, h);
    _divider->setGeometry(kSidePanelWidth, 0, kDividerWidth, h);
    _divider->show();
    // Has to run before the pane is placed, as the pane's right edge depends on whether a right
    // panel exists.
    rebuildRightPanel();
    const int paneLeft = kSidePanelWidth + kDividerWidth;
    int paneRight = w;
    if (_right) {
        // Places panel, handle and pane from the right. With a window of 1200 and a panel of 400,
        // the panel starts at 800, the handle ends there, and the pane ends where the handle
        // starts.
        const int panelWidth = rightPanelWidth(_deps.threads.threadPanelWidth(), w);
        _right->setGeometry(w - panelWidth, 0, panelWidth, h);
        _handle->setGeometry(w - panelWidth - kHandleWidth, 0, kHandleWidth, h);
        _handle->show();
        // A right panel built just now would otherwise lie above the handle in the stacking order.
        _handle->raise();
        paneRight = w - panelWidth - kHandleWidth;
    } else {
        _handle->hide();
    }
    // The width is kept from going negative when the side panel, handle and right panel together
    // need more than the window has.
    _pane->setGeometry(paneLeft, 0, std::max(0, paneRight - paneLeft), h);
    rebuildSearchOverlay();
}

// Replaces the conversations panel for the current mode. The old one is hidden at once but deleted
// later, since it may be the sender of the event being handled; until then its callbacks can still
// run, so they test a QPointer to the screen.
void MainScreen::rebuildPanel()
{
    if (_panel) {
        _panel->hide();
        _panel->deleteLater();
        _panel = nullptr;
    }
    ConversationsPanel::Inputs inputs;
    inputs.overlay = _narrow;
    QPointer<MainScreen> self(this);
    inputs.toggle = [self] {
        if (self)
            self->toggleConversationsPanel();
    };
    inputs.scrollToNewest = [self](bool animate) {
        if (self)
            self->scrollToBottom(animate);
    };
    // The callback may keep a copy of the mode because a change of mode replaces the panel
    // together with its callbacks.
    const bool narrow = _narrow;
    inputs.openProfile = [self, narrow](QString userId, QString userName, QString displayName, QString avatarUrl) {
        if (!self)
            return;
        // In a narrow window the profile opens through the supplied function, with true for
        // narrow. Without that function, openUserProfile falls back to the provider.
        if (narrow && self->_profile.open)
            self->_profile.open(userId, userName, displayName, avatarUrl, true);
        else
            self->openUserProfile(userId, userName, displayName, avatarUrl);
    };
    _panel = _deps.conversationsPanel(std::move(inputs), _searchUi.get(), this);
    if (_narrow) {
        // Setting a parent hides a widget in Qt, hence the show call at the end. The close tab is
        // raised because the new child would otherwise cover it.
        _panel->setParent(_drawer);
        _panel->setGeometry(0, 0, kDrawerPanelWidth, std::max(1, _drawer->height()));
        _drawerClose->raise();
    } else {
        _panel->setParent(_workPage);
    }
    _panel->show();
}

// Replaces the message pane for the current mode, with the same late deletion and guarded
// callbacks as rebuildPanel. State that must survive the swap, such as edit and reply targets, the
// highlighted message and the scroll button, is handed over in the inputs.
void MainScreen::rebuildPane()
{
    if (_pane) {
        _pane->hide();
        _pane->deleteLater();
        _pane = nullptr;
    }
    MessagesPanel::Inputs inputs;
    QPointer<MainScreen> self(this);
    inputs.narrow = _narrow;
    inputs.onOpenConversations = [self] {
        if (self)
            self->toggleConversationsPanel();
    };
    // Without these a reply or edit in progress would be lost when the window crosses the width
    // limit.
    inputs.editTarget = _editTarget;
    inputs.replyTarget = _replyTarget;
    inputs.setEditTarget = [self](const MessagesPanel::MessageTarget &target) {
        if (self)
            self->setEditTarget(target);
    };
    inputs.setReplyTarget = [self](const MessagesPanel::MessageTarget &target) {
        if (self)
            self->setReplyTarget(target);
    };
    inputs.scrollToBottom = [self](bool animate) {
        if (self)
            self->scrollToBottom(animate);
    };
    inputs.scrollToMessage = [self](const QString &messageId) {
        // The callback is a plain function while scrolling is a coroutine, so the task is launched
        // here and not awaited.
        if (self) {
            launchTask(self, self->scrollToMessage(messageId), "scroll to message");
        }
    };
    inputs.scrollToAttention = [self] {
        if (self) {
            launchTask(self, self->scrollToAttention(), "scroll to attention");
        }
    };
    inputs.onThreadAction = [self](const Message &message) {
        if (self) {
            launchTask(self, self->onThreadTap(message), "on thread tap");
        }
    };
    const bool narrow = _narrow;
    inputs.onHeaderTitle = [self, narrow] {
        if (!self)
            return;
        if (narrow)
            self->handleChannelNameTapMobile();
        else
            self->handleChannelNameTapDesktop();
    };
    inputs.showSearchButton = true;
    inputs.onAuthorTap = [self, narrow](const Message &message) {
        if (self && self->_profile.author)
            self->_profile.author(message, narrow);
    };
    inputs.onMentionTap = [self, narrow](const MentionDetail &mention) {
        if (self && self->_profile.mention)
            self->_profile.mention(mention, narrow);
    };
    inputs.onUserTap = [self, narrow](QString userId, QString userName, QString displayName, QString avatarUrl) {
        if (!self)
            return;
        if (narrow && self->_profile.open)
            self->_profile.open(userId, userName, displayName, avatarUrl, true);
        else
            self->openUserProfile(userId, userName, displayName, avatarUrl);
    };
    inputs.messages = &_deps.messages;
    inputs.highlightedMessageId = highlightedMessageId();
    inputs.scrolledAway = showScrollToBottom();
    inputs.images = &_deps.images;
    inputs.hovered = &_deps.hovered;
    inputs.appearance = &_deps.appearance;
    inputs.composer = _deps.composer;
    inputs.attachmentServices = _deps.attachmentServices;
    inputs.attachmentViews = _deps.attachmentViews;
    inputs.botViews = _deps.botViews;
    // Asks the auth provider on each call, so a changed avatar or user is picked up without a new
    // pane.
    inputs.ownAvatarUrl = [auth = &_deps.auth]() -> std::optional<QString> {
        return auth->user() ? auth->user()->avatarUrl() : std::nullopt;
    };
    inputs.attachList = [self](MessagesList *list) {
        if (self)
            self->attachList(list);
    };
    inputs.presence = &_deps.presence;
    inputs.searchUi = _searchUi.get();
    inputs.makeMessageSearch = _deps.makeMessageSearch;
    inputs.callBanner = _deps.callBanner;
    _pane = new MessagesPanel(
        _deps.conversations, _deps.calls, _deps.bus, _deps.notifications, _deps.auth, std::move(inputs), _workPage);
    // The pane is the newest child of the work page and would cover divider, handle, scrim and
    // drawer; lowering it puts it beneath them.
    _pane->lower();
    // In a wide window the size depends on the right panel, so the pane starts at 1 by 1 and
    // relayout gives it the real geometry.
    _pane->setGeometry(
        _narrow ? QRect(0, 0, width(), _workPage->height()) : QRect(kSidePanelWidth + kDividerWidth, 0, 1, 1));
    _pane->show();
    // Runs the layout once more after the current events. The mode is normally unchanged by then
    // and the panel exists, so this pass does not build the pane again and no loop arises.
    if (!_narrow)
        Timer::singleShot(0, this, [this] { relayout(); });
}

// Works out which panel belongs on the right and swaps it only if that has changed. An open thread
// wins over a member profile, and a profile wins over conversation info, so several providers may
// be open while one panel shows. Closing the front one brings the next into view on the following
// relayout.
void MainScreen::rebuildRightPanel()
{
    RightPanel wanted = RightPanel::none;
    QString id;
    if (_deps.threads.openThreadId()) {
        wanted = RightPanel::thread;
        id = *_deps.threads.openThreadId();
    } else if (_deps.profiles.profile()) {
        wanted = RightPanel::memberProfile;
        // The profile panel follows its holder as a whole: a fresh copy or
        // the loading bar gives a fresh panel.
        id = _deps.profiles.profile()->userId + QLatin1Char(':') + QString::number(_profileRevision);
    } else if (_deps.info.shownConversation()) {
        wanted = RightPanel::conversationInfo;
        id = _deps.info.shownConversation()->id();
    }
    // Lack of room hides the panel but leaves the provider's state alone, so the panel comes back
    // when the window is wide enough.
    if (wanted != RightPanel::none && (_narrow || !rightPanelFits(width())))
        wanted = RightPanel::none;

    const QString key = rightPanelKey(wanted, id);
    // Same kind and key keep the widget with its scroll position and input. The test of _right
    // makes a panel that was deleted elsewhere, or could not be built, be tried again.
    if (wanted == _rightKind && key == _rightKey && (_right || wanted == RightPanel::none)) {
        // The key of the info panel holds just the conversation id, so new details under the same
        // id are passed into the existing panel.
        if (auto *info = qobject_cast<ConversationInfoPanel *>(_right.data()); info && _deps.info.shownConversation())
            info->setConversation(*_deps.info.shownConversation());
        return;
    }
    if (_right) {
        _right->hide();
        _right->deleteLater();
        _right = nullptr;
    }
    _rightKind = wanted;
    _rightKey = key;
    QWidget *built = nullptr;
    switch (wanted) {
    case RightPanel::none:
        break;
    case RightPanel::thread:
        built = _deps.threadPanel();
        break;
    case RightPanel::memberProfile:
        if (_profile.panel)
            built = _profile.panel();
        break;
    case RightPanel::conversationInfo: {
        // A copy, because the edit callback can run long after the provider has changed or closed
        // its shown conversation.
        const Conversation conversation = *_deps.info.shownConversation();
        QPointer<MainScreen> self(this);
        built = _deps.infoPanel(
            conversation,
            [self](const ConversationMember &member) {
                if (self)
                    self->openUserProfile(member.userId(), member.username(), member.displayName(), member.avatarUrl());
            },
            [self, conversation] {
                if (self)
                    self->push(self->_deps.editConversationPage(conversation));
            });
        break;
    }
    }
    // Kind and key are already stored, but with _right empty the next call tries the factory
    // again.
    if (!built)
        return;
    _right = built;
    _right->setParent(_workPage);
    _right->show();
}

// Creates, keeps or removes the search overlay to match the search state. Besides an open search
// it needs the work layout and a current space.
void MainScreen::rebuildSearchOverlay()
{
    const bool open = _working && _searchUi->isGlobalSearchOpen() && currentSpaceId();
    if (!open) {
        if (_searchOverlay) {
            _searchOverlay->hide();
            _searchOverlay->deleteLater();
            _searchOverlay = nullptr;
        }
        return;
    }
    if (_searchOverlay) {
        // An overlay that is already open is resized and raised, not rebuilt, so the typed query
        // survives a relayout. It keeps the space, selection and mode it was opened with.
        _searchOverlay->setGeometry(rect());
        _searchOverlay->raise();
        // The connection banner has to be raised after the overlay, or the overlay would cover it.
        _banner->raise();
        return;
    }
    QPointer<MainScreen> self(this);
    const std::optional<QString> selected = _deps.conversations.selectedConversation()
        ? std::optional<QString>(_deps.conversations.selectedConversation()->id())
        : std::nullopt;
    // Changes the search state and leaves the widget alone; rebuildSearchOverlay removes it when
    // it runs on SearchUiProvider::changed.
    auto closeOverlay = [self] {
        if (!self)
            return;
        self->_searchUi->closeGlobalSearch();
        self->_messageSearch->clearResults();
    };
    // Both open callbacks wait for the navigation to finish before closing the overlay, so it
    // stays in view while messages load. The screen may be deleted during that wait and is checked
    // again before the close.
    _searchOverlay = _deps.globalSearch(
        this, *currentSpaceId(), selected, _narrow,
        [self, closeOverlay](SearchMessageResult result) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto opening = self->openGlobalSearchResult(std::move(result));
            co_await std::move(opening);
            if (self && self->isShown())
                closeOverlay();
        },
        [self, closeOverlay](QString conversationId) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto opening = self->openConversationFromGlobalSearch(std::move(conversationId));
            co_await std::move(opening);
            if (self && self->isShown())
                closeOverlay();
        },
        closeOverlay);
    if (!_searchOverlay)
        return;
    _searchOverlay->setParent(this);
    _searchOverlay->setGeometry(rect());
    _searchOverlay->show();
    _searchOverlay->raise();
    _banner->raise();
}

void MainScreen::placeDrawer(double openness)
{
    _drawerOpenness = openness;
    if (!_narrow)
        return;
    const int h = _workPage->height();
    _drawer->setGeometry(static_cast<int>(-kDrawerWidth + kDrawerWidth * openness), 0, kDrawerWidth, h);
    if (_panel)
        _panel->setGeometry(0, 0, kDrawerPanelWidth, h);
    _scrim->setGeometry(0, 0, width(), h);
    _scrim->setVisible(openness > 0);
    // The order counts: the scrim goes above the pane first, then the drawer above the scrim, or
    // the drawer would be dimmed and would lose its clicks.
    _scrim->raise();
    _drawer->raise();
}

// Starts from the present openness, so turning round in mid-slide does not make the drawer jump.
// The timer reads the target from _drawerOpen, which the caller has to set first.
void MainScreen::slideDrawer(bool open)
{
    Q_UNUSED(open)
    _drawerSlideFrom = _drawerOpenness;
    _drawerSlideStart = _deps.clock.elapsedMs();
    _drawerTimer->start();
}

// The raising order decides what lies on top: notifications go first, relayout may then raise the
// search overlay above them, and the banner comes last. The banner keeps its own height because it
// animates that itself.
void MainScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _notificationOverlay->setGeometry(rect());
    _notificationOverlay->raise();
    relayout();
    _banner->setGeometry(0, 0, width(), _banner->height());
    _banner->raise();
}

void MainScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screen takes the keyboard when first shown, so its keys work at once.
    if (!_started) {
        _started = true;
        // A child that already has the focus keeps it, so an input field that took it during
        // construction is not robbed.
        if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
    }
}

bool MainScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Catches height changes that the screen's own resize event does not see, such as a call
    // banner taking space above. It returns false so the page still handles the event itself.
    if (watched == _workPage && event->type() == QEvent::Resize) {
        relayout();
        return false;
    }
    if (watched == _scrim && event->type() == QEvent::MouseButtonRelease) {
        toggleConversationsPanel();
        return true;
    }
    if (watched == _handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            _dragging = true;
            // Global coordinates are needed because the handle moves with the panel while it is
            // dragged, so a position relative to the handle would shift under the pointer.
            _dragStartX = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().x();
            return true;
        case QEvent::MouseMove:
            if (_dragging) {
                const int x = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().x();
                // Dragging to the left widens the panel.
                _deps.threads.updateThreadPanelWidth(x - _dragStartX);
                _dragStartX = x;
            }
            return true;
        case QEvent::MouseButtonRelease:
            _dragging = false;
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Actions

void MainScreen::setEditTarget(const std::optional<Message> &target)
{
    // A message is either edited or replied to, so setting one target clears the other. Passing an
    // empty target clears the edit and leaves a reply alone.
    _editTarget = target;
    if (target)
        _replyTarget.reset();
    if (_pane)
        _pane->setTargets(_editTarget, _replyTarget);
}

// The mirror of setEditTarget: a reply ends an edit, while clearing the reply leaves an edit in
// place. The pane gets both targets together, so it does not see a state with both set.
void MainScreen::setReplyTarget(const std::optional<Message> &target)
{
    _replyTarget = target;
    if (target)
        _editTarget.reset();
    if (_pane)
        _pane->setTargets(_editTarget, _replyTarget);
}

// Flips the drawer and pauses the message store while the drawer covers the conversation in a
// narrow window. Closing it activates the store again, provided a conversation is selected. The
// focus is dropped first, so typing does not go on into a field behind the drawer.
void MainScreen::toggleConversationsPanel()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    _drawerOpen = !_drawerOpen;
    if (!_narrow)
        return; // the flag shows once the window is narrow
    slideDrawer(_drawerOpen);
    if (_drawerOpen)
        _deps.messages.deactivate();
    else if (_deps.conversations.selectedConversation())
        _deps.messages.activate();
}

// Looks the chat up by id, as a Conversation is not asked for its companion here. The result is
// empty when the direct chat is not in the loaded list, and callers then do nothing.
std::optional<DirectChatCompanion> MainScreen::companionOf(const Conversation &direct) const
{
    for (const DirectChat &chat : _deps.conversations.directChats()) {
        if (chat.id() == direct.id())
            return chat.companion();
    }
    return std::nullopt;
}

// A direct chat opens the other person's profile; any other conversation switches its info panel
// on or off. If the info of a different conversation is showing, the tap replaces it and does not
// close it.
void MainScreen::handleChannelNameTapDesktop()
{
    if (!_deps.conversations.selectedConversation())
        return;
    const Conversation selected = *_deps.conversations.selectedConversation();
    if (selected.isDirect()) {
        if (const std::optional<DirectChatCompanion> companion = companionOf(selected))
            openUserProfile(companion->id(), companion->nickname(), companion->displayName(),
                companion->avatarUrl().value_or(QString()));
        return;
    }
    if (_deps.info.shownConversation() && _deps.info.shownConversation()->id() == selected.id())
        _deps.info.close();
    else
        _deps.info.open(selected);
}

// Uses pages where the desktop version uses the right panel, which a narrow window does not have.
// Info is therefore pushed without a toggle, and going back closes it.
void MainScreen::handleChannelNameTapMobile()
{
    if (!_deps.conversations.selectedConversation())
        return;
    const Conversation selected = *_deps.conversations.selectedConversation();
    if (selected.isDirect()) {
        const std::optional<DirectChatCompanion> companion = companionOf(selected);
        if (companion && _profile.open)
            _profile.open(companion->id(), companion->nickname(), companion->displayName(),
                companion->avatarUrl().value_or(QString()), true);
        return;
    }
    push(_deps.infoPage(selected));
}

// Prefers the supplied opener and otherwise fills the profile provider, whose change signal leads
// to the right panel. An empty avatar address leaves imageUrl unset, so it is not taken for an
// address.
void MainScreen::openUserProfile(QString userId, QString userName, QString displayName, QString avatarUrl)
{
    if (_profile.open) {
        _profile.open(userId, userName, displayName, avatarUrl, false);
        return;
    }
    MemberProfileData profile;
    profile.userId = userId;
    profile.displayName = displayName;
    profile.username = userName;
    if (!avatarUrl.isEmpty())
        profile.imageUrl = avatarUrl;
    _deps.profiles.openProfile(profile, currentSpaceId());
}

void MainScreen::push(QWidget *page)
{
    AppNavigator::pushFrom(this, page);
}

// The text is dropped without a word when no snack bar host is found for the screen.
void MainScreen::notice(const QString &text, qint64 durationMs, bool error)
{
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->show(text, error ? SnackBarKind::error : SnackBarKind::info, durationMs);
}

// ---------------------------------------------------------------------------
// Threads

QCoro::Task<> MainScreen::onThreadTap(Message message)
{
    // An existing thread is opened directly, which keeps a second tap on the same message from
    // creating another one.
    if (message.thread()) {
        openThread(message.thread()->threadId(), message.conversationId(), message);
        co_return;
    }
    // For this kind of system message the message id serves as the thread id, so nothing is
    // created.
    if (message.isSystem() && message.systemType() == QStringLiteral("guest_call_thread")) {
        openThread(message.id(), message.conversationId(), message);
        co_return;
    }
    auto create = createThread(std::move(message));
    co_await std::move(create);
}

// The message is taken by value because the coroutine still needs it after the wait, when the
// caller's copy may be gone.
QCoro::Task<> MainScreen::createThread(Message message)
{
    QPointer<MainScreen> self(this);
    auto request = _deps.conversations.createThread(message);
    const std::optional<QString> threadId = co_await std::move(request);
    // The thread may exist by now even though the screen is gone; in that case it is simply not
    // opened.
    if (!self || !isShown())
        co_return;
    // Without an id the store is asked for its error, and if it has none the tap ends without a
    // notice.
    if (!threadId) {
        if (const std::optional<QString> error = _deps.conversations.createError())
            notice(QStringLiteral("Failed to create thread: ") + *error, kThreadErrorMs, true);
        co_return;
    }
    openThread(*threadId, message.conversationId(), message);
}

// The unread mark is cleared before opening, whichever form the thread then takes.
void MainScreen::openThread(const QString &threadId, const QString &conversationId, const Message &root)
{
    _deps.conversations.clearPinnedThreadUnread(threadId);
    openThreadResponsive(conversationId, root, threadId);
}

// Tells the provider first, as both forms show its open thread. With enough room the right panel
// follows through relayout and no page is needed. The width test matches the one in
// rebuildRightPanel, so a thread does not appear as panel and page at the same time.
void MainScreen::openThreadResponsive(const QString &conversationId, const Message &root, const QString &threadId)
{
    _deps.threads.openThread(threadId, conversationId, root);
    if (!isNarrowWidth(width()) && rightPanelFits(width()))
        return;
    QWidget *page = _deps.threadPage(threadId, conversationId, root);
    if (!page)
        return;
    // Closing the page closes the thread it opened.
    QPointer<MainScreen> self(this);
    QPointer<ThreadProvider> threads = &_deps.threads;
    // The id is compared because another thread may have been opened since; closing the old page
    // must not close that one. Both pointers are guarded, as the page can be destroyed while the
    // application is being torn down.
    connect(page, &QObject::destroyed, this, [self, threads, threadId] {
        if (self && self->isShown() && threads && threads->openThreadId() == threadId)
            threads->closeThread();
    });
    push(page);
}

// ---------------------------------------------------------------------------
// Loading and the selection

void MainScreen::afterFirstFrame()
{
    if (!isShown())
        return;
    const std::optional<Conversation> &selected = _deps.conversations.selectedConversation();
    // Set before the signal is connected, so a first change signal about the same conversation is
    // not mistaken for a switch.
    _rememberedConversationId = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    _callBanner->setContext(_rememberedConversationId, _narrow);
    connect(&_deps.conversations, &ConversationsProvider::changed, this, &MainScreen::onConversationChanged);
    // rebuild was connected to the same signal earlier and Qt calls slots in the order of
    // connection, so the page is chosen before loading starts.
    connect(&_deps.spaces, &SpacesProvider::changed, this, &MainScreen::onSpaceChanged);
    _calls->initCallHandling();
    launchTask(this, initializeData(), "initialize data");
    launchTask(this, PushPermissionPromptSheet::maybeShow(this, _deps.permissionPrompt), "push permission prompt");
    _deps.presence.setFocused(true);
}

// Runs on any change of the spaces, not just a switch. That is cheap, because initializeData skips
// the lists and messages that are already loaded.
void MainScreen::onSpaceChanged()
{
    if (!isShown())
        return;
    launchTask(this, initializeData(), "initialize data");
}

void MainScreen::onConversationChanged()
{
    if (!isShown())
        return;
    const std::optional<Conversation> &selected = _deps.conversations.selectedConversation();
    const std::optional<QString> id = selected ? std::optional<QString>(selected->id()) : std::nullopt;
    // The provider signals many kinds of change; without this test each would reset the reply
    // target and close the panels.
    if (id == _rememberedConversationId)
        return;
    // The reply target has to be saved under the old id before the lines below replace both. An
    // edit target is not saved and ends with the switch.
    if (_rememberedConversationId)
        _deps.drafts.updateReplyContext(*_rememberedConversationId, _replyTarget);
    _rememberedConversationId = id;
    _callBanner->setContext(_rememberedConversationId, _narrow);
    _deps.setOpenConversation(id);
    // Restores the reply stored with the new conversation's draft. With no draft or no selection
    // the target becomes empty, so a reply does not carry over to another conversation.
    std::optional<MessageDraft> draft = id ? _deps.drafts.getDraft(*id) : std::nullopt;
    _editTarget.reset();
    _replyTarget = draft ? draft->replyToMessage : std::nullopt;
    if (_pane)
        _pane->setTargets(_editTarget, _replyTarget);
    // An open thread stays if it belongs to the newly selected conversation, as happens when the
    // thread leads to the selection.
    if (_deps.threads.openThreadId() && _deps.threads.parentConversationId() != id)
        _deps.threads.closeThread();
    _deps.profiles.closeProfile();
    _deps.info.close();
    // A search result loads the messages around its hit. Starting the usual load here would
    // compete with it and could put the newest messages in its place.
    if (id && _searchNavigationId == id)
        return;
    launchTask(this, initializeData(), "initialize data");
}

// Brings the stores in line with the current space and conversation, in three steps: wait for the
// spaces, load the conversation list, load the messages. Several runs can overlap, so after a wait
// each step checks that the screen still exists and the space is still the same. A run with
// nothing left to load just activates the messages.
QCoro::Task<> MainScreen::initializeData()
{
    QPointer<MainScreen> self(this);
    try {
        if (QPointer<SpacesProvider> spaces = &_deps.spaces; isWaitingForFirstSpaces() && isShown()) {
            // The condition also ends the wait when the provider or the screen goes away, or the
            // screen is no longer shown; otherwise the coroutine might never resume. How the wait
            // ended is ignored, since the state is tested again below.
            auto loaded = StateWait::until(spaces.data(), &SpacesProvider::changed,
                [spaces, self] { return !spaces || !self || !self->isWaitingForFirstSpaces() || !self->isShown(); });
            const bool ended = co_await std::move(loaded);
            Q_UNUSED(ended)
            if (!self)
                co_return;
        }
        if (!isShown())
            co_return;
        const std::optional<QString> spaceId = currentSpaceId();
        if (!spaceId)
            co_return;
        // Launched beside the main load and not awaited, so slow permissions don't hold back the
        // conversations.
        if (_deps.auth.user() && !_deps.auth.user()->userId().isEmpty()) {
            // Asked once per space and user; "space.tags.updated" keeps them current.
            launchTask(
                this, _deps.tags.ensurePermissionsLoaded(*spaceId, _deps.auth.user()->userId()), "load permissions");
        }
        // Both stores outlive the screen: after `self` they are there.
        ConversationsProvider &store = _deps.conversations;
        MessagesProvider &messages = _deps.messages;
        // A load of another space still running would leave the lists on
        // that space: wait for it, then load this one.
        if (store.isLoading() && store.currentSpaceId() != spaceId && isShown()) {
            // The wait also ends when another run has already started loading the wanted space.
            // The test further down then finds the right id and skips a second load.
            auto loaded = StateWait::until(&store, &ConversationsProvider::changed, [&store, self, spaceId] {
                return !self || !store.isLoading() || store.currentSpaceId() == spaceId || !self->isShown();
            });
            const bool ended = co_await std::move(loaded);
            Q_UNUSED(ended)
            if (!self)
                co_return;
        }
        // The user may have switched again during the wait. That switch started its own run, so
        // this one stops and does not load a space already left.
        if (!isShown() || currentSpaceId() != spaceId)
            co_return;
        if (store.currentSpaceId() != spaceId && !store.isLoading()) {
            // Messages of the former space go before the new list loads, so they are not shown
            // beside it.
            messages.clear();
            auto load = store.loadConversations(*spaceId);
            co_await std::move(load);
            if (!self)
                co_return;
        }
        if (!isShown() || !store.selectedConversation())
            co_return;
        const QString conversationId = store.selectedConversation()->id();
        // A load already running is left alone, and the messages of the current conversation are
        // not fetched again.
        if (messages.currentConversationId() != conversationId && !messages.isLoading()) {
            auto load = messages.loadMessages(conversationId);
            co_await std::move(load);
            if (!self || !isShown())
                co_return;
            messages.activate();
            // The scroll runs later on the clock, when the screen may be gone or hidden, so it
            // checks both again.
            _deps.clock.schedule(kScrollDelayMs, [self] {
                if (self && self->isShown())
                    self->scrollToBottom(true);
            });
            co_return;
        }
        // Covers the return to messages that are already loaded, and leaves a load still running
        // for another conversation alone.
        if (messages.currentConversationId() == conversationId)
            messages.activate();
    } catch (const std::exception &error) {
        // The task was launched without anyone waiting for its result, so errors end here in the
        // log and are not shown to the user.
        consolePrint(
            lcPresentation(), QStringLiteral("MainScreen._initializeData error: ") + QString::fromUtf8(error.what()));
    }
}

void MainScreen::didChangeAppLifecycleState(Lifecycle state)
{
    switch (state) {
    case Lifecycle::detached:
        return;
    case Lifecycle::resumed: {
        _deps.presence.setFocused(true);
        _deps.ensureConnected();
        // A retry is started just for a failed connection; a signed-out user is left as is.
        if (_deps.auth.state() == AuthState::connectionFailure) {
            launchTask(this, _deps.auth.retryConnection(), "retry connection");
        }
        launchTask(this, _deps.notifications.checkSystemPermissionStatus(), "check notification permission");
        const bool selected = _deps.conversations.selectedConversation().has_value();
        // Follows the rule of toggleConversationsPanel: in a narrow window with the drawer open
        // the conversation is covered, so its messages stay inactive after coming back.
        if (selected && (!isNarrowWidth(width()) || !_drawerOpen))
            _deps.messages.activate();
        return;
    }
    case Lifecycle::inactive:
    // Losing the focus is enough to pause the messages, even if the window can still be seen.
    case Lifecycle::hidden:
    case Lifecycle::paused:
        _deps.presence.setFocused(false);
        _deps.messages.deactivate();
        return;
    }
}

// ---------------------------------------------------------------------------
// Keys and search navigation

void MainScreen::keyPressEvent(QKeyEvent *event)
{
    // A recognised key is accepted even when runIntent can do nothing, so the shortcut is not
    // passed on to the parent widget.
    if (const std::optional<MainScreenIntent> intent = mainScreenIntentFor(*event)) {
        runIntent(*intent);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Finds the message under the pointer for the keyboard actions. The hover state can lag behind a
// switch, so its conversation has to match the selected one. Deleted and system messages are
// refused, as is one no longer loaded.
std::optional<Message> MainScreen::resolveHoveredMessage() const
{
    const std::optional<QString> &messageId = _deps.hovered.messageId();
    const std::optional<QString> &conversationId = _deps.hovered.conversationId();
    if (!messageId || !conversationId)
        return std::nullopt;
    const std::optional<Conversation> &selected = _deps.conversations.selectedConversation();
    if (!selected || selected->id() != *conversationId)
        return std::nullopt;
    std::optional<Message> message = _deps.messages.getMessageById(*messageId);
    if (!message || message->isDeleted() || message->isSystem())
        return std::nullopt;
    return message;
}

// Carries out a shortcut and returns whether it applied. A missing space, selection or suitable
// message gives false and changes nothing.
bool MainScreen::runIntent(const MainScreenIntent &intent)
{
    using Kind = MainScreenIntent::Kind;
    const std::optional<QString> spaceId = currentSpaceId();
    const std::optional<Conversation> selected = _deps.conversations.selectedConversation();
    switch (intent.kind) {
    case Kind::openGlobalSearch:
        if (!spaceId)
            return false;
        if (selected) {
            // The scope is set before the search opens, so the overlay starts with it. With a
            // conversation selected the search begins in that chat, otherwise over all messages.
            _searchUi->setGlobalScope(GlobalSearchScope::currentChat);
            _searchUi->openGlobalSearch(*spaceId, selected->id());
        } else {
            _searchUi->setGlobalScope(GlobalSearchScope::messages);
            _searchUi->openGlobalSearch(*spaceId);
        }
        return true;
    case Kind::toggleInChatSearch:
        if (!spaceId || !selected)
            return false;
        _searchUi->setGlobalScope(GlobalSearchScope::currentChat);
        _searchUi->openGlobalSearch(*spaceId, selected->id());
        return true;
    case Kind::selectSpace:
        // The position counts from 0: with three spaces, 2 picks the last and 3 is refused.
        if (intent.spacePosition >= _deps.spaces.spaces().size())
            return false;
        _deps.spaces.selectSpace(_deps.spaces.spaces().at(intent.spacePosition).spaceId());
        return true;
    case Kind::replyToHoveredMessage: {
        const std::optional<Message> hovered = resolveHoveredMessage();
        if (!hovered)
            return false;
        setReplyTarget(hovered);
        return true;
    }
    case Kind::startThreadOnHoveredMessage: {
        std::optional<Message> hovered = resolveHoveredMessage();
        if (!hovered)
            return false;
        launchTask(this, onThreadTap(*hovered), "on thread tap");
        return true;
    }
    case Kind::editHoveredMessage: {
        const std::optional<Message> hovered = resolveHoveredMessage();
        const QString me = _deps.auth.user() ? _deps.auth.user()->userId() : QString();
        // Editing is limited to the user's own messages. The empty id is tested apart, or a
        // missing user would match a message with an empty author; bot messages are refused even
        // when the author id matches.
        if (!hovered || me.isEmpty() || hovered->authorId() != me || hovered->isBotMessage())
            return false;
        setEditTarget(hovered);
        return true;
    }
    }
    return false;
}

// Marks a conversation as being opened by search and returns a token for ending that. If a first
// navigation gets 1 and a second gets 2 before the first ends, ending 1 changes nothing and ending
// 2 clears the mark, so an older navigation can't lift the hold of a newer one.
int MainScreen::beginAutoLoadSuppression(const QString &conversationId)
{
    ++_searchNavigationCounter;
    _searchNavigationId = conversationId;
    return _searchNavigationCounter;
}

void MainScreen::endAutoLoadSuppression(int token)
{
    if (token == _searchNavigationCounter)
        _searchNavigationId.reset();
}

// Opens a conversation picked in the search at its newest messages. It loads them itself, as the
// automatic load is held back for this conversation.
QCoro::Task<> MainScreen::openConversationFromGlobalSearch(QString conversationId)
{
    const std::optional<QString> spaceId = currentSpaceId();
    if (!spaceId)
        co_return;
    QPointer<MainScreen> self(this);
    QPointer<MessagesProvider> messages = &_deps.messages;
    // Has to be in place before the selection changes, because the change signal leads to
    // onConversationChanged, which looks at _searchNavigationId.
    const SearchNavigation navigation(this, conversationId);
    const Conversation selected = _deps.conversations.selectConversationForSearchResult(conversationId, *spaceId);
    messages->clear();
    auto load = messages->loadMessages(selected.id());
    co_await std::move(load);
    if (!self || !isShown() || !messages)
        co_return;
    messages->activate();
    _deps.clock.schedule(kScrollDelayMs, [self] {
        if (self && self->isShown())
            self->scrollToBottom(true);
    });
}

// Opens the conversation of a found message at that message. It loads the part around msgIndex, so
// an old hit can be reached without loading everything newer.
QCoro::Task<> MainScreen::openGlobalSearchResult(SearchMessageResult result)
{
    const std::optional<QString> currentSpace = currentSpaceId();
    if (!currentSpace)
        co_return;
    QPointer<MainScreen> self(this);
    QPointer<MessagesProvider> messages = &_deps.messages;
    messages->clear();
    const SearchNavigation navigation(this, result.conversationId);
    // A result without a space id is taken to belong to the current space.
    const QString spaceId = result.spaceId.isEmpty() ? *currentSpace : result.spaceId;
    const Conversation selected = _deps.conversations.selectConversationForSearchResult(result.conversationId, spaceId);
    auto load = messages->loadMessagesAround(selected.id(), result.msgIndex);
    co_await std::move(load);
    if (!self || !isShown() || !messages)
        co_return;
    // The index gives a place in the conversation, not proof that the message still exists. If it
    // is not among the loaded messages, the user gets a notice in place of a scroll.
    if (messages->getMessageById(result.messageId)) {
        messages->activate();
        auto scroll = scrollToMessage(result.messageId);
        co_await std::move(scroll);
    } else {
        notice(kMessageGoneText, kNoticeMs);
    }
}

#include "moc_main_screen.cpp"
