/*
 * Stacks the invite flow's screen over the navigator and decides from the flow's state which of
 * the two the user works with. Settled sign-in states go into the flow through syncAuthState(),
 * and its changes come back through onFlowChanged(), which redraws and shows or hides the overlay.
 * An account screen opens with the flow hidden first, and the flow is shown again when that page
 * goes away.
 */
#include "presentation/widgets/invites/invite_link_flow_host.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/space_invite_join_provider.h"
#include "presentation/widgets/invites/invite_link_flow_screen.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

#include <QVBoxLayout>

InviteLinkFlowHost::InviteLinkFlowHost(AppNavigator *navigator, AuthProvider &auth, SpaceInviteJoinProvider &flow,
    NetworkImageCache *images, QWidget *parent)
    : QWidget(parent)
    , _navigator(navigator)
    , _auth(&auth)
    , _flow(&flow)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The host becomes the navigator's parent and so deletes it with itself.
    navigator->setParent(this);
    layout->addWidget(navigator);

    InviteLinkFlowScreen::Actions actions;
    actions.openLogin = [this] { pushAuthRoute(AuthRoutes::login); };
    actions.openRegistration = [this] { pushAuthRoute(AuthRoutes::registration); };
    actions.openEmailVerification = [this] { pushAuthRoute(AuthRoutes::emailVerification); };
    // Kept out of the layout so that it can cover the navigator; its geometry is therefore set by
    // hand in resizeEvent() and onFlowChanged().
    _screen = new InviteLinkFlowScreen(flow, images, std::move(actions), this);
    _screen->hide();

    connect(&auth, &AuthProvider::changed, this, &InviteLinkFlowHost::syncAuthState);
    connect(&flow, &SpaceInviteJoinProvider::changed, this, &InviteLinkFlowHost::onFlowChanged);
    // After the first frame, like every later change of the sign-in state.
    Timer::singleShot(0, this, [this] { syncAuthState(); });
    // The flow may already be active before the signals were connected.
    onFlowChanged();
}

bool InviteLinkFlowHost::isFlowShown() const
{
    return _screen->isVisible();
}

void InviteLinkFlowHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _screen->setGeometry(rect());
}

void InviteLinkFlowHost::syncAuthState()
{
    if (!_auth || !_flow)
        return;
    const AuthState state = _auth->state();
    // Other states are passed over, so the flow keeps the last settled answer.
    if (state != AuthState::authenticated && state != AuthState::unauthenticated)
        return;
    const bool signedIn = state == AuthState::authenticated;
    const bool verified = _auth->user() && _auth->user()->emailVerified();
    _flow->updateAuthState(signedIn, verified);
}

void InviteLinkFlowHost::onFlowChanged()
{
    if (!_flow)
        return;
    using S = SpaceInviteJoinState;
    if (_flow->state() == S::joined) {
        const QString spaceId = _flow->spaceId().value_or(_flow->preview() ? _flow->preview()->spaceId() : QString());
        const QString status = _flow->joinStatus().value_or(QString());
        const QString key = spaceId + QLatin1Char(':') + status;
        // The state can stay joined over several changes; the key, such as "42:ALREADY_MEMBER",
        // lets the notice and the dismissal happen once. It is stored before dismiss() starts, so
        // a change signalled during that call does not announce again.
        if (key != _lastAnnouncedJoin) {
            _lastAnnouncedJoin = key;
            const QString notice = status == QLatin1String("ALREADY_MEMBER")
                ? QStringLiteral("Вы уже участник этого пространства")
                : QStringLiteral("Вы вступили в пространство");
            // Posted to the event loop, so the overlay is already hidden when the notice appears.
            Timer::singleShot(0, this, [this, notice] {
                if (SnackBarHost *host = SnackBarHost::of(this))
                    host->show(notice);
            });
            launchTask(this, _flow->dismiss(), "dismiss joined invite");
        }
    }
    const bool shown = !_flow->isFlowHidden() && _flow->state() != S::idle && _flow->state() != S::joined;
    if (shown) {
        // Content and geometry are set before setVisible(), so the overlay does not open on its
        // previous step.
        _screen->rebuild();
        _screen->setGeometry(rect());
        _screen->raise();
    }
    _screen->setVisible(shown);
    // Nothing beneath the flow takes focus or input while it covers the window.
    if (_navigator)
        _navigator->setEnabled(!shown);
    if (shown && !_screen->hasFocus())
        _screen->setFocus(Qt::OtherFocusReason);
}

void InviteLinkFlowHost::pushAuthRoute(const QString &route)
{
    if (!_flow || !_navigator)
        return;
    // Hidden before the push, because the page would otherwise open beneath the overlay.
    _flow->hideCurrentFlow();
    QWidget *page = _navigator->pushNamed(route);
    // Without a page there is no closing to wait for, so the flow is brought back at once.
    if (!page) {
        _flow->showCurrentFlow();
        return;
    }
    // The flow comes back once the account screen has closed.
    connect(page, &QObject::destroyed, this, [flow = _flow] {
        if (flow)
            flow->showCurrentFlow();
    });
    // Covers a page that has left the navigator's list but is not yet deleted. Its later
    // destruction calls showCurrentFlow() again, so that call has to bear repeating.
    connect(_navigator, &AppNavigator::currentPageChanged, page, [page, navigator = _navigator, flow = _flow] {
        if (navigator && !navigator->pages().contains(page) && flow)
            flow->showCurrentFlow();
    });
}

#include "moc_invite_link_flow_host.cpp"
