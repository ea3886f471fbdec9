#pragma once

// Shared pieces of the account screen tests: a window with a navigator whose
// routes to the signed-in part are stand-in pages, screenshots, widget lookup
// by text, and an authentication state holder over scriptable fakes.

#include "fake_session.h"

#include "domain/use_cases/auth/password_recovery_use_cases.h"
#include "domain/use_cases/auth/wait_for_invitation_activation_use_case.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/invitation_activation_provider.h"
#include "presentation/providers/password_recovery_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/auth/email_verification_screen.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/screens/auth/password_recovery_flow_screen.h"
#include "presentation/screens/auth/register_screen.h"
#include "presentation/screens/auth/registration_flow_screen.h"
#include "presentation/screens/auth/welcome_screen.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/modal_popup.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "screenshot.h"
#include "theme/theme_controller.h"
#include "virtual_clock.h"
#include "widget_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace auth_screens_test {

using ::saveScreenshot;

// The visible button under `root` labelled `text`, or null.
template <typename T = QAbstractButton> T *buttonWithText(QWidget *root, const QString &text)
{
    for (T *button : root->findChildren<T *>()) {
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

inline QLabel *labelWithText(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// A window holding a navigator; the routes to pages outside the account
// screens lead to labelled stand-ins named after the route.
class NavigatorWindow
{
public:
    explicit NavigatorWindow(QSize size = QSize(900, 760))
    {
        // The application's style sheet, palette and font, as the root view applies them.
        ThemeController::instance().setBrightness(Brightness::light, false);
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new AppNavigator(&window);
        layout->addWidget(navigator);
        for (const QString &route : { AuthRoutes::gate, AuthRoutes::connectionFailure, AuthRoutes::main,
                 AuthRoutes::login, AuthRoutes::registration, AuthRoutes::registerForm, AuthRoutes::emailVerification,
                 AuthRoutes::passwordRecovery })
            standIn(route);
    }

    // A labelled page named after the route.
    void standIn(const QString &route)
    {
        navigator->registerRoute(route, [route] {
            auto *page = new QLabel(route);
            page->setObjectName(route);
            return page;
        });
    }

    // The account pages open each other by route; here they are the real
    // pages over the given holders, looked up when a page is built. Pages whose
    // other needs are not given stay stand-ins.
    void routeAccountPages(std::function<AuthProvider &()> auth,
        std::function<EmailVerificationProvider &()> verification, SpacesProvider *spaces = nullptr,
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForInvitations = nullptr,
        std::shared_ptr<ForgotPasswordUseCase> forgotPassword = nullptr,
        std::shared_ptr<ResetPasswordUseCase> resetPassword = nullptr)
    {
        navigator->registerRoute(AuthRoutes::welcome, [auth] { return new WelcomeScreen(auth()); });
        navigator->registerRoute(AuthRoutes::login, [auth] { return new LoginScreen(auth()); });
        navigator->registerRoute(AuthRoutes::registerForm, [auth] { return new RegisterScreen(auth()); });
        navigator->registerRoute(AuthRoutes::emailVerification,
            [auth, verification] { return new EmailVerificationScreen({}, true, auth(), verification()); });
        if (spaces) {
            navigator->registerRoute(AuthRoutes::registration, [auth, verification, spaces, waitForInvitations] {
                return new RegistrationFlowScreen(auth(), verification(), *spaces,
                    std::make_unique<InvitationActivationProvider>(waitForInvitations));
            });
        } else {
            standIn(AuthRoutes::registration);
        }
        if (forgotPassword && resetPassword) {
            navigator->registerRoute(AuthRoutes::passwordRecovery, [forgotPassword, resetPassword] {
                return new PasswordRecoveryFlowScreen(
                    std::make_unique<PasswordRecoveryProvider>(forgotPassword, resetPassword));
            });
        } else {
            standIn(AuthRoutes::passwordRecovery);
        }
    }

    // The same over the holders a session stack has at the time.
    void routeAccountPages(SessionStack &stack, SpacesProvider *spaces = nullptr,
        std::shared_ptr<WaitForInvitationActivationUseCase> waitForInvitations = nullptr,
        std::shared_ptr<ForgotPasswordUseCase> forgotPassword = nullptr,
        std::shared_ptr<ResetPasswordUseCase> resetPassword = nullptr)
    {
        routeAccountPages([&stack]() -> AuthProvider & { return *stack.provider; },
            [&stack]() -> EmailVerificationProvider & { return *stack.verification; }, spaces,
            std::move(waitForInvitations), std::move(forgotPassword), std::move(resetPassword));
    }

    void show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // The route name of the top page when it is a stand-in, else its class name.
    QString top() const
    {
        QWidget *page = navigator->currentPage();
        if (!page)
            return QString();
        return page->objectName().startsWith(QLatin1Char('/')) ? page->objectName()
                                                               : QString::fromLatin1(page->metaObject()->className());
    }

    QStringList stack() const
    {
        QStringList names;
        for (QWidget *page : navigator->pages()) {
            names << (page->objectName().startsWith(QLatin1Char('/'))
                    ? page->objectName()
                    : QString::fromLatin1(page->metaObject()->className()));
        }
        return names;
    }

    template <typename T> T *topAs() const { return qobject_cast<T *>(navigator->currentPage()); }

    AppDialog *openDialog() const { return qobject_cast<AppDialog *>(ModalHost::topModal(&window)); }

    QWidget window;
    AppNavigator *navigator = nullptr;
};

inline User alice(bool verified = true)
{
    return User(QStringLiteral("u-1"), QStringLiteral("alice"), QStringLiteral("alice@example.com"), verified);
}

inline AuthResult signedIn(const User &user = alice())
{
    return AuthResult::signInSuccess(
        user, QStringLiteral("access-1"), QStringLiteral("refresh-1"), 900, QStringLiteral("session-1"));
}

using FakeAuthStack = SessionStack;

} // namespace auth_screens_test
