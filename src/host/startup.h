#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

class MainAppWindow;
class QWidget;

// The application library's entry point: runs start-up, hands over the root view.
using AppEntry = std::function<QCoro::Task<>(QStringList arguments, std::function<void(QWidget *)> showRootView)>;

// Runs `entry` into `window`. A failure is logged and shown in the window.
QCoro::Task<> runStartup(QStringList arguments, MainAppWindow *window, AppEntry entry);
