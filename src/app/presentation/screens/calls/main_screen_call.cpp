/*
 * Keeps one call page over the main screen in step with the call. Provider changes reach
 * onCallChanged(), which opens the page when ringing turns into connecting or active and removes
 * it on idle or ended without an error; an OpenCallScreenEvent goes through the same
 * openCallScreen(). Nothing is followed until initCallHandling() is called.
 */
#include "presentation/screens/calls/main_screen_call.h"

#include "core/events/call_events.h"
#include "presentation/providers/rtc_provider.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

MainScreenCallMixin::MainScreenCallMixin(Host host, QObject *parent)
    : QObject(parent)
    , _host(std::move(host))
{
}

MainScreenCallMixin::~MainScreenCallMixin()
{
    disposeCallHandling();
}

bool MainScreenCallMixin::shown() const
{
    return _host.screen && (!_host.isShown || _host.isShown());
}

void MainScreenCallMixin::initCallHandling()
{
    // The test keeps a repeated call from connecting twice, which would run onCallChanged() twice
    // per change.
    if (!_listener)
        _listener = connect(&_host.rtc, &RtcProvider::changed, this, &MainScreenCallMixin::onCallChanged);
    _openSubscription = _host.bus.on<OpenCallScreenEvent>(
        [this](const OpenCallScreenEvent &) { handleOpenCallScreenEvent(); }, this);
}

void MainScreenCallMixin::disposeCallHandling()
{
    _openSubscription = {};
    disconnect(_listener);
    // Emptied so that a later initCallHandling() connects again.
    _listener = {};
}

void MainScreenCallMixin::openCallScreen(const std::optional<QString> &roomId)
{
    if (!shown() || _navigation.isCallActive() || !_host.callScreen)
        return;
    // Looked up before the page is created, so no page is built that could not be pushed.
    AppNavigator *navigator = AppNavigator::of(_host.screen);
    if (!navigator)
        return;
    QWidget *page = _host.callScreen();
    if (!page)
        return;
    _navigation = _navigation.copyWith(std::nullopt, std::nullopt, std::nullopt, roomId, true);
    _callPage = page;
    // However the page goes, the call screen counts as closed: taken off
    // the stack (it is deleted later) or deleted.
    QPointer<MainScreenCallMixin> self(this);
    auto finished = [self, page] {
        if (!self || self->_callPage != page)
            return;
        self->_callPage = nullptr;
        if (self->shown())
            self->_navigation
                = self->_navigation.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
    };
    connect(page, &QObject::destroyed, this, finished);
    QPointer<AppNavigator> stack(navigator);
    // A page or sheet pushed on top also changes the current page, so the test is whether the call
    // page has left the stack, not whether it is current.
    connect(navigator, &AppNavigator::currentPageChanged, page, [stack, page, finished] {
        if (stack && !stack->pages().contains(page))
            finished();
    });
    navigator->push(page);
}

void MainScreenCallMixin::onCallChanged()
{
    if (!shown())
        return;
    const RtcCallState &state = _host.rtc.state();
    const RtcCallStatus status = state.status();
    // Going from incoming to connecting opens the page; going from idle to connecting does not,
    // and neither does the first status seen, since `_lastStatus` is still empty.
    const bool wasRinging = _lastStatus == RtcCallStatus::incoming || _lastStatus == RtcCallStatus::outgoing;
    const bool connected = status == RtcCallStatus::connecting || status == RtcCallStatus::active;
    if (wasRinging && connected && !_navigation.isCallActive()) {
        openCallScreen(state.roomId());
    } else if ((status == RtcCallStatus::idle || status == RtcCallStatus::ended) && _navigation.isCallActive()
        && !state.error()) {
        // The call screen itself goes, not a page or sheet opened over it.
        AppNavigator *navigator = AppNavigator::of(_host.screen);
        // Removing the page may already have run `finished` and cleared `_callPage`; the second
        // test then skips repeating that work.
        if (navigator && _callPage && navigator->remove(_callPage) && _callPage) {
            _callPage = nullptr;
            _navigation = _navigation.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
        }
    }
    // Not reached while the screen is hidden, so the next change is compared with the last status
    // seen while it was shown.
    _lastStatus = status;
}

void MainScreenCallMixin::handleOpenCallScreenEvent()
{
    if (!shown())
        return;
    const RtcCallStatus status = _host.rtc.state().status();
    if (status == RtcCallStatus::active || status == RtcCallStatus::connecting)
        openCallScreen(_host.rtc.state().roomId());
}

#include "moc_main_screen_call.cpp"
