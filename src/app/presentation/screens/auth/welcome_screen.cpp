/*
 * Stacks two pages, a spinner and a card with two buttons, and lets the auth state choose between
 * them: unauthenticated shows the card, any other state the spinner. Each change signalled by the
 * provider runs refresh() and then checkAuthState(), which may swap this page for another route.
 * The constructor calls refresh() at once but leaves the navigation check and the banner to a zero
 * timer, because they need the page to be in place in its navigator.
 */
#include "presentation/screens/auth/welcome_screen.h"

#include "core/time/clock.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/ui_kit/app_logo.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
constexpr int kLogoSize = 120;
constexpr int kProductNameSize = 32;
constexpr int kProductNameWeight = 800;
} // namespace

WelcomeScreen::WelcomeScreen(AuthProvider &auth, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
{
    _stack = new QStackedLayout(this);

    _spinnerPage = new QWidget(this);
    auto *spinnerLayout = new QVBoxLayout(_spinnerPage);
    // Equal stretches above and below the spinner keep it vertically centred.
    spinnerLayout->addStretch(1);
    _spinner = new Spinner(_spinnerPage);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    _stack->addWidget(_spinnerPage);

    auto *page = new AuthPage(this);
    _contentPage = page;
    QWidget *card = page->card();
    QVBoxLayout *column = page->content();
    column->addSpacing(Spacing::small);
    column->addWidget(new AppLogo(kLogoSize, card), 0, Qt::AlignHCenter);
    column->addSpacing(Spacing::section);
    auto *name = new QLabel(QStringLiteral("Quorvelin"), card);
    name->setProperty("textStyle", QString::fromLatin1(TextStyleName::displayLarge));
    // The arguments fill in to "font-size: 32px; font-weight: 800;". A widget's own style sheet
    // wins over conflicting rules from its parents or the application, so the size and weight hold
    // over the displayLarge style.
    name->setStyleSheet(
        QStringLiteral("font-size: %1px; font-weight: %2;").arg(kProductNameSize).arg(kProductNameWeight));
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    column->addSpacing(Spacing::small);
    column->addWidget(makeAuthSubtitle(QStringLiteral("Общайтесь, работайте, создавайте"), card));
    column->addSpacing(Spacing::page);

    _signIn = new AuthButton(QStringLiteral("Войти"), card);
    _signIn->setIconName(QStringLiteral("login"));
    _signIn->setOnPressed([this] { openLogin(); });
    column->addWidget(_signIn);
    column->addSpacing(Spacing::compact);
    _createAccount = new AuthButton(QStringLiteral("Создать аккаунт"), card);
    _createAccount->setPrimary(false);
    _createAccount->setIconName(QStringLiteral("person_add"));
    _createAccount->setOnPressed([this] { openRegistration(); });
    column->addWidget(_createAccount);
    _stack->addWidget(_contentPage);

    connect(&_auth, &AuthProvider::changed, this, &WelcomeScreen::onAuthStateChanged);
    refresh();
    // After the first frame: act on a state reached before the page existed,
    // then show the banner of a session the server ended, once.
    Timer::singleShot(0, this, [this] {
        checkAuthState();
        maybeShowSessionEndedBanner();
    });
}

WelcomeScreen::~WelcomeScreen() = default;

bool WelcomeScreen::isShowingSpinner() const
{
    return _stack->currentWidget() == _spinnerPage;
}

void WelcomeScreen::refresh()
{
    // Authenticated and connectionFailure also count as not signed out, so the spinner stays up
    // until the replacement page arrives.
    const bool signedOut = _auth.state() == AuthState::unauthenticated;
    _stack->setCurrentWidget(signedOut ? _contentPage : _spinnerPage);
}

void WelcomeScreen::onAuthStateChanged()
{
    // Runs first because checkAuthState() may return early: under a pushed login page the visible
    // half still follows the state, so it is right when the user comes back.
    refresh();
    checkAuthState();
}

bool WelcomeScreen::isTopPage() const
{
    // Without a navigator the page counts as not on top, which is why replaceWith() can use the
    // navigator without a null test of its own.
    const AppNavigator *navigator = AppNavigator::of(this);
    return navigator && navigator->currentPage() == this;
}

void WelcomeScreen::checkAuthState()
{
    if (!isTopPage())
        return;
    switch (_auth.state()) {
    case AuthState::authenticated:
        // Deferred, so the page is not replaced while the provider's changed signal is still being
        // handled. Two quick changes may queue two replacements; the top-page test in
        // replaceWith() is therefore repeated when each one runs.
        Timer::singleShot(0, this, [this] { replaceWith(AuthRoutes::gate); });
        break;
    case AuthState::connectionFailure:
        Timer::singleShot(0, this, [this] { replaceWith(AuthRoutes::connectionFailure); });
        break;
    default:
        break;
    }
}

void WelcomeScreen::replaceWith(const QString &route)
{
    // A page pushed meanwhile, or an earlier replacement, leaves this one alone.
    if (!isTopPage())
        return;
    AppNavigator::of(this)->replaceNamed(route);
}

void WelcomeScreen::maybeShowSessionEndedBanner()
{
    // A missing text and an empty one both mean that there is nothing to show.
    const std::optional<QString> text = _auth.consumeSessionEndedBanner();
    if (!text || text->isEmpty())
        return;
    SnackBarHost::of(this)->show(*text, SnackBarKind::info, kSessionEndedBannerMs);
}

void WelcomeScreen::openLogin()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamed(AuthRoutes::login);
}

void WelcomeScreen::openRegistration()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamed(AuthRoutes::registration);
}

#include "moc_welcome_screen.cpp"
