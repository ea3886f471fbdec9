#pragma once

#include <QLoggingCategory>
#include <QString>

// Test binaries print every debug line of the program's categories (see
// test_main), so a test that captures the console sees all that was written.
inline QString testLogRules()
{
    return QStringLiteral("quorvelin.*.debug=true");
}

// Puts the program's own logging defaults back while it lives.
class ShippedLogRules
{
public:
    ShippedLogRules() { QLoggingCategory::setFilterRules(QString()); }
    ~ShippedLogRules() { QLoggingCategory::setFilterRules(testLogRules()); }
    ShippedLogRules(const ShippedLogRules &) = delete;
    ShippedLogRules &operator=(const ShippedLogRules &) = delete;
};
