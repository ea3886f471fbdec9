#pragma once

#include <QStringList>
#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

// Entry point of the application library. Runs start-up in its fixed order and
// hands the root view to `showRootView` as the last step.
QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView);
