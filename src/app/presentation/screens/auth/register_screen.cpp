#include "presentation/screens/auth/register_screen.h"

#include "core/errors/error_text.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/screens/auth/auth_routes.h"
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
#include <QLineEdit>
#include <QVBoxLayout>

#include <stdexcept>

RegisterScreen::RegisterScreen(AuthProvider *auth, std::function<void()> onRegistrationComplete, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _onRegistrationComplete(std::move(onRegistrationComplete))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _page = new AuthPage(this);
    root->addWidget(_page);
    _page->setTitleBar(QStringLiteral("Создать аккаунт"), [this] { close(); });

    QWidget *card = _page->card();
    QVBoxLayout *column = _page->content();
    column->addWidget(makeAuthHeading(QStringLiteral("Присоединяйтесь к Quorvelin"), card));
    column->addSpacing(Spacing::small);
    column->addWidget(makeAuthSubtitle(QStringLiteral("Создайте аккаунт, чтобы начать"), card));
    column->addSpacing(Spacing::block);

    _nickname = new AuthTextField(
        { .label = QStringLiteral("Никнейм"),
            .hint = QStringLiteral("Например: night_owl"),
            .prefixIcon = QStringLiteral("alternate_email"),
            .keyboardType = AuthKeyboardType::text,
            .validator = &Validators::username,
            .keyboardAction = AuthKeyboardAction::next,
            .helperText = QStringLiteral("Латинские буквы, цифры и _. Это ваш уникальный идентификатор."),
            .inputFormatters = { allowOnlyCharacters(QRegularExpression(QStringLiteral("[a-zA-Z0-9_]"))) } },
        card);
    column->addWidget(_nickname);
    column->addSpacing(Spacing::regular);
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
                                      .hint = QStringLiteral("Придумайте пароль (мин. 8 символов)"),
                                      .validator = &Validators::password,
                                      .keyboardAction = AuthKeyboardAction::next },
        card);
    column->addWidget(_password);
    column->addSpacing(Spacing::regular);
    QLineEdit *passwordEdit = _password->lineEdit();
    _confirmation = new PasswordField(
        { .label = QStringLiteral("Подтвердите пароль"),
            .hint = QStringLiteral("Введите пароль ещё раз"),
            .validator = Validators::passwordConfirmWithController([passwordEdit] { return passwordEdit->text(); }),
            .keyboardAction = AuthKeyboardAction::done,
            .onSubmitted = [this] { (void)handleRegister(); } },
        card);
    column->addWidget(_confirmation);
    column->addSpacing(Spacing::section);

    _errorBanner = new ErrorMessageBanner(QString(), card);
    column->addWidget(_errorBanner);

    _create = new AuthButton(QStringLiteral("Создать аккаунт"), card);
    _create->setIconName(QStringLiteral("person_add"));
    _create->setOnPressed([this] { (void)handleRegister(); });
    column->addWidget(_create);
    column->addSpacing(Spacing::section);

    auto *footer = new QHBoxLayout();
    footer->setSpacing(0);
    footer->addStretch(1);
    auto *question = new QLabel(QStringLiteral("Уже есть аккаунт? "), card);
    question->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    footer->addWidget(question);
    _signIn = new AuthTextButton(
        QStringLiteral("Войти"), [this] { openSignIn(); }, card);
    footer->addWidget(_signIn);
    footer->addStretch(1);
    column->addLayout(footer);

    _form = AuthForm { _nickname, _email, _password, _confirmation };
    refresh();
}

RegisterScreen::~RegisterScreen() = default;

void RegisterScreen::refresh()
{
    for (AuthFormField *field : { static_cast<AuthFormField *>(_nickname), static_cast<AuthFormField *>(_email),
             static_cast<AuthFormField *>(_password), static_cast<AuthFormField *>(_confirmation) })
        field->setInputEnabled(!_isLoading);
    _signIn->setEnabled(!_isLoading);
    _create->setLoading(_isLoading);
    _errorBanner->setVisible(_errorMessage.has_value());
    _errorBanner->setMessage(_errorMessage.value_or(QString()));
}

QCoro::Task<> RegisterScreen::handleRegister()
{
    if (_isLoading)
        co_return;
    if (!_attemptedSubmit) {
        _attemptedSubmit = true;
        _form.setAutoValidate(true);
    }
    if (!_form.validate())
        co_return;
    _isLoading = true;
    _errorMessage.reset();
    refresh();

    QPointer<RegisterScreen> self(this);
    QPointer<AuthProvider> auth = _auth;
    const QString nickname = _nickname->text().trimmed();
    const QString email = _email->text().trimmed();
    const QString password = _password->text();
    try {
        if (!auth)
            throw std::runtime_error("AuthProvider is not available");
        co_await auth->registerUser(nickname, email, password);
        if (self && auth->state() == AuthState::authenticated) {
            if (_onRegistrationComplete) {
                _onRegistrationComplete();
            } else if (AppNavigator *navigator = AppNavigator::of(this)) {
                navigator->pushNamedAndRemoveAll(AuthRoutes::main);
            }
        } else if (self && auth->error()) {
            _errorMessage = auth->error();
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

void RegisterScreen::close()
{
    // Inside the registration wizard the wizard is the navigator's page.
    AppNavigator *navigator = AppNavigator::of(this);
    QWidget *top = navigator ? navigator->currentPage() : nullptr;
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->pop();
}

void RegisterScreen::openSignIn()
{
    AppNavigator *navigator = AppNavigator::of(this);
    QWidget *top = navigator ? navigator->currentPage() : nullptr;
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->replaceNamed(AuthRoutes::login);
}
