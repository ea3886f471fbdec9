/*
 * Leads a new user from sign-up through e-mail verification and, when invitations are pending, a
 * wait for their activation, to loading the spaces and opening the main screen. Each step is one
 * page in a stacked layout, and setStep() records the step and lets showStep() swap the page. The
 * pages report back through callbacks, which start the coroutines that choose the next step. Those
 * coroutines check a QPointer to the screen after an await before they use its members again.
 */
#include "presentation/screens/auth/registration_flow_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "presentation/providers/invitation_activation_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/widgets/common/loading_screen.h"
#include "presentation/widgets/ui_kit/app_navigator.h"

#include <QStackedLayout>

namespace {
const QString kWaitingForInvitations = QStringLiteral("Ждём активации приглашений...");
const QString kLoadingSpaces = QStringLiteral("Загружаем пространства...");
const QString kContinuing = QStringLiteral("RegistrationFlowScreen: Continuing to load spaces anyway");
} // namespace

RegistrationFlowScreen::RegistrationFlowScreen(AuthProvider &auth, EmailVerificationProvider &verification,
    SpacesProvider &spaces, std::unique_ptr<InvitationActivationProvider> invitations, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _verification(verification)
    , _spaces(spaces)
    , _invitations(std::move(invitations))
    , _stack(new QStackedLayout(this))
{
    showStep();
    // Runs from the event loop, after the constructor has returned; until then the registration
    // form is the page.
    Timer::singleShot(0, this, [this] { checkInitialState(); });
}

RegistrationFlowScreen::~RegistrationFlowScreen() = default;

void RegistrationFlowScreen::setStep(RegistrationFlowState step)
{
    _step = step;
    showStep();
}

void RegistrationFlowScreen::showStep()
{
    // The loading page stays while only its error text changes, so its retry
    // button is never deleted under its own click.
    if (_step == RegistrationFlowState::loadingSpaces) {
        // The waiting step uses a LoadingScreen as well, so the type alone is not enough. The
        // "step" property tells whether this one belongs to the spaces step and carries the retry
        // button.
        if (auto *loading = qobject_cast<LoadingScreen *>(_stepPage.data());
            loading && loading->property("step").toInt() == static_cast<int>(_step)) {
            loading->setErrorText(_errorText);
            return;
        }
    }
    // Asking again for the step already on show keeps its page, and with it whatever the user has
    // typed.
    if (_stepPage && _stepPage->property("step").toInt() == static_cast<int>(_step))
        return;

    QWidget *page = nullptr;
    switch (_step) {
    case RegistrationFlowState::registration:
        page = new RegisterScreen(_auth, [this] { handleRegistrationComplete(); });
        break;
    case RegistrationFlowState::emailVerification:
        page = new EmailVerificationScreen(
            [this] { launchTask(this, handleEmailVerificationComplete(), "verification complete"); }, true, _auth,
            _verification);
        break;
    case RegistrationFlowState::waitingForInvitations:
        page = new LoadingScreen(kWaitingForInvitations);
        break;
    case RegistrationFlowState::loadingSpaces:
        page = new LoadingScreen(
            kLoadingSpaces, _errorText, [this] { launchTask(this, loadSpacesAndComplete(), "spaces load"); });
        break;
    }
    // Tags the page with its step; the two checks above rely on it at the next call.
    page->setProperty("step", static_cast<int>(_step));
    // The new page is made current before the old one is removed, so the stack does not pass
    // through an empty state.
    QWidget *old = _stepPage;
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    _stepPage = page;
    if (old) {
        // The old step may still be finishing the call that got us here.
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

// Lets a user who has just registered but not verified the address skip the form. In other cases
// the first step stays.
void RegistrationFlowScreen::checkInitialState()
{
    if (_auth.state() != AuthState::authenticated || !_auth.justRegistered())
        return;
    const std::optional<User> &user = _auth.user();
    if (user && !user->emailVerified())
        setStep(RegistrationFlowState::emailVerification);
}

void RegistrationFlowScreen::handleRegistrationComplete()
{
    _errorText.reset();
    setStep(RegistrationFlowState::emailVerification);
}

// Without pending invitations it goes straight to the spaces; otherwise the waiting page is shown
// first.
QCoro::Task<> RegistrationFlowScreen::handleEmailVerificationComplete()
{
    QPointer<RegistrationFlowScreen> self(this);
    if (_auth.hasPendingInvitations()) {
        _errorText.reset();
        setStep(RegistrationFlowState::waitingForInvitations);
        co_await waitForInvitationActivation();
        if (!self)
            co_return;
    }
    co_await loadSpacesAndComplete();
}

// A returned failure and an exception are both logged and swallowed, so failed invitations do not
// stop the registration. After the await it uses no member, which is why it needs no QPointer of
// its own; the caller checks.
QCoro::Task<> RegistrationFlowScreen::waitForInvitationActivation()
{
    try {
        const VoidResult result = co_await _invitations->waitForActivation();
        if (result.isFailure()) {
            consolePrint(lcPresentation(),
                QStringLiteral("RegistrationFlowScreen: Error waiting for invitation activation: ")
                    + result.error().message());
            consolePrint(lcPresentation(), kContinuing);
        }
    } catch (const std::exception &e) {
        consolePrint(lcPresentation(),
            QStringLiteral("RegistrationFlowScreen: Exception waiting for invitation activation: ") + errorTextForm(e));
        consolePrint(lcPresentation(), kContinuing);
    }
}

// Serves both the first load and the retry button. On a retry the page stays, and clearing the
// error before setStep() removes the old text from it.
QCoro::Task<> RegistrationFlowScreen::loadSpacesAndComplete()
{
    QPointer<RegistrationFlowScreen> self(this);
    _errorText.reset();
    setStep(RegistrationFlowState::loadingSpaces);
    bool loaded = false;
    try {
        loaded = co_await loadSpaces();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // A thrown failure ends up like a reported one: text on the loading page, `loaded` still
        // false, and the user can retry.
        _errorText = errorTextForm(e);
        showStep();
    }
    if (!self || !loaded)
        co_return;
    // Updated before navigating, so the main screen is opened with the new navigation state
    // already in place.
    _auth.updateNavigationState(_auth.navigationState().copyWith(true));
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamedAndRemoveAll(AuthRoutes::main);
}

QCoro::Task<bool> RegistrationFlowScreen::loadSpaces()
{
    QPointer<RegistrationFlowScreen> self(this);
    // Spaces that are already there are enough; no request is made and the flow completes at once.
    if (!_spaces.spaces().isEmpty())
        co_return true;
    co_await _spaces.loadSpaces();
    // False covers two cases, a destroyed screen and a failed load. The caller stops on either,
    // and in the second the error is already on the page.
    if (!self)
        co_return false;
    if (!_spaces.error()) {
        _errorText.reset();
        co_return true;
    }
    _errorText = _spaces.error();
    showStep();
    co_return false;
}

#include "moc_registration_flow_screen.cpp"
