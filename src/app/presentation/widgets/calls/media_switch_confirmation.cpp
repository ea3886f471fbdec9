#include "presentation/widgets/calls/media_switch_confirmation.h"

#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QPointer>

QCoro::Task<bool> showMediaSwitchConfirmation(QWidget *context, MediaActivityType activity)
{
    if (!context)
        co_return false;
    const bool voice = activity == MediaActivityType::voiceChannel;
    QPointer<AppDialog> dialog = new AppDialog;
    dialog->setObjectName(QStringLiteral("mediaSwitchConfirmation"));
    dialog->setTitle(voice ? QStringLiteral("Покинуть голосовой канал?") : QStringLiteral("Завершить звонок?"));
    dialog->setMessage(voice ? QStringLiteral("Для начала звонка необходимо покинуть голосовой канал.")
                             : QStringLiteral("Для присоединения необходимо завершить текущий звонок."));
    dialog->addButton(QStringLiteral("Отмена"), AppButton::Variant::text, AppDialog::Rejected);
    dialog->addButton(voice ? QStringLiteral("Покинуть и позвонить") : QStringLiteral("Завершить и позвонить"),
        AppButton::Variant::filled, AppDialog::Accepted);
    dialog->open(context);
    auto answer = dialog->result();
    const int result = co_await answer;
    co_return result == AppDialog::Accepted;
}
