#include "main/app_main.h"

#include <QLabel>

QWidget *appMain(const QStringList &arguments)
{
    Q_UNUSED(arguments);
    return new QLabel(QStringLiteral("Quorvelin"));
}
