/*
 * Supplies the sign-in fields, request and navigation for the shared card. Submission arrives from
 * the base class in send(), which logs in and either enters the signed-in part, records an error
 * or offers to restore an account awaiting deletion. Errors are only stored here; the base
 * submit() displays them once send() returns.
 */
#include "presentation/screens/auth/login_screen.h"

#include "core/async/task_launcher.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/restore_account_dialog.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/spacing.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {
const QString kPendingDeletion = QStringLiteral("Аккаунт ожидает удаления");
const QString kRestoreFailed = QStringLiteral("Не удалось восстановить аккаунт");
} // namespace

LoginScreen::LoginScreen(AuthProvider &auth, QWidget *parent)
    : AuthCardScreen(auth, parent)
{
    const Texts texts { QStringLiteral("Вход"), QStringLiteral("С возвращением!"),
        QStringLiteral("Войдите в свой аккаунт"), QStringLiteral("Войти"), QStringLiteral("login"),
        QStringLiteral("Нет аккаунта? "), QStringLiteral("Регистрация") };
    // The callback runs inside buildCard(), so _email, _password and _forgot exist before the
    // refresh() below uses them.
    buildCard(texts, [this](QWidget *card, QVBoxLayout *column) -> QList<AuthFormField *> {
        _email = addEmailField(card, column);
        _password = new PasswordField({ .label = QStringLiteral("Пароль"),
                                          .hint = QStringLiteral("Введите пароль"),
                                          .validator = &Validators::password,
                                          .keyboardAction = AuthKeyboardAction::done,
                                          .onSubmitted = [this] { launchTask(this, submit(), "submit"); } },
            card);
        column->addWidget(_password);
        column->addSpacing(Spacing::tiny);

        _forgot = new AuthTextButton(
            QStringLiteral("Забыли пароль?"), [this] { openPasswordRecovery(); }, card);
        column->addWidget(_forgot, 0, Qt::AlignRight);
        column->addSpacing(Spacing::regular);
        // The recovery link is not a form field, so it is left out of the list and refresh()
        // disables it separately.
        return { _email, _password };
    });
    refresh();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::refresh()
{
    AuthCardScreen::refresh();
    _forgot->setEnabled(!_isLoading);
}

QCoro::Task<> LoginScreen::send(AuthProvider &auth)
{
    QPointer<LoginScreen> self(this);
    // The address is trimmed, but the password is sent exactly as typed, spaces included.
    const QString email = _email->text().trimmed();
    const QString password = _password->text();
    co_await auth.login(email, password);
    // Every await is followed by this check, because the page can be closed during a request or
    // while the dialog is open.
    if (!self)
        co_return;
    if (auth.state() == AuthState::authenticated) {
        enterSignedInPart();
    } else if (!auth.pendingDeletionEmail()) {
        if (auth.error())
            _errorMessage = auth.error();
    } else {
        const std::optional<bool> restore = co_await RestoreAccountDialog::show(this);
        if (!self)
            co_return;
        // The answer is optional, so dismissing the dialog without a choice counts as refusal,
        // just like an explicit no.
        if (restore != true) {
            auth.clearPendingDeletion();
            _errorMessage = kPendingDeletion;
        } else {
            // Prefers the address the provider reported as pending and falls back to the one
            // typed.
            const QString pendingEmail = auth.pendingDeletionEmail().value_or(email);
            const bool restored = co_await auth.restoreAccount(pendingEmail, _password->text());
            if (!self)
                co_return;
            if (restored && auth.state() == AuthState::authenticated)
                enterSignedInPart();
            else
                _errorMessage = auth.error().value_or(kRestoreFailed);
        }
    }
}

// Replaces the whole page stack, which may destroy this screen; submit() checks its pointer before
// touching members again.
void LoginScreen::enterSignedInPart()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamedAndRemoveAll(AuthRoutes::gate);
}

// Does nothing unless this page is on top, so a late call cannot pop a page opened over it.
void LoginScreen::close()
{
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}

void LoginScreen::openPasswordRecovery()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamed(AuthRoutes::passwordRecovery);
}

// The registration form takes this page's place instead of stacking on it, so closing that form
// does not lead back here.
void LoginScreen::openOtherForm()
{
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->replaceNamed(AuthRoutes::registerForm);
}

#include "moc_login_screen.cpp"
