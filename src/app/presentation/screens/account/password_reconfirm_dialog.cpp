/*
 * Asks for the password and sends the deletion request while the dialog stays open. Submitting the
 * field and clicking the delete button both start submit(), and the busy flag makes a second start
 * return at once. After the request, submit() either shows an error and unlocks the input, or
 * stores the answer and closes.
 */
#include "presentation/screens/account/password_reconfirm_dialog.h"

#include "core/async/task_launcher.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/widgets/auth/password_field.h"
#include "presentation/widgets/common/button_spinner.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PasswordReconfirmDialog::PasswordReconfirmDialog(AccountDeletionProvider *deletion, Outcome outcome, QWidget *parent)
    : AppDialog(parent)
    , _deletion(deletion)
    , _outcome(std::move(outcome))
{
    setObjectName(QStringLiteral("passwordReconfirmDialog"));
    setDismissible(false);
    setTitle(QStringLiteral("Подтвердите пароль"));
    setMessage(QStringLiteral("Чтобы удалить аккаунт, введите пароль ещё раз."));

    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, Spacing::small, 0, 0);
    layout->setSpacing(Spacing::small);
    PasswordField::Options options;
    options.label = QStringLiteral("Пароль");
    options.autofocus = true;
    options.onSubmitted = [this] { launchTask(this, submit(), "submit password"); };
    _password = new PasswordField(options, content);
    layout->addWidget(_password);
    _error = new QLabel(content);
    _error->setProperty("textStyle", QString::fromLatin1(TextStyleName::error));
    _error->setWordWrap(true);
    _error->hide();
    layout->addWidget(_error);
    setContent(content);

    _cancel = addButton(QStringLiteral("Отмена"), AppButton::Variant::text, ModalPopup::Rejected);
    // No result is given for this button, so closing is left to submit().
    _delete = addButton(QStringLiteral("Удалить"), AppButton::Variant::filled, std::nullopt);
    _delete->setDestructive(true);
    _deleteSpinner = new ButtonSpinner(_delete, ButtonSpinner::Place::label);
    connect(_delete, &QPushButton::clicked, this, [this] { launchTask(this, submit(), "submit password"); });
}

void PasswordReconfirmDialog::opened()
{
    // Typing starts in the field, not on the first button of the focus chain.
    _password->lineEdit()->setFocus(Qt::PopupFocusReason);
}

QString PasswordReconfirmDialog::errorText() const
{
    // isVisibleTo() asks whether the label would show along with the dialog, so the answer holds
    // even before the dialog is on screen.
    return _error->isVisibleTo(this) ? _error->text() : QString();
}

void PasswordReconfirmDialog::setBusy(bool busy)
{
    _busy = busy;
    _password->setInputEnabled(!busy);
    _cancel->setEnabled(!busy);
    _delete->setEnabled(!busy);
    _deleteSpinner->setBusy(busy);
}

void PasswordReconfirmDialog::setErrorText(const std::optional<QString> &text)
{
    _error->setText(text.value_or(QString()));
    _error->setVisible(text.has_value());
    // The label takes up room only while it is shown, so the dialog is laid out again.
    relayout();
}

QCoro::Task<> PasswordReconfirmDialog::submit()
{
    // Also stops a start that comes after the dialog has finished.
    if (_busy || isFinished())
        co_return;
    // Sent exactly as typed: blanks belong to a password.
    const QString password = _password->text();
    if (password.isEmpty()) {
        setErrorText(QStringLiteral("Введите пароль"));
        co_return;
    }
    // Either object may be destroyed during the wait below, so both are watched from the
    // coroutine's own frame.
    QPointer<PasswordReconfirmDialog> self(this);
    QPointer<AccountDeletionProvider> deletion = _deletion;
    setBusy(true);
    setErrorText(std::nullopt);
    std::optional<AccountDeleteResult> result;
    // With the provider gone, the result stays empty and takes the same path as a failed request.
    if (deletion)
        result = co_await deletion->deleteAccount(password);
    if (!self)
        co_return;
    if (!result) {
        setBusy(false);
        const std::optional<QString> reason = deletion ? deletion->error() : std::nullopt;
        setErrorText(reason.value_or(QStringLiteral("Не удалось связаться с сервером")));
        co_return;
    }
    if (result->isInvalidPassword()) {
        _password->clear();
        setBusy(false);
        setErrorText(QStringLiteral("Неверный пароль"));
        // Must follow setBusy(false), since a disabled field cannot take the focus.
        _password->lineEdit()->setFocus();
        co_return;
    }
    *_outcome = result;
    // The outcome is written first, and the busy state stays on while the dialog closes.
    done(ModalPopup::Accepted);
}

#include "moc_password_reconfirm_dialog.cpp"
