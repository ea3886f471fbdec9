#pragma once

#include <QStringList>

class QWidget;

// Entry point of the application library: runs start-up and returns the root
// view for the host window.
QWidget *appMain(const QStringList &arguments);
