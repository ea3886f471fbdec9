/*
 * Runs account deletion as one coroutine: confirm, enter the password, then act on the answer. The
 * password and owned-spaces dialogs hand back their answers through shared optionals, so the flow
 * reads those and ignores the dialogs' close codes. An accepted or already pending deletion leads
 * to signOutCascade, which empties the providers before logging out. An answer blocked by owned
 * spaces leads to the settings page of the space the user picks. Pages and providers may be
 * destroyed during a co_await, hence the QPointers tested after it.
 */
#include "presentation/screens/account/delete_account_flow.h"

#include "core/errors/error_text.h"
#include "core/logging/console.h"
#include "core/logging/log_categories.h"
#include "core/time/clock.h"
#include "presentation/providers/account_deletion_provider.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/conversations_provider.h"
#include "presentation/providers/space_invites_provider.h"
#include "presentation/providers/space_members_provider.h"
#include "presentation/providers/space_tags_provider.h"
#include "presentation/providers/spaces_provider.h"
#include "presentation/screens/account/owned_spaces_dialog.h"
#include "presentation/screens/account/password_reconfirm_dialog.h"
#include "presentation/widgets/ui_kit/app_dialog.h"
#include "presentation/widgets/ui_kit/app_navigator.h"
#include "presentation/widgets/ui_kit/snack_bar.h"

namespace {
// A dialog closed neither by its yes nor by its no.
constexpr int kNoAnswer = -1;

AppDialog *confirmationDialog()
{
    AppDialog *dialog = AppDialog::question({ .objectName = QStringLiteral("deleteAccountConfirmation"),
        .title = QStringLiteral("Удалить аккаунт?"),
        .message = QStringLiteral("Аккаунт будет помечен на удаление. В течение 30 дней вы сможете восстановить "
                                  "его, войдя снова. После этого данные будут удалены безвозвратно."),
        .confirm = QStringLiteral("Продолжить"),
        .destructive = true });
    // Closing without a choice yields a value other than Accepted, so showDeleteAccountFlow treats
    // it like a refusal.
    dialog->setDismissResult(kNoAnswer);
    return dialog;
}

AppDialog *successDialog(const AccountDeleteResult &result)
{
    auto *dialog = new AppDialog();
    dialog->setObjectName(QStringLiteral("accountDeletedDialog"));
    dialog->setTitle(QStringLiteral("Аккаунт удалён"));
    dialog->setMessage(DeleteAccountFlow::successText(result));
    dialog->addButton(QStringLiteral("OK"), AppButton::Variant::filled, ModalPopup::Accepted);
    // Neither a click outside nor Esc: the user reads it and confirms.
    dialog->setDismissible(false);
    return dialog;
}

// Clears what the signed-in user sees, then signs out. The conversations and
// messages join this with their areas.
QCoro::Task<> signOutCascade(DeleteAccountFlowDependencies deps)
{
    QPointer<SpacesProvider> spaces = deps.spaces;
    if (spaces) {
        try {
            co_await spaces->clear();
        } catch (const std::exception &e) {
            // The sign-out below must happen all the same.
            consolePrint(
                lcPresentation(), QStringLiteral("Account delete: clearing spaces failed: ") + errorTextForm(e));
        }
    }
    // Each provider is tested on its own and after the wait above, since a QPointer turns null
    // when its object is destroyed.
    if (deps.conversations)
        deps.conversations->clear();
    if (deps.members)
        deps.members->reset();
    if (deps.tags)
        deps.tags->clear();
    if (deps.invites)
        deps.invites->clear();
    // Logout comes last, once the user's data has been cleared from the providers.
    QPointer<AuthProvider> auth = deps.auth;
    if (auth)
        co_await auth->logout();
}
} // namespace

QString DeleteAccountFlow::formatDate(const QDateTime &time)
{
    // Converted first, so that a UTC time reads as the user's own clock: 21:30 UTC on 1 May
    // becomes 00:30 on 02.05 at UTC+3.
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString DeleteAccountFlow::successText(const AccountDeleteResult &result)
{
    // The restore deadline wins, the scheduled deletion time stands in for it, and with neither
    // the text falls back to the general 30 days.
    const std::optional<QDateTime> until = result.restoreUntil() ? result.restoreUntil() : result.scheduledFor();
    if (!until)
        return QStringLiteral("Восстановить аккаунт можно на экране входа в течение 30 дней.");
    return QStringLiteral("Восстановить аккаунт можно до ") + formatDate(*until) + QStringLiteral(" на экране входа.");
}

QCoro::Task<> showDeleteAccountFlow(QWidget *from, DeleteAccountFlowDependencies deps)
{
    QPointer<QWidget> page(from);
    // Kept for what must still be said once the page has gone.
    QPointer<QWidget> window(from ? from->window() : nullptr);

    AppDialog *confirmation = confirmationDialog();
    confirmation->open(page);
    const int answer = co_await confirmation->result();
    if (!page || answer != ModalPopup::Accepted)
        co_return;

    // Shared with the dialog, so the answer outlives it. Still empty after the dialog closes means
    // there is no answer to act on, and the flow ends.
    const auto outcome = std::make_shared<std::optional<AccountDeleteResult>>();
    auto *password = new PasswordReconfirmDialog(deps.deletion, outcome);
    password->open(page);
    const int closed = co_await password->result();
    Q_UNUSED(closed)
    if (!*outcome)
        co_return;
    const AccountDeleteResult result = **outcome;

    if (result.success()) {
        // The server has taken the account: whatever became of the page,
        // the user is signed out now.
        if (window) {
            AppDialog *success = successDialog(result);
            success->open(window);
            // The sign-out waits for this answer, so the restore date can be read before the
            // session ends.
            const int confirmed = co_await success->result();
            Q_UNUSED(confirmed)
        }
        co_await signOutCascade(deps);
        co_return;
    }
    if (result.isAlreadyPending()) {
        if (window)
            SnackBarHost::of(window)->show(QStringLiteral("Удаление уже запланировано"));
        co_await signOutCascade(deps);
        co_return;
    }
    if (!page || !result.isOwnedSpacesBlock())
        co_return;

    const auto chosen = std::make_shared<std::optional<Space>>();
    // Without a spaces provider the dialog gets an empty list and has just the blocking spaces
    // from the answer to work with.
    const QList<Space> known = deps.spaces ? deps.spaces->spaces() : QList<Space>();
    auto *owned = new OwnedSpacesDialog(result.blockingSpaces(), known, chosen);
    owned->open(page);
    const int ownedClosed = co_await owned->result();
    Q_UNUSED(ownedClosed)
    if (!*chosen || !deps.editSpacePage)
        co_return;
    // The settings open once the dialog has left the screen.
    co_await delay(Clock::of(page.data()), 0);
    // The wait above gave the event loop a turn, in which the page may have been destroyed.
    if (!page)
        co_return;
    if (AppNavigator *navigator = AppNavigator::of(page)) {
        if (QWidget *settings = deps.editSpacePage(**chosen))
            navigator->push(settings);
    }
}
