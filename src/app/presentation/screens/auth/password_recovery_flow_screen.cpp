/*
 * Drives a password reset through three stacked pages: address, code with new password, success.
 * The handlers check the input, set a busy flag, call refresh() and send the request through
 * runRecoveryRequest(), which turns returned and thrown failures alike into one error text. When
 * the request ends they store the outcome in the step and error fields and call refresh() again,
 * which redraws the pages from those fields. After each await the handler must look at screenGone
 * before touching a member, since the screen may have been destroyed meanwhile. A one-second timer
 * counts down the wait before another code can be requested.
 */
#include "presentation/screens/auth/password_recovery_flow_screen.h"

#include "core/async/task_launcher.h"
#include "core/errors/error_text.h"
#include "core/time/clock.h"
#include "presentation/providers/password_recovery_provider.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_card_header.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/common/error_message_banner.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "theme/spacing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const QString kResendLabel = QStringLiteral("Отправить код повторно");
const QString kRecoveryAllDigits = QStringLiteral("Введите все 4 цифры кода");
const QString kRecoveryCodeResent = QStringLiteral("Код отправлен повторно");
constexpr qint64 kTickMs = 1000;

struct RecoveryOutcome
{
    // Tested before anything else in the outcome; when true, even a successful result is dropped,
    // because the fields that would hold it no longer exist.
    bool screenGone = false;
    std::optional<QString> error; // none on success
};

// One request of the flow. A thrown failure shows like a returned one; once
// the screen is gone the caller must not touch it.
QCoro::Task<RecoveryOutcome> runRecoveryRequest(
    QPointer<QObject> screen, std::function<QCoro::Task<Result<bool>>()> start)
{
    // `start` is taken by value, so the lambda and the strings it captured live in this
    // coroutine's frame until the request has finished.
    RecoveryOutcome outcome;
    try {
        QCoro::Task<Result<bool>> request = start();
        const Result<bool> result = co_await std::move(request);
        if (!result.isSuccess())
            outcome.error = PasswordRecoveryFlowScreen::mapErrorMessage(result.error().message());
    } catch (const std::exception &e) {
        outcome.error = PasswordRecoveryFlowScreen::mapErrorMessage(errorMessage(e));
    }
    // Read after the await on purpose: QPointer turns null when the screen is destroyed, and that
    // can happen while the request is under way.
    outcome.screenGone = !screen;
    co_return outcome;
}

// Mails a code to `email`, the first time or again.
QCoro::Task<RecoveryOutcome> requestCode(QPointer<QObject> screen, PasswordRecoveryProvider *recovery, QString email)
{
    // The lambda captures the provider pointer and a copy of the address but not the screen, so
    // starting the request reads no widget.
    return runRecoveryRequest(std::move(screen), [recovery, email] { return recovery->requestCode(email); });
}
} // namespace

// The timer and the layout are children of the screen and go with it, while the provider is owned
// through the unique_ptr. refresh() comes last because it writes to widgets from the first two
// builders and may select any of the three pages.
PasswordRecoveryFlowScreen::PasswordRecoveryFlowScreen(
    std::unique_ptr<PasswordRecoveryProvider> recovery, QWidget *parent)
    : QWidget(parent)
    , _recovery(std::move(recovery))
    , _cooldownTimer(new Timer(this))
    , _stack(new QStackedLayout(this))
{
    // One tick is 1000 ms, which lets _remainingCooldown be counted and shown in seconds.
    _cooldownTimer->setInterval(kTickMs);
    connect(_cooldownTimer, &Timer::timeout, this, &PasswordRecoveryFlowScreen::onCooldownTick);
    buildEmailStep();
    buildPinAndPasswordStep();
    buildSuccessStep();
    refresh();
}

PasswordRecoveryFlowScreen::~PasswordRecoveryFlowScreen() = default;

// Matches lower-cased substrings, and the first hit wins. "Invalid or expired PIN" gets the text
// about a wrong or expired code, because that test comes before the word list, where "pin" would
// have let the raw message through.
QString PasswordRecoveryFlowScreen::mapErrorMessage(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("too many requests")))
        return QStringLiteral("Слишком много запросов. Попробуйте через несколько минут.");
    if (lower.contains(QLatin1String("too many attempts")))
        return QStringLiteral("Слишком много попыток. Попробуйте позже.");
    if (lower.contains(QLatin1String("invalid or expired")))
        return QStringLiteral("Неверный или просроченный код");
    if (lower.contains(QLatin1String("password must be at least")))
        return QStringLiteral("Пароль должен содержать не менее 8 символов");
    // A message naming one of these words is shown as it came, in its original case. Anything
    // else, such as "Connection refused", falls through to the general text, so technical details
    // stay off the screen.
    for (const QString &word : { QStringLiteral("email"), QStringLiteral("pin"), QStringLiteral("пароль"),
             QStringLiteral("код"), QStringLiteral("цифры") }) {
        if (lower.contains(word))
            return message;
    }
    return QStringLiteral("Произошла ошибка. Попробуйте позже.");
}

void PasswordRecoveryFlowScreen::buildEmailStep()
{
    _emailPage = new AuthPage(this);
    _emailPage->setTitleBar(QStringLiteral("Восстановление пароля"), [this] { closePage(); });
    QWidget *card = _emailPage->card();
    QVBoxLayout *column = _emailPage->content();
    addAuthCardHeader(column, card, QStringLiteral("lock_reset"), AuthIconBadge::Tone::accent,
        QStringLiteral("Забыли пароль?"),
        QStringLiteral("Введите email, указанный при регистрации.\nМы отправим код для сброса пароля."));
    column->addSpacing(Spacing::group);

    _email = new AuthTextField({ .label = QStringLiteral("Email"),
                                   .hint = QStringLiteral("Введите email"),
                                   .prefixIcon = QStringLiteral("mail"),
                                   .keyboardType = AuthKeyboardType::email,
                                   .validator = checkedTrimmed(&Validators::email),
                                   .keyboardAction = AuthKeyboardAction::done,
                                   .onSubmitted = [this] { launchTask(this, handleSendPin(), "pin request"); },
                                   .autofocus = true },
        card);
    column->addWidget(_email);
    column->addSpacing(Spacing::section);
    _emailError = new ErrorMessageBanner(QString(), card);
    column->addWidget(_emailError);
    _send = new AuthButton(QStringLiteral("Отправить код"), card);
    // The button and the field's submit action start the same handler; its _loading check drops
    // the second of two quick triggers.
    _send->setOnPressed([this] { launchTask(this, handleSendPin(), "pin request"); });
    column->addWidget(_send);
    _emailForm = AuthForm { _email };
    _stack->addWidget(_emailPage);
}

void PasswordRecoveryFlowScreen::buildPinAndPasswordStep()
{
    _pinPage = new AuthPage(this);
    // Back returns to the address step inside this screen instead of closing it, unlike the title
    // bar of the first page.
    _pinPage->setTitleBar(QStringLiteral("Новый пароль"), [this] { goBackToEmail(); });
    QWidget *card = _pinPage->card();
    QVBoxLayout *column = _pinPage->content();
    // The text under the title starts empty because it names the address, which is known only
    // after a code was requested; refresh() fills it in.
    _pinText = addAuthCardHeader(
        column, card, QStringLiteral("mail"), AuthIconBadge::Tone::accent, QStringLiteral("Введите код"), QString());
    column->addSpacing(Spacing::group);

    _pin = new PinCodeInput(card);
    column->addWidget(_pin);
    column->addSpacing(Spacing::section);

    _newPassword = new PasswordField({ .label = QStringLiteral("Новый пароль"),
                                         .hint = QStringLiteral("Минимум 8 символов"),
                                         .validator = &Validators::password,
                                         .keyboardAction = AuthKeyboardAction::next },
        card);
    column->addWidget(_newPassword);
    column->addSpacing(Spacing::regular);
    // The validator captures the field itself and not its text, so the confirmation is compared
    // with what the first field holds at the time of the check.
    PasswordField *newPassword = _newPassword;
    _confirmation = new PasswordField(
        { .label = QStringLiteral("Подтвердите пароль"),
            .hint = QStringLiteral("Введите пароль ещё раз"),
            .validator = Validators::passwordConfirmWithController([newPassword] { return newPassword->text(); }),
            .keyboardAction = AuthKeyboardAction::done,
            .onSubmitted = [this] { launchTask(this, handleResetPassword(), "password reset"); } },
        card);
    column->addWidget(_confirmation);
    column->addSpacing(Spacing::section);

    _pinError = new ErrorMessageBanner(QString(), card);
    column->addWidget(_pinError);
    _reset = new AuthButton(QStringLiteral("Сбросить пароль"), card);
    _reset->setOnPressed([this] { launchTask(this, handleResetPassword(), "password reset"); });
    column->addWidget(_reset);
    column->addSpacing(Spacing::regular);
    _resend = new AuthTextButton(
        kResendLabel, [this] { launchTask(this, handleResendPin(), "pin resend"); }, card);
    column->addWidget(_resend, 0, Qt::AlignHCenter);
    // The code boxes are not part of this form; handleResetPassword() checks the code's length
    // separately.
    _passwordForm = AuthForm { _newPassword, _confirmation };
    _stack->addWidget(_pinPage);
}

// No title bar is set here, so the button is the way out that this step provides; there is no
// route back to the code.
void PasswordRecoveryFlowScreen::buildSuccessStep()
{
    _successPage = new AuthPage(this);
    QWidget *card = _successPage->card();
    QVBoxLayout *column = _successPage->content();
    addAuthCardHeader(column, card, QStringLiteral("check_circle"), AuthIconBadge::Tone::success,
        QStringLiteral("Пароль изменён"), QStringLiteral("Все активные сессии завершены.\nВойдите с новым паролем."));
    column->addSpacing(Spacing::block);
    _signIn = new AuthButton(QStringLiteral("Войти"), card);
    _signIn->setIconName(QStringLiteral("login"));
    _signIn->setOnPressed([this] { navigateToLogin(); });
    column->addWidget(_signIn);
    _stack->addWidget(_successPage);
}

// Redraws the pages from the state fields, including those not on show. Code that changes _step,
// _error, _loading, _resending or _remainingCooldown has to call it afterwards, or the widgets
// keep their old look.
void PasswordRecoveryFlowScreen::refresh()
{
    switch (_step) {
    case PasswordRecoveryFlowState::enterEmail:
        _stack->setCurrentWidget(_emailPage);
        break;
    case PasswordRecoveryFlowState::enterPinAndPassword:
        _stack->setCurrentWidget(_pinPage);
        break;
    case PasswordRecoveryFlowState::success:
        _stack->setCurrentWidget(_successPage);
        break;
    }

    _email->setInputEnabled(!_loading);
    _send->setLoading(_loading);
    // Both banners receive the same _error, and the step decides which may show it. An error of
    // the code step therefore does not appear under the address field.
    _emailError->setVisible(_error.has_value() && _step == PasswordRecoveryFlowState::enterEmail);
    _emailError->setMessage(_error.value_or(QString()));

    _pinPage->setBackEnabled(!_loading);
    _pinText->setText(QStringLiteral("Если аккаунт с адресом ") + _confirmedEmail
        + QStringLiteral(" существует, мы отправили 4-значный код.\nКод действителен 15 минут."));
    _pin->setInputEnabled(!_loading);
    _newPassword->setInputEnabled(!_loading);
    _confirmation->setInputEnabled(!_loading);
    _pinError->setVisible(_error.has_value() && _step == PasswordRecoveryFlowState::enterPinAndPassword);
    _pinError->setMessage(_error.value_or(QString()));
    _reset->setLoading(_loading);
    _resend->setLoading(_resending);
    // The seconds are padded to two digits: 5 left gives "(0:05)", and at 0 the plain label
    // returns.
    _resend->setText(_remainingCooldown > 0 ? kResendLabel + QStringLiteral(" (0:")
                + QString::number(_remainingCooldown).rightJustified(2, QLatin1Char('0')) + QStringLiteral(")")
                                            : kResendLabel);
    _resend->setEnabled(!_resending && _remainingCooldown == 0 && !_loading);
}

// Requests the first code and, on success, moves to the code step. On failure the step stays and
// the mapped error shows in the e-mail banner.
QCoro::Task<> PasswordRecoveryFlowScreen::handleSendPin()
{
    // The order matters: while a request is running the form is not validated again.
    if (_loading || !_emailForm.validate())
        co_return;
    _loading = true;
    _error.reset();
    refresh();

    // The trimmed address is kept in the frame, so the one confirmed below is exactly the one the
    // code was requested for.
    const QString email = _email->text().trimmed();
    QCoro::Task<RecoveryOutcome> request = requestCode(this, _recovery.get(), email);
    const RecoveryOutcome outcome = co_await std::move(request);
    if (outcome.screenGone)
        co_return;
    if (!outcome.error) {
        // From here on resending and resetting use this copy and not the text of the e-mail field.
        _confirmedEmail = email;
        startResendCooldown();
        _step = PasswordRecoveryFlowState::enterPinAndPassword;
        _error.reset();
        // Deferred to the event loop because the code page becomes current, and its boxes enabled,
        // only in the refresh() at the end of this method.
        Timer::singleShot(0, this, [this] { _pin->focusBox(0); });
    } else {
        _error = outcome.error;
    }
    _loading = false;
    refresh();
}

// Has its own busy flag, so the link shows the progress while the code and password fields stay
// usable.
QCoro::Task<> PasswordRecoveryFlowScreen::handleResendPin()
{
    if (_resending || _remainingCooldown > 0)
        co_return;
    _resending = true;
    _error.reset();
    refresh();

    QCoro::Task<RecoveryOutcome> request = requestCode(this, _recovery.get(), _confirmedEmail);
    const RecoveryOutcome outcome = co_await std::move(request);
    if (outcome.screenGone)
        co_return;
    if (!outcome.error) {
        // The wait restarts only after a success. A failed resend leaves the count at 0, and the
        // user can try again at once.
        startResendCooldown();
        SnackBarHost::of(this)->show(kRecoveryCodeResent, SnackBarKind::success);
    } else {
        _error = outcome.error;
    }
    _resending = false;
    refresh();
}

QCoro::Task<> PasswordRecoveryFlowScreen::handleResetPassword()
{
    if (_loading)
        co_return;
    const QString code = _pin->code();
    // The length is checked before the passwords: "123" has size 3, so the banner asks for all
    // digits and the form is not validated yet.
    if (code.size() != 4) {
        _error = kRecoveryAllDigits;
        refresh();
        co_return;
    }
    _submitted = true;
    // From the first try with a full code the password fields are checked automatically;
    // goBackToEmail() switches this off again.
    _passwordForm.setAutoValidate(true);
    if (!_passwordForm.validate())
        co_return;
    _loading = true;
    _error.reset();
    refresh();

    // The provider pointer and the values are copied to locals first, so the lambda depends
    // neither on the screen nor on later edits to the fields.
    PasswordRecoveryProvider *recovery = _recovery.get();
    const QString email = _confirmedEmail;
    const QString password = _newPassword->text();
    QCoro::Task<RecoveryOutcome> request = runRecoveryRequest(
        this, [recovery, email, code, password] { return recovery->resetPassword(email, code, password); });
    const RecoveryOutcome outcome = co_await std::move(request);
    if (outcome.screenGone)
        co_return;
    const bool failed = outcome.error.has_value();
    if (!failed) {
        _step = PasswordRecoveryFlowState::success;
        _error.reset();
        // The success page has no countdown, so further ticks would only redraw it.
        _cooldownTimer->stop();
    } else {
        _error = outcome.error;
    }
    _loading = false;
    // A failed try empties the code but keeps both passwords. Focus waits until after refresh(),
    // because the boxes were disabled during the request and a disabled widget does not accept
    // focus.
    if (failed)
        _pin->clear();
    refresh();
    if (failed)
        _pin->focusBox(0);
}

// Stopping first makes a restart count from a full first second. It does not redraw; both callers
// run refresh() later.
void PasswordRecoveryFlowScreen::startResendCooldown()
{
    _cooldownTimer->stop();
    _remainingCooldown = kResendCooldownSeconds;
    _cooldownTimer->setSingleShot(false);
    _cooldownTimer->start();
}

void PasswordRecoveryFlowScreen::onCooldownTick()
{
    // The count stops at 0. The tick that takes it from 1 to 0 also stops the timer, and the
    // refresh() below then enables the link.
    if (_remainingCooldown > 0)
        --_remainingCooldown;
    if (_remainingCooldown <= 0)
        _cooldownTimer->stop();
    refresh();
}

// Undoes the code step so that it opens empty next time. It refuses while _loading is set, as a
// finishing reset would otherwise change the step behind the user's back. The typed address stays
// in its field for correction.
void PasswordRecoveryFlowScreen::goBackToEmail()
{
    if (_loading)
        return;
    _cooldownTimer->stop();
    _step = PasswordRecoveryFlowState::enterEmail;
    _error.reset();
    _resending = false;
    _remainingCooldown = 0;
    _pin->clear();
    _newPassword->clear();
    _confirmation->clear();
    _submitted = false;
    _passwordForm.setAutoValidate(false);
    // Emptying a field does not say that its old error is gone, so both error texts are removed
    // explicitly, after automatic checking is off.
    _newPassword->setErrorText(std::nullopt);
    _confirmation->setErrorText(std::nullopt);
    refresh();
    _email->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// Pushes nothing: the user lands on whichever page lies below this one.
void PasswordRecoveryFlowScreen::navigateToLogin()
{
    closePage();
}

// Pops only when this screen is the current page, so a late click cannot close another page that
// has since been opened on top. Without a navigator it does nothing.
void PasswordRecoveryFlowScreen::closePage()
{
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this)
        navigator->pop();
}

#include "moc_password_recovery_flow_screen.cpp"
