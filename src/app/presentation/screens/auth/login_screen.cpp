#include "presentation/screens/auth/login_screen.h"

#include "core/errors/error_text.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_routes.h"
#include "presentation/screens/auth/restore_account_dialog.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace {
const QString kPendingDeletion = QStringLiteral("Аккаунт ожидает удаления");
const QString kRestoreFailed = QStringLiteral("Не удалось восстановить аккаунт");
} // namespace

LoginScreen::LoginScreen(AuthProvider *auth, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AuthPage(this);
    root->addWidget(_page);
    _page->setTitleBar(QStringLiteral("Вход"), [this] { close(); });

    QWidget *card = _page->card();
    QVBoxLayout *column = _page->content();
    column->addWidget(makeAuthHeading(QStringLiteral("С возвращением!"), card));
    column->addSpacing(Spacing::small);
    column->addWidget(makeAuthSubtitle(QStringLiteral("Войдите в свой аккаунт"), card));
    column->addSpacing(Spacing::block);

    _email = new AuthTextField({ .label = QStringLiteral("Email"),
                                   .hint = QStringLiteral("Введите email"),
                                   .prefixIcon = QStringLiteral("mail"),
                                   .keyboardType = AuthKeyboardType::email,
                                   .validator = checkedTrimmed(&Validators::email),
                                   .keyboardAction = AuthKeyboardAction::next },
        card);
    column->addWidget(_email);
    column->addSpacing(Spacing::regular);
    _password = new PasswordField({ .label = QStringLiteral("Пароль"),
                                      .hint = QStringLiteral("Введите пароль"),
                                      .validator = &Validators::password,
                                      .keyboardAction = AuthKeyboardAction::done,
                                      .onSubmitted = [this] { (void)handleLogin(); } },
        card);
    column->addWidget(_password);
    column->addSpacing(Spacing::tiny);

    _forgot = new AuthTextButton(
        QStringLiteral("Забыли пароль?"), [this] { openPasswordRecovery(); }, card);
    column->addWidget(_forgot, 0, Qt::AlignRight);
    column->addSpacing(Spacing::regular);

    _errorBanner = new ErrorMessageBanner(QString(), card);
    column->addWidget(_errorBanner);

    _signIn = new AuthButton(QStringLiteral("Войти"), card);
    _signIn->setIconName(QStringLiteral("login"));
    _signIn->setOnPressed([this] { (void)handleLogin(); });
    column->addWidget(_signIn);
    column->addSpacing(Spacing::section);

    auto *footer = new QHBoxLayout();
    footer->setSpacing(0);
    footer->addStretch(1);
    auto *question = new QLabel(QStringLiteral("Нет аккаунта? "), card);
    question->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    footer->addWidget(question);
    _register = new AuthTextButton(
        QStringLiteral("Регистрация"), [this] { openRegistration(); }, card);
    footer->addWidget(_register);
    footer->addStretch(1);
    column->addLayout(footer);

    _form = AuthForm { _email, _password };
    refresh();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::refresh()
{
    _email->setInputEnabled(!_isLoading);
    _password->setInputEnabled(!_isLoading);
    _forgot->setEnabled(!_isLoading);
    _register->setEnabled(!_isLoading);
    _signIn->setLoading(_isLoading);
    _errorBanner->setVisible(_errorMessage.has_value());
    _errorBanner->setMessage(_errorMessage.value_or(QString()));
}

QCoro::Task<> LoginScreen::handleLogin()
{
    if (_isLoading || !_form.validate())
        co_return;
    _isLoading = true;
    _errorMessage.reset();
    refresh();

    QPointer<LoginScreen> self(this);
    QPointer<AuthProvider> auth = _auth;
    const QString email = _email->text().trimmed();
    const QString password = _password->text();
    try {
        if (!auth)
            throw std::runtime_error("AuthProvider is not available");
        co_await auth->login(email, password);
        if (self && auth) {
            if (auth->state() == AuthState::authenticated) {
                enterSignedInPart();
            } else if (!auth->pendingDeletionEmail()) {
                if (auth->error())
                    _errorMessage = auth->error();
            } else {
                const std::optional<bool> restore = co_await RestoreAccountDialog::show(this);
                if (self && auth) {
                    if (restore != true) {
                        auth->clearPendingDeletion();
                        _errorMessage = kPendingDeletion;
                    } else {
                        const QString pendingEmail = auth->pendingDeletionEmail().value_or(email);
                        const bool restored = co_await auth->restoreAccount(pendingEmail, _password->text());
                        if (self && auth) {
                            if (restored && auth->state() == AuthState::authenticated)
                                enterSignedInPart();
                            else
                                _errorMessage = auth->error().value_or(kRestoreFailed);
                        }
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        if (self)
            _errorMessage = errorTextForm(e);
    }
    if (!self)
        co_return;
    _isLoading = false;
    refresh();
}

void LoginScreen::enterSignedInPart()
{
    if (AppNavigator *navigator = AppNavigator::of(this))
        navigator->pushNamedAndRemoveAll(AuthRoutes::gate);
}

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

void LoginScreen::openRegistration()
{
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->replaceNamed(AuthRoutes::registerForm);
}
