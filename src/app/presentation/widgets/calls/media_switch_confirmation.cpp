/*
 * Asks the user, in a dialog worded for the running activity, whether to leave it for a new call.
 */
#include "presentation/widgets/calls/media_switch_confirmation.h"

#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QPointer>

QCoro::Task<bool> showMediaSwitchConfirmation(QWidget *context, MediaActivityType activity)
{
    // Without a widget to show the dialog over, the answer is no, so the running activity is kept.
    if (!context)
        co_return false;
    // Any activity other than a voice channel gets the call wording.
    const bool voice = activity == MediaActivityType::voiceChannel;
    QCoro::Task<bool> asking = AppDialog::ask(
        { .objectName = QStringLiteral("mediaSwitchConfirmation"),
            .title = voice ? QStringLiteral("Покинуть голосовой канал?") : QStringLiteral("Завершить звонок?"),
            .message = voice ? QStringLiteral("Для начала звонка необходимо покинуть голосовой канал.")
                             : QStringLiteral("Для присоединения необходимо завершить текущий звонок."),
            .confirm = voice ? QStringLiteral("Покинуть и позвонить") : QStringLiteral("Завершить и позвонить") },
        context);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}
