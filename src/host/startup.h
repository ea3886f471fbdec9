#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class MainAppWindow;

// Runs the application library's start-up into `window`. A failure is logged
// and shown in the window.
QCoro::Task<> runStartup(QStringList arguments, MainAppWindow *window);
