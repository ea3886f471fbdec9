#include "log_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include <cstdlib>
#include <ctime>

// One offscreen application for the whole test binary, with a fixed locale and
// time zone so dates and texts do not depend on the machine, and every debug
// line of the program shown.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Europe/Moscow");
    tzset();
    qputenv("LANG", "C.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuorvelinTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvelin-tests"));
    QLoggingCategory::setFilterRules(testLogRules());
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
