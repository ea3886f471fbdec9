#pragma once

#include "presentation/widgets/ui_kit/app_dialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class AppUpdateProvider;
class LinearProgressBar;
class QLabel;
class Spinner;

// The offer of a new version, and the progress and outcome of installing it.
// It follows the holder and redraws on every change. A mandatory update can
// only be installed: neither Esc nor a click beside the dialog closes it.
class AppUpdateDialog : public AppDialog
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 360;

    explicit AppUpdateDialog(AppUpdateProvider &provider, QWidget *parent = nullptr);

    QLabel *releaseNotesLabel() const { return _releaseNotes; }
    QLabel *mandatoryLabel() const { return _mandatoryNote; }
    LinearProgressBar *progressBar() const { return _progressBar; }
    QLabel *percentLabel() const { return _percent; }
    QLabel *errorLabel() const { return _error; }
    AppButton *busyButton() const { return _busy; }
    // The actions offered now, in their order (the primary one last).
    QList<AppButton *> visibleActions() const;

private:
    void refresh();

    AppUpdateProvider &_provider;
    QLabel *_releaseNotes;
    QLabel *_mandatoryNote;
    LinearProgressBar *_progressBar;
    QLabel *_percent;
    QLabel *_error;
    AppButton *_later;
    AppButton *_close;
    AppButton *_update;
    AppButton *_busy;
    Spinner *_busySpinner;
    AppButton *_restart;
    AppButton *_retry;
};

// Opens the update dialog over the window of `context` and completes when it
// has closed; without an offered update it shows nothing.
[[nodiscard]] QCoro::Task<> showUpdateDialog(QWidget *context, AppUpdateProvider &provider);

enum class UpdateCheckOutcome {
    // The update dialog has been shown and closed.
    offered,
    // The installed version is the latest (the holder's currentVersion()).
    upToDate,
    // The check failed; the update holder keeps the error text.
    failed,
};

// "Check for updates": runs a check and, when a newer build is published,
// opens the update dialog over the window of `parent`; completes when the
// dialog has closed, or at once when nothing is offered. While an update is
// downloading or waiting for the restart, the dialog opens again on it
// instead. When the answer is upToDate the caller tells the user so.
[[nodiscard]] QCoro::Task<UpdateCheckOutcome> showUpdateCheck(QWidget *parent, AppUpdateProvider &updates);

// The menu entry "Обновления": the check above, then a notice over `anchor`
// when nothing is offered: the installed version, or the check's error. Stops
// quietly when `anchor` has gone meanwhile.
[[nodiscard]] QCoro::Task<> runUpdateMenuEntry(QWidget *anchor, AppUpdateProvider &updates);
