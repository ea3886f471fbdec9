/*
 * Shows an available update through download, restart or failure, and runs the check that leads
 * there. The dialog creates its labels and buttons once; clicks call the provider, whose changed
 * signal runs refresh(), and that derives the whole view from the provider's state. The coroutines
 * nest: runUpdateMenuEntry() awaits showUpdateCheck(), which awaits showUpdateDialog(). Widgets
 * can be destroyed during those waits, so the anchor is held in a QPointer and tested after them.
 */
#include "presentation/widgets/update/app_update_dialog.h"

#include "presentation/providers/app_update_provider.h"
#include "presentation/widgets/ui_kit/linear_progress_bar.h"
#include "presentation/widgets/ui_kit/snack_bar.h"
#include "presentation/widgets/ui_kit/spinner.h"
#include "theme/spacing.h"
#include "theme/theme_style_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kBusySpinnerDiameter = 16;
constexpr qreal kBusySpinnerStroke = 2;
constexpr int kBusyButtonMinWidth = 120;

QLabel *updateDialogLabel(const char *style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("textStyle", QString::fromLatin1(style));
    label->setWordWrap(true);
    // Starts hidden, so an empty label takes no room until refresh() shows it.
    label->hide();
    return label;
}
} // namespace

AppUpdateDialog::AppUpdateDialog(AppUpdateProvider &provider, QWidget *parent)
    : AppDialog(parent)
    , _provider(provider)
{
    setObjectName(QStringLiteral("appUpdateDialog"));
    auto *content = new QWidget;
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::small);
    _releaseNotes = updateDialogLabel(TextStyleName::bodyLarge, content);
    // Release notes are shown literally, even if they contain markup.
    _releaseNotes->setTextFormat(Qt::PlainText);
    _mandatoryNote = updateDialogLabel(TextStyleName::error, content);
    _mandatoryNote->setText(QStringLiteral("Для продолжения работы необходимо обновить приложение."));
    _progressBar = new LinearProgressBar(content);
    _progressBar->hide();
    _percent = updateDialogLabel(TextStyleName::bodySmall, content);
    _error = updateDialogLabel(TextStyleName::error, content);
    for (QWidget *part : { static_cast<QWidget *>(_releaseNotes), static_cast<QWidget *>(_mandatoryNote),
             static_cast<QWidget *>(_progressBar), static_cast<QWidget *>(_percent), static_cast<QWidget *>(_error) })
        column->addWidget(part);
    setContent(content);

    // Every action exists once; refresh() shows those the status offers.
    _later = addButton(QStringLiteral("Позже"), AppButton::Variant::text, std::nullopt);
    // The only button given a result here, as it has no click handler below. Those given
    // std::nullopt are connected further down, except _busy, which stays disabled.
    _close = addButton(QStringLiteral("Закрыть"), AppButton::Variant::text, ModalPopup::Rejected);
    _update = addButton(QStringLiteral("Обновить"), AppButton::Variant::filled, std::nullopt);
    _busy = addButton(QString(), AppButton::Variant::filled, std::nullopt);
    _busy->setEnabled(false);
    // The button has no text, only the spinner, so its width has to be set.
    _busy->setMinimumWidth(kBusyButtonMinWidth);
    auto *busyLayout = new QHBoxLayout(_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    _busySpinner = new Spinner(_busy);
    _busySpinner->setDiameter(kBusySpinnerDiameter);
    _busySpinner->setStrokeWidth(kBusySpinnerStroke);
    busyLayout->addWidget(_busySpinner, 0, Qt::AlignCenter);
    _restart = addButton(QStringLiteral("Перезапустить"), AppButton::Variant::filled, std::nullopt);
    _retry = addButton(QStringLiteral("Повторить"), AppButton::Variant::filled, std::nullopt);

    connect(_later, &QPushButton::clicked, this, [this] {
        // The provider is told before done() ends the dialog and lets the code awaiting its result
        // go on.
        _provider.dismiss();
        done(ModalPopup::Rejected);
    });
    // A QCoro task starts at the call and keeps running after its Task object is gone, so the
    // click handler does not wait. Progress and errors come back through the changed signal.
    const auto download = [this] { [[maybe_unused]] auto run = _provider.downloadUpdate(); };
    connect(_update, &QPushButton::clicked, this, download);
    connect(_retry, &QPushButton::clicked, this, download);
    connect(_restart, &QPushButton::clicked, this, [this] { _provider.installAndRestart(); });
    connect(&provider, &AppUpdateProvider::changed, this, &AppUpdateDialog::refresh);
    // Fills the view from the present state, as no signal has arrived yet.
    refresh();
}

QList<AppButton *> AppUpdateDialog::visibleActions() const
{
    QList<AppButton *> shown;
    for (AppButton *button : buttons()) {
        // isHidden() reflects the button's own flag, while isVisible() would be false for all of
        // them until the dialog itself is on screen.
        if (!button->isHidden())
            shown.append(button);
    }
    return shown;
}

// Recomputes everything from the provider, so it can run at any time and in any order of states.
// The status picks the buttons: available gives Later and Update, downloading the spinner button,
// readyToRestart Restart, and error Close and Retry. A mandatory update drops Later and Close.
void AppUpdateDialog::refresh()
{
    const AppUpdateProvider &provider = _provider;
    const bool mandatory = provider.isMandatory();
    const AppUpdateStatus status = provider.status();
    setDismissible(!mandatory);

    setTitle(mandatory ? QStringLiteral("Обязательное обновление") : QStringLiteral("Доступно обновление"));
    setMessage(provider.updateInfo() ? QStringLiteral("Версия ") + provider.updateInfo()->version : QString());
    const QString notes = provider.updateInfo() ? provider.updateInfo()->releaseNotes.value_or(QString()) : QString();
    _releaseNotes->setText(notes);
    _releaseNotes->setVisible(!notes.isEmpty());
    _mandatoryNote->setVisible(mandatory);

    const bool downloading = status == AppUpdateStatus::downloading;
    _progressBar->setVisible(downloading);
    // Progress is in percent while the bar takes a fraction: 42.5 sets the bar to 0.425 and the
    // label to 43%.
    _progressBar->setValue(provider.progress() / 100.0);
    _percent->setVisible(downloading);
    _percent->setText(QString::number(qRound(provider.progress())) + QLatin1Char('%'));

    // Requires a message as well as the error status, since the text below dereferences it.
    const bool failed = status == AppUpdateStatus::error && provider.errorMessage();
    _error->setVisible(failed);
    _error->setText(failed ? *provider.errorMessage() : QString());

    _later->setVisible(status == AppUpdateStatus::available && !mandatory);
    _update->setVisible(status == AppUpdateStatus::available);
    _busy->setVisible(downloading);
    _restart->setVisible(status == AppUpdateStatus::readyToRestart);
    _close->setVisible(status == AppUpdateStatus::error && !mandatory);
    _retry->setVisible(status == AppUpdateStatus::error);
    // Comes last, once the texts and the set of visible parts are settled.
    relayout();
}

// The dialog keeps a reference to `provider`, which must therefore outlive the wait for the
// result.
QCoro::Task<> showUpdateDialog(QWidget *context, AppUpdateProvider &provider)
{
    if (!provider.updateInfo())
        co_return;
    auto *dialog = new AppUpdateDialog(provider);
    dialog->open(context);
    co_await dialog->result();
}

QCoro::Task<UpdateCheckOutcome> showUpdateCheck(QWidget *parent, AppUpdateProvider &updates)
{
    QPointer<QWidget> anchor(parent);
    QCoro::Task<> check = updates.checkForUpdates();
    co_await std::move(check);
    // Tested before the next condition, where an error status could otherwise pass for upToDate.
    if (updates.status() == AppUpdateStatus::error)
        co_return UpdateCheckOutcome::failed;
    // An installation under way is shown again rather than checked.
    if (updates.status() != AppUpdateStatus::available && !updates.isInstalling())
        co_return UpdateCheckOutcome::upToDate;
    // With the anchor gone there is no window to open over; returning offered also keeps
    // runUpdateMenuEntry() from adding a notice.
    if (!anchor)
        co_return UpdateCheckOutcome::offered;
    QCoro::Task<> dialog = showUpdateDialog(anchor, updates);
    co_await std::move(dialog);
    co_return UpdateCheckOutcome::offered;
}

QCoro::Task<> runUpdateMenuEntry(QWidget *anchor, AppUpdateProvider &updates)
{
    QPointer<QWidget> guard(anchor);
    QCoro::Task<UpdateCheckOutcome> check = showUpdateCheck(anchor, updates);
    const UpdateCheckOutcome outcome = co_await std::move(check);
    // After offered, the dialog has already told the user everything, so no notice follows.
    if (!guard || outcome == UpdateCheckOutcome::offered)
        co_return;
    if (outcome == UpdateCheckOutcome::failed) {
        // A failed check is not reported as the latest version.
        SnackBarHost::of(guard)->show(
            updates.errorMessage().value_or(QStringLiteral("Ошибка проверки обновлений")), SnackBarKind::error);
        co_return;
    }
    SnackBarHost::of(guard)->show(QStringLiteral("Установлена последняя версия (v") + updates.currentVersion() + u')');
}

#include "moc_app_update_dialog.cpp"
