#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

class QWidget;

// Entry point of the application library. Runs start-up in its fixed order and
// hands the root view to `showRootView` as the last step.
QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView);

// The same, with the folder the log file goes to when file logging is on.
QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView, QString logsDirectory);

// "logs" inside the application's data folder.
QString defaultLogsDirectory();
