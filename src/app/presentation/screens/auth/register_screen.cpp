/*
 * Builds the sign-up card on top of AuthCardScreen and supplies the steps in which it differs from
 * other auth forms. send() passes the entered values to AuthProvider and then reads the provider's
 * state to choose between moving on and showing an error. Leaving the form, by closing it or by
 * switching to sign-in, works only while it is the navigator's current page or lies inside that
 * page.
 */
#include "presentation/screens/auth/register_screen.h"

#include "core/async/task_launcher.h"
#include "presentation/navigation/auth_routes.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "theme/spacing.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

RegisterScreen::RegisterScreen(AuthProvider &auth, std::function<void()> onRegistrationComplete, QWidget *parent)
    : AuthCardScreen(auth, parent)
    , _onRegistrationComplete(std::move(onRegistrationComplete))
{
    const Texts texts { QStringLiteral("Создать аккаунт"), QStringLiteral("Присоединяйтесь к Quorvelin"),
        QStringLiteral("Создайте аккаунт, чтобы начать"), QStringLiteral("Создать аккаунт"),
        QStringLiteral("person_add"), QStringLiteral("Уже есть аккаунт? "), QStringLiteral("Войти") };
    // The lambda creates the fields in display order and returns them as the list of form fields;
    // a field left out of that list would not be handed to the card's form.
    buildCard(texts, [this](QWidget *card, QVBoxLayout *column) -> QList<AuthFormField *> {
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
        _email = addEmailField(card, column);
        _password = new PasswordField({ .label = QStringLiteral("Пароль"),
                                          .hint = QStringLiteral("Придумайте пароль (мин. 8 символов)"),
                                          .validator = &Validators::password,
                                          .keyboardAction = AuthKeyboardAction::next },
            card);
        column->addWidget(_password);
        column->addSpacing(Spacing::regular);
        // Captures the line edit rather than its text, so the confirmation is compared with the
        // password as it stands at each check.
        QLineEdit *passwordEdit = _password->lineEdit();
        _confirmation = new PasswordField(
            { .label = QStringLiteral("Подтвердите пароль"),
                .hint = QStringLiteral("Введите пароль ещё раз"),
                .validator = Validators::passwordConfirmWithController([passwordEdit] { return passwordEdit->text(); }),
                .keyboardAction = AuthKeyboardAction::done,
                .onSubmitted = [this] { launchTask(this, submit(), "submit"); } },
            card);
        column->addWidget(_confirmation);
        column->addSpacing(Spacing::section);
        return { _nickname, _email, _password, _confirmation };
    });
    refresh();
}

RegisterScreen::~RegisterScreen() = default;

// Acts on the first try only; later tries return early because automatic checking is already on.
void RegisterScreen::beforeValidation()
{
    if (_attemptedSubmit)
        return;
    _attemptedSubmit = true;
    _form.setAutoValidate(true);
}

QCoro::Task<> RegisterScreen::send(AuthProvider &auth)
{
    // The screen can be destroyed during the request, so `self` is tested after the await before
    // any member is used.
    QPointer<RegisterScreen> self(this);
    const QString nickname = _nickname->text().trimmed();
    const QString email = _email->text().trimmed();
    // Sent as typed, unlike the nickname and e-mail: spaces at the ends count as part of a
    // password.
    const QString password = _password->text();
    co_await auth.registerUser(nickname, email, password);
    if (self && auth.state() == AuthState::authenticated) {
        if (_onRegistrationComplete) {
            // In the registration wizard this replaces the page holding this form, yet the form is
            // deleted later from the event loop, so the coroutine can still return through it.
            _onRegistrationComplete();
        } else if (AppNavigator *navigator = AppNavigator::of(this)) {
            navigator->pushNamedAndRemoveAll(AuthRoutes::main);
        }
    } else if (self && auth.error()) {
        _errorMessage = auth.error();
    }
}

void RegisterScreen::close()
{
    // Inside the registration wizard the wizard is the navigator's page.
    AppNavigator *navigator = AppNavigator::of(this);
    // Also covers a form embedded in another page: then that whole page is popped, not just the
    // form.
    QWidget *top = navigator ? navigator->currentPage() : nullptr;
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->pop();
}

// Replaces the current page instead of pushing, so going back from sign-in does not return to this
// form.
void RegisterScreen::openOtherForm()
{
    AppNavigator *navigator = AppNavigator::of(this);
    QWidget *top = navigator ? navigator->currentPage() : nullptr;
    if (top && (top == this || top->isAncestorOf(this)))
        navigator->replaceNamed(AuthRoutes::login);
}

#include "moc_register_screen.cpp"
