/*
 * Builds the question dialog for an account marked for deletion and turns its integer result into
 * three answers: Accepted becomes true, Rejected becomes false, and any other number, such as
 * kClosedOtherwise, becomes an empty optional.
 */
#include "presentation/screens/auth/restore_account_dialog.h"

#include "presentation/widgets/ui_kit/app_dialog.h"

namespace {
// Closed neither by "Отмена" nor by "Восстановить".
constexpr int kClosedOtherwise = -1;
} // namespace

AppDialog *RestoreAccountDialog::build()
{
    AppDialog *dialog = AppDialog::question({ .title = QStringLiteral("Аккаунт ожидает удаления"),
        .message = QStringLiteral(
            "Этот аккаунт помечен на удаление. Вы можете восстановить его и продолжить работу как обычно."),
        .confirm = QStringLiteral("Восстановить") });
    dialog->setDismissible(false);
    dialog->setDismissResult(kClosedOtherwise);
    return dialog;
}

QCoro::Task<std::optional<bool>> RestoreAccountDialog::show(QWidget *from)
{
    AppDialog *dialog = build();
    dialog->open(from);
    // The coroutine suspends here until the dialog delivers its result.
    const int answer = co_await dialog->result();
    if (answer == ModalPopup::Accepted)
        co_return true;
    if (answer == ModalPopup::Rejected)
        co_return false;
    co_return std::nullopt;
}
