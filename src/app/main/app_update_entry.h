#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// What the application's menus use of the self-update.

enum class UpdateCheckOutcome {
    // The update dialog has been shown and closed.
    offered,
    // The installed version is the latest (installedAppVersion() names it).
    upToDate,
    // The check failed; the update holder keeps the error text.
    failed,
};

// "Check for updates": runs a check and, when a newer build is published,
// opens the update dialog over the window of `parent`; completes when the
// dialog has closed, or at once when nothing is offered. While an update is
// downloading or waiting for the restart, the dialog opens again on it
// instead. When the answer is upToDate the caller tells the user so.
[[nodiscard]] QCoro::Task<UpdateCheckOutcome> showUpdateCheck(QWidget *parent);

// The menu entry "Обновления": the check above, then a notice over `anchor`
// when nothing is offered: the installed version, or the check's error. Stops
// quietly when `anchor` has gone meanwhile.
[[nodiscard]] QCoro::Task<> runUpdateMenuEntry(QWidget *anchor);

// The version of the running program, as the update service read it.
QString installedAppVersion();

// Called just before an update restarts the program, to let go of the
// single-instance socket so the new build does not hand itself over to this
// process. Nothing by default; the host may set it before start-up runs.
void setUpdateRestartHook(std::function<void()> releaseSingleInstance);
// Runs the hook above, if any; the update service calls it.
void runUpdateRestartHook();
