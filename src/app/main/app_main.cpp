#include "main/app_main.h"

#include <QLabel>

QCoro::Task<> appMain(QStringList arguments, std::function<void(QWidget *)> showRootView)
{
    Q_UNUSED(arguments);
    showRootView(new QLabel(QStringLiteral("Quorvelin")));
    co_return;
}
