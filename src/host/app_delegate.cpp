#include "app_delegate.h"

#include <QApplication>

AppDelegate::AppDelegate(QApplication &app)
    : QObject(&app)
{
    QApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
}
