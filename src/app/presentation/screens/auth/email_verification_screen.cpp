/*
 * Runs the e-mail confirmation step, switching between the code form and a bare progress page.
 * Button and pin input lead to verifyEmail(), while the links start a resend, an address change or
 * a skip. Each request sets a flag, calls refresh(), awaits the provider and then stores the
 * result for another refresh(). Success, skipping and an address found to be already confirmed all
 * meet in completeVerificationFlow(), which acts once.
 */
#include "presentation/screens/auth/email_verification_screen.h"

#include "core/async/task_launcher.h"
#include "core/time/clock.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/email_verification_provider.h"
#include "presentation/widgets/auth/auth_button.h"
#include "presentation/widgets/auth/auth_card_header.h"
#include "presentation/widgets/auth/auth_page.h"
#include "presentation/widgets/auth/auth_text_button.h"
#include "presentation/widgets/auth/auth_text_field.h"
#include "presentation/widgets/auth/pin_code_input.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/app_colors.h"
#include "theme/spacing.h"
#include "theme/theme_controller.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const QString kAllDigits = QStringLiteral("Введите все 4 цифры");
const QString kWrongPin = QStringLiteral("Неверный PIN-код");
const QString kResendFailed = QStringLiteral("Не удалось отправить код повторно");
const QString kUpdateFailed = QStringLiteral("Не удалось обновить email");
const QString kCodeResent = QStringLiteral("Код подтверждения отправлен на email");
const QString kEmailUpdated = QStringLiteral("Email обновлён. Новый код подтверждения отправлен.");

// Gives a style sheet fragment with alpha on the 0 to 255 scale; opaque red becomes "color:
// rgba(255, 0, 0, 255);".
QString colorStyle(const QColor &c)
{
    return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

// Both providers are kept by reference and have to outlive the screen. Both pages are built up
// front, and refresh() picks the visible one.
EmailVerificationScreen::EmailVerificationScreen(std::function<void()> onVerified, bool allowSkip, AuthProvider &auth,
    EmailVerificationProvider &verification, QWidget *parent)
    : QWidget(parent)
    , _auth(auth)
    , _verification(verification)
    , _onVerified(std::move(onVerified))
    , _allowSkip(allowSkip)
{
    _stack = new QStackedLayout(this);

    _progressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(_progressPage);
    progressLayout->addStretch(1);
    progressLayout->addWidget(new Spinner(_progressPage), 0, Qt::AlignHCenter);
    progressLayout->addStretch(1);
    _stack->addWidget(_progressPage);

    _page = new AuthPage(this);
    QWidget *card = _page->card();
    QVBoxLayout *column = _page->content();
    // The subtitle starts empty because refresh() writes the address into it.
    _sentTo = addAuthCardHeader(column, card, QStringLiteral("mail"), AuthIconBadge::Tone::accent,
        QStringLiteral("Подтвердите email"), QString());
    column->addSpacing(Spacing::group);

    _pin = new PinCodeInput(card);
    column->addWidget(_pin);
    column->addSpacing(Spacing::group);

    _confirm = new AuthButton(QStringLiteral("Подтвердить"), card);
    _confirm->setOnPressed([this] { launchTask(this, verifyEmail(), "email verification"); });
    column->addWidget(_confirm);

    _errorLabel = new QLabel(card);
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setFont(appTheme(this).textTheme.bodyMedium.font());
    column->addSpacing(Spacing::compact);
    column->addWidget(_errorLabel);
    column->addSpacing(Spacing::compact);

    auto *links = new QHBoxLayout();
    links->setSpacing(Spacing::small);
    links->addStretch(1);
    _changeEmail = new AuthTextButton(
        QStringLiteral("Изменить email"), [this] { launchTask(this, showUpdateEmailDialog(), "email change"); }, card);
    links->addWidget(_changeEmail);
    auto *separator = new QLabel(QStringLiteral("|"), card);
    separator->setProperty("textStyle", QString::fromLatin1(TextStyleName::secondary));
    links->addWidget(separator);
    _resend = new AuthTextButton(
        QStringLiteral("Отправить снова"), [this] { launchTask(this, resendVerification(), "verification resend"); },
        card);
    links->addWidget(_resend);
    links->addStretch(1);
    column->addLayout(links);

    _skip = new AuthTextButton(
        QStringLiteral("Пропустить"), [this] { skipVerification(); }, card);
    column->addSpacing(Spacing::tiny);
    column->addWidget(_skip, 0, Qt::AlignHCenter);
    _stack->addWidget(_page);

    // Completing the code and asking to submit start the same check. The _busy test keeps a second
    // signal from starting another request while one is running.
    connect(_pin, &PinCodeInput::codeCompleted, this, [this] {
        if (!_busy)
            launchTask(this, verifyEmail(), "email verification");
    });
    connect(_pin, &PinCodeInput::submitRequested, this, [this] {
        if (!_busy)
            launchTask(this, verifyEmail(), "email verification");
    });
    // The provider can report a confirmed address without any action on this page; refresh() then
    // moves on to completion.
    connect(&_auth, &AuthProvider::changed, this, &EmailVerificationScreen::refresh);
    ThemeController::follow(this, [this] { refresh(); });
    // If the address is already confirmed, this first call shows the progress page and schedules
    // completion at once.
    refresh();
}

EmailVerificationScreen::~EmailVerificationScreen() = default;

AuthTextField *EmailVerificationScreen::newEmailField() const
{
    return _newEmailField;
}

bool EmailVerificationScreen::isShowingProgressOnly() const
{
    return _stack->currentWidget() == _progressPage;
}

// Sets every state-dependent widget from the flags, so code that changes _busy, _resending or
// _error has to call it afterwards.
void EmailVerificationScreen::refresh()
{
    const std::optional<User> user = _auth.user();
    if (user && user->emailVerified()) {
        _stack->setCurrentWidget(_progressPage);
        if (!_completed) {
            // Completion can navigate away, so it waits for the event loop instead of running
            // inside the constructor or a provider signal. Several refreshes may queue several
            // timers; the inner check lets only the first one act.
            Timer::singleShot(0, this, [this] {
                if (!_completed)
                    completeVerificationFlow();
            });
        }
        return;
    }
    _stack->setCurrentWidget(_page);
    _sentTo->setText(QStringLiteral("Код отправлен на\n") + (user ? user->email() : QString()));
    _confirm->setLoading(_busy);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setStyleSheet(colorStyle(appTheme(this).colorScheme.error));
    _changeEmail->setEnabled(!_busy);
    // A resend does not set _busy, so the code can still be confirmed while a new one is being
    // requested.
    _resend->setEnabled(!_busy && !_resending);
    _resend->setLoading(_resending);
    // Pending invitations hide the skip link even where the caller allows skipping.
    const bool skipShown = _allowSkip && !_auth.hasPendingInvitations();
    _skip->setVisible(skipShown);
    _skip->setEnabled(!_busy);
}

// Checks the entered code with the provider; a thrown exception is treated like a rejected code.
QCoro::Task<> EmailVerificationScreen::verifyEmail()
{
    if (_busy)
        co_return;
    const QString code = _pin->code();
    // An incomplete code is answered locally, without a request: three digits only show the hint.
    if (code.size() != 4) {
        _error = kAllDigits;
        refresh();
        co_return;
    }
    _busy = true;
    _error.reset();
    refresh();

    QPointer<EmailVerificationScreen> self(this);
    bool verified = false;
    try {
        verified = co_await _verification.verifyEmail(code);
    } catch (const std::exception &) {
        verified = false;
    }
    if (!self)
        co_return;
    _busy = false;
    if (verified) {
        completeVerificationFlow();
        // Completion may have destroyed the screen through the callback or the pop, so the pointer
        // is checked again before refreshing.
        if (self)
            refresh();
        co_return;
    }
    // The provider's own message wins; the general text is used only when it has none.
    _error = _verification.error().value_or(kWrongPin);
    // Empties the boxes and returns to the first one, ready for another attempt.
    _pin->clear();
    _pin->focusBox(0);
    refresh();
}

void EmailVerificationScreen::completeVerificationFlow()
{
    if (_completed)
        return;
    // Set before the callback runs, so a refresh() or a second call triggered from inside it
    // cannot complete the flow twice.
    _completed = true;
    if (_onVerified) {
        _onVerified();
        return;
    }
    AppNavigator *navigator = AppNavigator::of(this);
    // Pops only when this page is on top and another lies below; otherwise a different page could
    // be closed by mistake.
    if (navigator && navigator->currentPage() == this && navigator->canPop())
        navigator->pop();
}

// Has no busy check of its own and relies on refresh() having disabled the link while either flag
// is set. A new caller has to make that check itself.
QCoro::Task<> EmailVerificationScreen::resendVerification()
{
    _resending = true;
    _error.reset();
    refresh();

    QPointer<EmailVerificationScreen> self(this);
    bool sent = false;
    try {
        sent = co_await _verification.resendVerification();
    } catch (const std::exception &) {
        sent = false;
    }
    if (!self)
        co_return;
    _resending = false;
    if (sent)
        SnackBarHost::of(this)->show(kCodeResent, SnackBarKind::success);
    else
        _error = _verification.error().value_or(kResendFailed);
    refresh();
}

// Asks for a new address and, if accepted, continues with updateUserEmail(). The typed text is
// mirrored into _pendingNewEmail, so it can be read after the dialog has closed.
QCoro::Task<> EmailVerificationScreen::showUpdateEmailDialog()
{
    const std::optional<User> user = _auth.user();
    const QString currentEmail = user ? user->email() : QString();
    // Drops text left from an earlier dialog, so accepting without typing changes nothing.
    _pendingNewEmail.reset();

    auto *dialog = new AppDialog;
    dialog->setTitle(QStringLiteral("Изменить email"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::regular);
    auto *current = new QLabel(QStringLiteral("Текущий email: ") + currentEmail, content);
    current->setProperty("textStyle", QString::fromLatin1(TextStyleName::bodyMedium));
    current->setWordWrap(true);
    column->addWidget(current);
    auto *field = new AuthTextField({ .label = QStringLiteral("Новый email"),
                                        .hint = QStringLiteral("Введите новый адрес email"),
                                        .prefixIcon = QStringLiteral("mail"),
                                        .keyboardType = AuthKeyboardType::email,
                                        .keyboardAction = AuthKeyboardAction::done,
                                        .autofocus = true },
        content);
    field->clear();
    column->addWidget(field);
    dialog->setContent(content);
    _newEmailField = field;
    connect(field, &AuthFormField::textChanged, this, [this](const QString &text) { _pendingNewEmail = text; });

    AppButton *cancel = dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, std::nullopt);
    // The dialog can outlive the screen (the session may end while it is open).
    connect(cancel, &QPushButton::clicked, dialog, [screen = QPointer<EmailVerificationScreen>(this), dialog, field] {
        field->clear();
        // Has to follow the clear() above, which can emit textChanged and store an empty string as
        // the pending address.
        if (screen)
            screen->_pendingNewEmail.reset();
        dialog->done(ModalPopup::Rejected);
    });
    dialog->addButton(QStringLiteral("Обновить"), AppButton::Variant::filled, ModalPopup::Accepted);

    QPointer<EmailVerificationScreen> self(this);
    dialog->open(this);
    // Suspends until the dialog closes, by which time the screen itself may be gone.
    const int answer = co_await dialog->result();
    if (!self)
        co_return;
    if (answer == ModalPopup::Accepted)
        co_await updateUserEmail();
}

QCoro::Task<> EmailVerificationScreen::updateUserEmail()
{
    // Accepting an untouched or emptied field ends quietly, with no request and no error.
    if (!_pendingNewEmail || _pendingNewEmail->isEmpty())
        co_return;
    // A local copy keeps the address independent of the member, which another dialog would reset.
    const QString newEmail = *_pendingNewEmail;
    _busy = true;
    _error.reset();
    refresh();

    QPointer<EmailVerificationScreen> self(this);
    bool updated = false;
    try {
        updated = co_await _verification.updateEmail(newEmail);
    } catch (const std::exception &) {
        updated = false;
    }
    if (!self)
        co_return;
    _busy = false;
    // Cleared on failure as well, so a retry starts from a newly typed address.
    _pendingNewEmail.reset();
    if (updated) {
        SnackBarHost::of(this)->show(kEmailUpdated, SnackBarKind::success);
        // Digits typed for the previous address are removed, since a new code has been sent.
        _pin->clear();
        _pin->focusBox(0);
    } else {
        _error = _verification.error().value_or(kUpdateFailed);
    }
    refresh();
}

// Informs the provider first, then completes as a successful check would, so the onVerified
// callback runs for a skip too.
void EmailVerificationScreen::skipVerification()
{
    _auth.skipEmailVerification();
    completeVerificationFlow();
}

#include "moc_email_verification_screen.cpp"
