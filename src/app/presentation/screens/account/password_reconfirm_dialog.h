#pragma once

#include "domain/entities/account_delete_result.h"
#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

class AccountDeletionProvider;
class ButtonSpinner;
class PasswordField;

// "Подтвердите пароль": the password once more, then the deletion request.
// A wrong password empties the field and keeps the dialog open, as does any
// failure, whose text shows under the field; any other answer closes it and
// is left in the outcome. A click outside does not close it.
class PasswordReconfirmDialog : public AppDialog
{
    Q_OBJECT
public:
    using Outcome = std::shared_ptr<std::optional<AccountDeleteResult>>;

    PasswordReconfirmDialog(AccountDeletionProvider *deletion, Outcome outcome, QWidget *parent = nullptr);

    PasswordField *passwordField() const { return _password; }
    QLabel *errorLabel() const { return _error; }
    AppButton *cancelButton() const { return _cancel; }
    AppButton *deleteButton() const { return _delete; }
    bool isBusy() const { return _busy; }
    QString errorText() const;

    [[nodiscard]] QCoro::Task<> submit();

protected:
    void opened() override;

private:
    void setBusy(bool busy);
    void setErrorText(const std::optional<QString> &text);

    QPointer<AccountDeletionProvider> _deletion;
    Outcome _outcome;
    PasswordField *_password = nullptr;
    QLabel *_error = nullptr;
    AppButton *_cancel = nullptr;
    AppButton *_delete = nullptr;
    ButtonSpinner *_deleteSpinner = nullptr;
    bool _busy = false;
};
