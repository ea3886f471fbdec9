// Which console lines reach the terminal and which only the quiet hook (the
// log file), under the program's own logging rules and under a developer's.

#include "core/logging/console.h"
#include "core/logging/log_categories.h"

#include "console_capture.h"
#include "log_rules.h"

#include <gtest/gtest.h>

namespace {

const QLoggingCategory &categoryNamed(const QString &name)
{
    for (const QLoggingCategory *category :
        { &lcCore(), &lcDomain(), &lcData(), &lcPresentation(), &lcMain(), &lcHost() }) {
        if (QLatin1String(category->categoryName()) == name)
            return *category;
    }
    ADD_FAILURE() << "no category " << name.toStdString();
    return lcCore();
}

TEST(ConsoleTest, EveryLayerKeepsItsDebugLinesOffTheTerminalByDefault)
{
    const ShippedLogRules shipped;
    for (const char *name : { "quorvelin.core", "quorvelin.domain", "quorvelin.data", "quorvelin.presentation",
             "quorvelin.main", "quorvelin.host" }) {
        SCOPED_TRACE(name);
        ConsoleCapture console;
        const QLoggingCategory &category = categoryNamed(QLatin1String(name));
        consolePrint(category, QStringLiteral("an outage"));
        consoleDebug(category, QStringLiteral("a frame"));
        EXPECT_EQ(console.lines, QStringList { "an outage" });
        EXPECT_EQ(console.quietLines, QStringList { "a frame" });
    }
}

TEST(ConsoleTest, LoggingRulesDecideWhatIsPrinted)
{
    struct Case
    {
        QString rules;
        QString category;
        bool debug; // written with consoleDebug, else consolePrint
        bool printed;
    };
    const std::vector<Case> cases {
        { "quorvelin.data.debug=true", "quorvelin.data", true, true },
        { "quorvelin.data.debug=true", "quorvelin.core", true, false },
        { "quorvelin.*.debug=true", "quorvelin.presentation", true, true },
        // Silencing a layer silences its debug lines too.
        { "quorvelin.data.info=false", "quorvelin.data", false, false },
        { "quorvelin.data.info=false", "quorvelin.domain", false, true },
        { "quorvelin.*=false", "quorvelin.main", true, false },
    };
    const ShippedLogRules shipped;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.rules + QLatin1Char(' ') + c.category).toStdString());
        QLoggingCategory::setFilterRules(c.rules);
        ConsoleCapture console;
        const QLoggingCategory &category = categoryNamed(c.category);
        const QString line = QStringLiteral("a line");
        if (c.debug)
            consoleDebug(category, line);
        else
            consolePrint(category, line);
        EXPECT_EQ(console.lines.contains(line), c.printed);
        // A debug line that is not printed still reaches the log file's hook.
        EXPECT_EQ(console.quietLines.contains(line), c.debug && !c.printed);
    }
}

} // namespace
